// The game state machine's vocabulary, shared by every layer: the state
// names, the one TStateManager holding the current name and the running
// flag, and the per-frame input step. Which handler and which keys belong
// to each name is the state table of src/app, the only place a new screen
// has to be registered.
#pragma once

#include <string>
#include <string_view>

class Game;

namespace states {
inline constexpr std::string_view profileselect = "profileselect";
inline constexpr std::string_view menu = "menu";
inline constexpr std::string_view storyselect = "storyselect";
inline constexpr std::string_view multiplayer = "multiplayer";
inline constexpr std::string_view options = "options";
inline constexpr std::string_view highscores = "highscores";
inline constexpr std::string_view countdown = "countdown";
inline constexpr std::string_view started = "started";
inline constexpr std::string_view paused = "paused";
inline constexpr std::string_view edit = "edit";
inline constexpr std::string_view completed = "completed";
inline constexpr std::string_view gameover = "gameover";
inline constexpr std::string_view quit = "quit";
}  // namespace states

class TStateManager {
 public:
  explicit TStateManager(Game& g) : g_(g) {}
  // The current state's name, compared by exact text: a name that no state
  // registered is not an error, its frames show only the clear colour.
  std::string state = std::string(states::started);
  int running = 1;
  // Escape check, then the handler of the current state (src/app).
  void dispatch();

 private:
  Game& g_;
};

// What a state's keys in the input step leave behind them.
enum class InputStep {
  Flush,      // every pending key press is discarded, as at the end of every frame
  KeepKeys,   // the keys stay as they are (the state has just changed, or Control is held)
};

// The per-frame input step: one typed character for the text fields
// (lastCharCode), the keys of the current state, then every pending key
// press is discarded. Handlers call it once per frame (src/app).
void processFrameInput(Game& g);
