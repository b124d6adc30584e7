/*
 * Turns the argument list into an Options value and then hands it to a started game. parseOptions
 * walks the arguments once, taking each value either from the next argument or after an "=", then
 * checks the combinations (record with replay, highscores with a recording), and only after that
 * falls back to SHARDFALL_SERVER when no --server was given. applyOptions copies the server, the
 * highscore switch and the ghost file into the game and seeds its generator. useSettings then
 * marks what the command line fixed before the settings file is read.
 */
#include "app/options.h"

#include <cstdlib>

#include "core/game.h"
#include "menu/settings.h"
#include "media/network.h"

namespace {

// Puts the source in front of the parser's message, as in "SHARDFALL_SERVER: ...", so the player
// knows whether to fix the flag or the environment variable.
bool readServer(const std::string& where, const std::string& text, Options& out, std::string& error) {
  if (parseServerAddress(text, out.serverIp, out.serverPort, error)) return true;
  error = where + ": " + error;
  return false;
}

}  // namespace

bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
  bool serverGiven = false;
  // `i` also moves on inside a branch when an option takes its value from the next argument, so
  // that value is never read as an option itself.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--server" || a.rfind("--server=", 0) == 0) {
      std::string value;
      if (a == "--server") {
        if (i + 1 >= args.size()) {
          error = "--server needs HOST:PORT, for example --server 127.0.0.1:2001";
          return false;
        }
        value = args[++i];
      } else {
        // "--server=" is 9 characters, so this is what follows the equals sign; "--server=" alone
        // gives an empty value, which still goes to readServer.
        value = a.substr(9);
      }
      if (!readServer("--server", value, out, error)) return false;
      // Once set, the environment variable is not read after the loop; a later --server replaces
      // an earlier one.
      serverGiven = true;
      out.serverFrom = "--server";
    } else if (a == "--highscores") {
      out.highscores = true;
    } else if (a == "--seed" || a.rfind("--seed=", 0) == 0) {
      std::string value;
      if (a == "--seed") {
        if (i + 1 >= args.size()) {
          error = "--seed needs a number from 0 to 4294967295";
          return false;
        }
        value = args[++i];
      } else {
        // "--seed=" is 7 characters.
        value = a.substr(7);
      }
      uint64_t v = 0;
      // Ten digits at most keeps `v` well inside 64 bits, so the range test below sees the true
      // number: "4294967296" parses whole and is then refused by the test against 0xFFFFFFFF.
      bool ok = !value.empty() && value.size() <= 10;
      for (char c : value) {
        // Any other character, a sign included, marks the value wrong; the loop goes on, but `v`
        // is then thrown away.
        if (c < '0' || c > '9') ok = false;
        else v = v * 10 + static_cast<uint64_t>(c - '0');
      }
      if (!ok || v > 0xFFFFFFFFu) {
        error = "--seed needs a number from 0 to 4294967295, not '" + value + "'";
        return false;
      }
      out.seed = static_cast<uint32_t>(v);
    } else if (a == "--record" || a == "--replay" || a == "--ghost") {
      // These three flags take only the separate-argument form; "--record=x" ends up at "unknown
      // option". An empty next argument is refused here.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a file name";
        return false;
      }
      (a == "--record" ? out.record : a == "--replay" ? out.replay : out.ghost) = args[++i];
    } else if (a == "--data" || a.rfind("--data=", 0) == 0) {
      if (a == "--data") {
        if (i + 1 >= args.size()) {
          error = "--data needs a folder";
          return false;
        }
        out.data = args[++i];
      } else {
        // "--data=" is 7 characters.
        out.data = a.substr(7);
      }
      // Catches both an empty next argument and a bare "--data=".
      if (out.data.empty()) {
        error = "--data needs a folder";
        return false;
      }
    } else {
      error = "unknown option: " + a;
      return false;
    }
  }
  // Checked after the loop, so the order of the flags does not change the outcome.
  if (!out.record.empty() && !out.replay.empty()) {
    error = "--record and --replay cannot be used together";
    return false;
  }
  // An upload's screens follow the server's timing and its answer: a
  // recording could not replay them, and a replay must not talk to a
  // server at all.
  if (out.highscores && (!out.record.empty() || !out.replay.empty())) {
    error = std::string(out.record.empty() ? "--replay" : "--record") +
            " cannot be used with --highscores: recorded games are played offline";
    return false;
  }
  // A bad SHARDFALL_SERVER stops the program even without --server, but only when no flag chose
  // the server.
  if (!serverGiven) {
    const char* env = std::getenv("SHARDFALL_SERVER");
    if (env && *env) {
      if (!readServer("SHARDFALL_SERVER", env, out, error)) return false;
      out.serverFrom = "SHARDFALL_SERVER";
    }
  }
  return true;
}

void applyOptions(Game& g, const Options& options) {
  g.serverClient->serverIp = options.serverIp;
  g.serverClient->serverPort = options.serverPort;
  g.highscoresEnabled = options.highscores ? 1 : 0;
  g.ghostFile = options.ghost;
  // Without --seed a fresh seed is drawn; it is logged either way, so the run can be repeated with
  // --seed N.
  const uint32_t seed = options.seed ? *options.seed : media::Media::freshSeed();
  g.media.seedRnd(seed);
  g.logLine("random seed " + std::to_string(seed));
}

void useSettings(Game& g, const Options& options, const std::string& path) {
  TSettings& s = *g.settings;
  s.path = path;
  s.serverFixedBy = options.serverFrom;
  // A recorded game replays only when it plays as it was recorded: no
  // server, and the right button as it always was.
  const std::string recording = !options.record.empty() ? "--record" : !options.replay.empty() ? "--replay" : "";
  // --highscores names itself; otherwise a recording fixes the setting, and when there is neither
  // the string is empty and the settings file decides.
  s.highscoresFixedBy = options.highscores ? "--highscores" : recording;
  s.slowMotionFixedBy = recording;
  if (!path.empty()) g.logLine("settings file " + path);
  readSettingsFile(g, options.replay.empty());
}

std::string usageText() {
  return "usage: shardfall [--help] [--data DIR] [--server HOST:PORT] [--highscores]\n"
         "                 [--seed N] [--record FILE | --replay FILE] [--ghost FILE]\n"
         "  --data DIR          keep the player's profiles, levels and recordings in DIR\n"
         "                      (default $XDG_DATA_HOME/shardfall, else\n"
         "                      ~/.local/share/shardfall); made on first start, with\n"
         "                      the shipped level\n"
         "  --server HOST:PORT  the game server for accounts and highscores: an IPv4\n"
         "                      address or a host name (default 127.0.0.1:2001; the\n"
         "                      environment variable SHARDFALL_SERVER sets it too)\n"
         "  --highscores        upload each completed level's time to the server and\n"
         "                      show the online highscore table (off by default)\n"
         "  --record FILE       record every game of this run: the first to FILE, the next\n"
         "                      ones to FILE-2, FILE-3, ... (the number before the extension);\n"
         "                      not with --highscores\n"
         "  --replay FILE       watch a recorded game (Escape quits); not with --highscores\n"
         "                      (a relative FILE is taken from the current folder)\n"
         "  --ghost FILE        offer the recording FILE as a ghost to race on the\n"
         "                      Multiplayer screen (a relative FILE is taken from the\n"
         "                      current folder)\n"
         "  --seed N            start the random numbers from N (0 to 4294967295) instead of\n"
         "                      a fresh seed, so the run's games play the same again; the\n"
         "                      game writes its seed at start-up as \"random seed N\"\n"
         "The Options screen keeps its choices in $XDG_CONFIG_HOME/shardfall/settings.txt\n"
         "(else ~/.config/shardfall/settings.txt); the options above win for their run.\n";
}
