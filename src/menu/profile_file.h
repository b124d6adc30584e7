// A profile file's text, without a game: what a player's
// "profiles\<base>.pro" holds and how its name is read back and made into
// a file name. The profile screen (profiles.h) and the fuzzers use these.
#pragma once

#include <string>
#include <string_view>

#include "media/media.h"

// The name a profile file stores: after "Name:" on the first line holding
// it, up to the first "," after that (the rest of the line when no ","
// follows). Lines end at LF or NUL; CR is dropped. False when no line holds
// "Name:". Reading stops at that line.
bool readProfileName(const media::StreamPtr& s, std::string& name);
bool parseProfileName(std::string_view bytes, std::string& name);
// The file's text for a profile name: "Name:" + name + "," and CR LF.
std::string formatProfileFile(const std::string& name);

// The name with every "," and ":" removed: what a profile stores.
std::string cleanProfileName(const std::string& name);
// True when the name, cleaned, has nothing but blanks: no profile is made of it.
bool isBlankProfileName(const std::string& name);
// The file-name base for a profile name: blanks to "_", no ".", "/", "\",
// letters A-Z in lower case (the name must already be free of "," and ":").
std::string profileBaseName(const std::string& cleanName);
