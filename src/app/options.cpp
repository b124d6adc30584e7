#include "app/options.h"

bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--record" || a == "--replay") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a file name";
        return false;
      }
      (a == "--record" ? out.record : out.replay) = args[++i];
    } else {
      error = "unknown option: " + a;
      return false;
    }
  }
  if (!out.record.empty() && !out.replay.empty()) {
    error = "--record and --replay cannot be used together";
    return false;
  }
  return true;
}

std::string usageText() {
  return "usage: shardfall [--help] [--record FILE | --replay FILE]\n"
         "  --record FILE   record every game of this run: the first to FILE, the next\n"
         "                  ones to FILE-2, FILE-3, ... (the number before the extension)\n"
         "  --replay FILE   watch a recorded game (Escape quits)\n";
}
