#include "menu/story_menu.h"

#include <algorithm>
#include <string>

#include "core/game.h"
#include "level/story.h"
#include "menu/community_menu.h"
#include "menu/main_menu.h"
#include "ui/hud.h"
#include "ui/widgets.h"

void openStoryChooser(Game& g) {
  TStory& s = *g.story;
  s.sets = allLevelSets(g.media);
  // One past the sets is the Community set.
  if (s.chosenSet > static_cast<int>(s.sets.size())) s.chosenSet = 0;
  resetCommunity(g);
  g.stateManager->state = std::string(states::storyselect);
}

namespace {

// A label on the menu's plain buttons (no box), as the main menu's entries.
std::shared_ptr<TButton> entry(Game& g, float x, float y, int width, const std::string& label, int active = 1) {
  return newButton(g, {.x = x, .y = y, .width = width, .height = 16, .label = label, .active = active, .noRect = 1,
                       .inactiveGrey = 110});
}

}  // namespace

StoryChoice updateStoryChooser(Game& g) {
  media::Media& m = g.media;
  TStory& s = *g.story;
  StoryChoice choice;
  drawMenuScreenTop(g, "Story Mode");

  // The sets on the left, the chosen set's levels on the right.
  drawMenuPanel(m, 40, 160, 250, 380);
  drawMenuPanel(m, 310, 160, 450, 380);
  m.setColor(255, 255, 255);
  m.drawText("Level sets", 55, 168);
  for (size_t i = 0; i < s.sets.size() && i < 20; ++i) {
    const LevelSet& set = s.sets[i];
    const int playable = static_cast<int>(set.playable().size());
    const int reached = std::min(playable, s.progress.furthest(set.id) + 1);
    auto b = entry(g, 165, 200 + static_cast<float>(i) * 18, 230,
                   set.title + "  (" + std::to_string(reached) + "/" + std::to_string(playable) + ")");
    if (static_cast<int>(i) == s.chosenSet) drawButtonHighlight(m, *b);
    b->draw();
    if (b->clicked) s.chosenSet = static_cast<int>(i);
  }
  {
    const int community = static_cast<int>(std::min<size_t>(s.sets.size(), 20));
    auto b = entry(g, 165, 200 + static_cast<float>(community) * 18, 230, "Community");
    if (s.chosenSet == static_cast<int>(s.sets.size())) drawButtonHighlight(m, *b);
    b->draw();
    if (b->clicked) s.chosenSet = static_cast<int>(s.sets.size());
  }

  if (s.chosenSet == static_cast<int>(s.sets.size())) {
    choice = updateCommunityPanel(g);
  } else if (s.chosenSet < static_cast<int>(s.sets.size())) {
    const LevelSet& set = s.sets[static_cast<size_t>(s.chosenSet)];
    const std::vector<int> order = set.playable();
    const int reached = std::min(static_cast<int>(order.size()), s.progress.furthest(set.id) + 1);
    m.setColor(255, 255, 255);
    m.drawText(set.title + ": the levels reached", 325, 168);
    auto progressOf = s.progress.sets.find(set.id);
    float y = 200;
    int pos = 0;
    // A long set shows the last levels reached: the one to play next is
    // always on the list.
    constexpr int kRows = 17;
    const int first = std::max(0, reached - kRows);
    for (const SetLevel& l : set.levels) {
      if (y > 520) break;
      if (!l.problem.empty()) {
        // Listed, never played: the designer sees what to mend.
        m.setColor(200, 120, 120);
        m.drawText(l.name + ": " + l.problem, 330, y - 8);
        y += 18;
        continue;
      }
      if (pos >= reached || pos < first) {
        ++pos;
        continue;
      }
      std::string label = std::to_string(pos + 1) + ". " + l.name;
      if (progressOf != s.progress.sets.end()) {
        auto best = progressOf->second.best.find(l.name);
        if (best != progressOf->second.best.end())
          label += "   best " + std::to_string(best->second.score) + " in " + formatClock(best->second.time);
      }
      auto b = entry(g, 535, y, 420, label);
      b->update();  // the hover is known before the highlight is drawn under the label
      if (b->hover) drawButtonHighlight(m, *b);
      b->draw();
      if (b->clicked) choice = {StoryChoice::Play, s.chosenSet, pos};
      ++pos;
      y += 18;
    }
    if (order.empty()) {
      m.setColor(200, 200, 200);
      m.drawText("No level of this set can be played.", 330, y - 8);
    }
  }

  if (drawBackButton(g)) choice.what = StoryChoice::Back;
  return choice;
}
