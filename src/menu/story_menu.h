// Story Mode's chooser: the level sets, and for the chosen one the levels
// the profile has reached (and the ones that cannot be read, with why).
#pragma once

#include "core/states.h"

class Game;

struct StoryChoice {
  enum What { None, Back, Play } what = None;
  int set = 0;      // index into the chooser's sets; -1: the community level chosen
  int level = 0;    // position among the set's playable levels
};

// Reads the sets afresh and shows the chooser ("storyselect").
void openStoryChooser(Game& g);
// One frame of the chooser: draws it, and says what the player clicked.
StoryChoice updateStoryChooser(Game& g);
