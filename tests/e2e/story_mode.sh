#!/usr/bin/env bash
# Story Mode in the real window: a new profile opens Story Mode, plays the
# first level of the campaign, clears it (with the testers' key that clears
# a level: the test is about the way through the set, not the bricks),
# goes on to the second, quits; started again, the chooser offers the second
# level and play continues there.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

work_folder

start_game
make_profile "Story"   # the pointer on Create, at (438, 436)
# The top bar names the set and level in play; the lives are beside it.
CAPTION=260x18+170+0; LIVES=110x18+690+0
# The chooser lists the set with one level reached of two.
play_story_level 438 436 1 1 story_chooser
wait_for_log '^MARK$' 4 30 "the countdown's end"
caption_1=$(region_sig "$CAPTION"); lives_1=$(region_sig "$LIVES")
xdotool key x
wait_level_complete 30 "the first level cleared"
shot story_level_complete
[ -f profiles/story.progress ] || fail "no progress file beside the profile"
grep -q $'^set\tcampaign\t1\r$' profiles/story.progress || fail "progress: $(cat -A profiles/story.progress)"
xdotool key space                  # the next level
wait_region_change "$CAPTION" "$caption_1" 30 "the second level's name in the top bar"
wait_for_log '^MARK$' 5 30 "the second level's countdown"
wait_region_still "$CAPTION" 10
caption_2=$(region_sig "$CAPTION")
[ "$(region_sig "$LIVES")" = "$lives_1" ] || fail "the second level does not start with the lives the first did"
shot story_level_2
pause_with_escape                  # pauses the countdown; the second Escape quits
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"

# Started again: the profile, Story Mode, and the second level is there.
mv game.log first-run.log
start_game
choose_first_profile "Story"   # the pointer on OK, at (508, 436)
play_story_level 508 436 1 2 story_chooser_again
wait_region_sig "$CAPTION" "$caption_2" 30 "the second level's name in the top bar, after the restart"
[ "$(region_sig "$LIVES")" = "$lives_1" ] || fail "the second level, after the restart, does not start with the lives it did before"
pause_with_escape
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
echo "story mode: ok"
