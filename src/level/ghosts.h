// A profile's own best runs: for each level it has cleared, the recording
// of its fastest clear, kept beside the profile so that the player can race
// it later. One folder per profile ("profiles\anna.ghosts"); in it, per
// level (by its name in the online tables), "<level>.sfr" and, beside it,
// "<level>.best" with the run's time, so that a list of ghosts needs no
// replay to say how fast each one is.
#pragma once

#include <map>
#include <string>

namespace media {
class Media;
}

// The ghosts' folder of the profile whose file is `profileFile` ("anna.pro"
// gives "profiles\anna.ghosts"); "" for none.
std::string ghostFolder(const std::string& profileFile);
std::string ghostRecordingPath(const std::string& folder, const std::string& level);

// The time of the ghost kept for `level`: false when none is kept (or its
// time cannot be read, which counts as none: the next clear replaces it).
bool keptGhostTime(media::Media& m, const std::string& folder, const std::string& level, float& time);
// Every ghost kept in `folder`, level name to time.
std::map<std::string, float> keptGhosts(media::Media& m, const std::string& folder);
// Keeps `recording` as the ghost of `level`, cleared in `time`: the
// recording first, then its time, each written whole or not at all. False
// when the disk refused (what was kept before may then be the old ghost
// with its old time, or the new one without a readable time: never a
// half-written file).
bool keepGhost(media::Media& m, const std::string& folder, const std::string& level, const std::string& recording,
               float time);
// Removes the kept runs in `folder` (a profile is deleted).
void forgetGhosts(media::Media& m, const std::string& folder);
