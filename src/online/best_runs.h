// The best verified run of a level on the game server, the game's side:
// what the request for it (!GHO, protocol::bestRunCommand) answered, in
// words for the player, with the recording to race against. The request
// goes out through TServerClient, which reads the recording's raw bytes.
#pragma once

#include <string>

#include "online/server_client.h"

struct BestRunOutcome {
  bool ok = false;
  std::string name;       // the account whose run it is
  double time = 0;        // its verified time, in seconds
  std::string recording;  // the recording's bytes, exactly as kept
  std::string message;    // one line for the screen
};

// Takes the recording out of the request's body when ok (it may be
// megabytes: it is moved, not copied). A body that is not exactly the size
// the server announced is a failure.
BestRunOutcome bestRunOutcome(ServerRequest& r);
