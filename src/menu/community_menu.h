// Story Mode's Community set: the levels designers shared on the game
// server, newest or most played first, with their title, author, players
// and best verified time. Choosing one downloads it into levels/community
// (community.h) and plays it; offline, the levels kept there are listed.
// A designer's own levels carry a Withdraw button.
#pragma once

#include "menu/story_menu.h"

class Game;

// The chooser opened: the kept levels are read afresh and the server will
// be asked again when the set is shown.
void resetCommunity(Game& g);
// The right-hand panel of the chooser for the Community set, one frame.
// Play with set -1: the level in g.story->community.playSet.
StoryChoice updateCommunityPanel(Game& g);
// A list, a download or a withdrawal is waiting for the server; Escape
// gives it up (cancelCommunityWait).
bool communityWaiting(Game& g);
void cancelCommunityWait(Game& g);
