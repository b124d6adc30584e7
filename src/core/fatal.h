// The fatal error: the few conditions after which the game cannot go on (a
// level file that cannot be opened, a brick of no shape, a profiles folder
// that cannot be listed). The message is written to standard output first;
// main() turns the error into the exit status, tests catch it.
#pragma once

#include <string>

#include "media/media.h"

struct FatalError {
  std::string message;
  int status;
};

// Writes the message as a log line and throws FatalError.
[[noreturn]] inline void fatal(media::Media& m, const std::string& message, int status = 255) {
  m.logLine(message);
  throw FatalError{message, status};
}
