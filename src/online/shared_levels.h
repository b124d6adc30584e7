// The community's levels on the game server, the game's side: what the
// publish, withdraw, list and file requests answered, in words for the
// designer or the player. The requests go out through TServerClient; the
// levels kept on this machine are level/community.h.
#pragma once

#include <string>
#include <vector>

#include "level/community.h"
#include "online/server_client.h"

// The rows of a level list (!LVS): "level,title,author,players,best". A row
// that is not one (a field missing or malformed, an id that is no level
// identity) is left out rather than shown half.
std::vector<CommunityLevel> parseSharedLevelRows(const std::vector<std::string>& items);

// What became of a request, for the screen that made it.
struct SharedLevelOutcome {
  bool ok = false;
  std::string level;     // publish: the level's id on the server
  std::string message;   // one line for the screen
  bool loginExpired = false;   // the server no longer knows the session
};

// The level list: its rows into `levels` when ok.
SharedLevelOutcome levelListOutcome(const ServerRequest& r, std::vector<CommunityLevel>& levels);
SharedLevelOutcome publishOutcome(const ServerRequest& r);
SharedLevelOutcome withdrawOutcome(const ServerRequest& r);
// A level file asked for: on success the bytes are r.body, exactly as many
// as the server announced; a cut or padded body is a failure.
SharedLevelOutcome levelFileOutcome(const ServerRequest& r);
