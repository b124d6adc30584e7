// The state table, the dispatch over it and the per-frame input step.
#include "app/state_manager.h"

#include <string>

#include "app/game_flow.h"
#include "app/race.h"
#include "core/game.h"
#include "editor/editor.h"
#include "menu/highscores_menu.h"
#include "editor/level_files.h"
#include "menu/community_menu.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "online/server_client.h"

namespace {

void updateCountdown(Game& g) { g.countdown->update(); }

// Escape there gives up a wait for the server the screen shows first; with
// none it quits, as it always has there.
void storySelectEscape(Game& g) {
  if (communityWaiting(g)) cancelCommunityWait(g);
  else g.stateManager->state = states::quit;
}
void editEscape(Game& g) {
  if (publishWaiting(g)) cancelPublishing(g);
  else g.stateManager->state = states::quit;
}

const StateHandler kStates[] = {
    {states::profileselect, updateProfileSelect, nullptr},
    {states::menu, updateMenuScreen, menuKeys},
    {states::storyselect, updateStoryScreen, nullptr, storySelectEscape},
    {states::multiplayer, updateMultiplayerScreen, nullptr, multiplayerEscape},
    {states::options, updateOptionsScreen, nullptr},
    {states::highscores, updateHighscoresScreen, highscoresKeys, enterMenu},
    {states::countdown, updateCountdown, nullptr},
    {states::started, updatePlaying, playKeys},
    {states::paused, updatePaused, pausedKeys},
    {states::edit, updateEditor, editorKeys, editEscape},
    {states::completed, updateCompleted, completedKeys},
    {states::gameover, updateGameOver, nullptr},
    {states::quit, quitGame, nullptr},
};

}  // namespace

const StateHandler* findState(std::string_view name) {
  for (const StateHandler& s : kStates)
    if (s.name == name) return &s;
  return nullptr;
}

std::span<const StateHandler> stateTable() { return kStates; }

void TStateManager::dispatch() {
  media::Media& m = g_.media;
  // In play and its countdown Escape opens the pause, and Escape in the pause
  // quits; a screen that looks something up leads back to the menu; on
  // every other screen it quits at once.
  if (m.keyHit(media::KEY_ESCAPE)) {
    // A wait for the server that the screen shows (the login box's Create,
    // the completed screen's upload and table) is what Escape ends first.
    const StateHandler* here = findState(state);
    if (g_.serverClient->busy() && (g_.loginBox || state == states::completed)) {
      g_.logLine("Waiting for the server given up: Escape.");
      g_.serverClient->cancelAll();
    } else if (mayPause(g_)) pausePlay(g_, PauseCause::Escape);
    else if (here && here->escape) here->escape(g_);
    else state = states::quit;
  } else if (mayPause(g_) && m.keyHit(media::KEY_P)) {
    // Here rather than with the play keys: the countdown takes no keys of
    // its own, and P should stop it too.
    pausePlay(g_, PauseCause::Key);
  }
  // Any other name draws nothing: only the clear colour and the top layer.
  if (const StateHandler* s = findState(state)) s->frame(g_);
}

void quitGame(Game& g) { g.stateManager->running = 0; }

void processFrameInput(Game& g) {
  g.lastCharCode = std::to_string(g.media.getChar());
  const StateHandler* s = findState(g.stateManager->state);
  if (s && s->keys && s->keys(g) == InputStep::KeepKeys) return;
  g.media.flushKeys();
}
