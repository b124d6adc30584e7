// The state table, the dispatch over it and the per-frame input step.
#include "app/state_manager.h"

#include <string>

#include "app/game_flow.h"
#include "core/game.h"
#include "editor/editor.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"

namespace {

void updateCountdown(Game& g) { g.countdown->update(); }

const StateHandler kStates[] = {
    {states::profileselect, updateProfileSelect, nullptr},
    {states::menu, updateMenuScreen, menuKeys},
    {states::countdown, updateCountdown, nullptr},
    {states::started, updatePlaying, playKeys},
    {states::edit, updateEditor, editorKeys},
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
  if (g_.media.keyHit(media::KEY_ESCAPE)) state = states::quit;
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
