#include "app/options.h"

bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else {
      error = "unknown option: " + a;
      return false;
    }
  }
  return true;
}

std::string usageText() {
  return "usage: shardfall [--help]\n";
}
