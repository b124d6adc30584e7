#!/usr/bin/env bash
# A designer keeps two levels in the real window: New, a brick, Save as
# "first" (into the set the field offers); New again, two bricks, S (a new
# level asks for its name), "second"; Open, and a click on "first" in the
# chooser brings it back, which test play then plays. The level tool reads
# every file written, and each holds what was laid. Started again, Story
# Mode offers the two levels as the designer's own set and plays them one
# after the other.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display
editor_work_folder

PANEL=$(around 400 290 300 200)                 # where the dialogs open
SAVE_FIELD=380x25+210+245                       # the Save as name field

start_game
make_profile_and_start "Ida" editor_files
wait_for_log '^MARK$' 4 30 "the countdown's end"
enter_editor

# Lays a 20 x 20 brick from the shape palette at ($1, $2) and puts the
# stamp away with the right button.
lay_brick() {
  go_and_wait 688 300 "$(around 688 300 40 40)" "the pointer over the shape palette"
  xdotool click 1
  go_and_wait "$1" "$2" "$(around "$1" "$2" 30 30)" "the carried stamp"
  hold_button 1
  xdotool mouseup 1
  go_to $(($1 + 40)) "$2"
  hold_button 3
  xdotool mouseup 3
}
# A click on the button of the tool bar at ($1, $2); the dialog or level it
# brings is waited for by the caller.
tool_button() {
  go_to "$1" "$2"
  click
}
# New: the field is cleared of the level it showed (the pointer is on the
# tool bar before the field is looked at).
FIELD=640x270+0+30
new_level() {
  local before
  go_to 80 580
  wait_region_still "$FIELD" 10
  before=$(region_sig "$FIELD")
  click
  wait_region_change "$FIELD" "$before" 30 "the new level's empty field"
}
# Whether a brick is drawn at ($1, $2): the spot differs from the bare field
# at the same x lower down (y 420, where no level here has a brick).
brick_at() {
  [ "$(region_sig "$(around "$1" "$2" 16 16)")" != "$(region_sig "$(around "$1" 420 16 16)")" ]
}

new_level
lay_brick 300 200
before=$(region_sig "$PANEL")
tool_button 212 580                             # Save as
wait_region_change "$PANEL" "$before" 30 "the Save as panel"
type_into_field "$SAVE_FIELD" first
shot editor_files_save_as
xdotool key Return
wait_file_change levels/custom/first.lvl none 30 "the first level's save"

new_level
lay_brick 200 300
lay_brick 450 250
before=$(region_sig "$PANEL")
xdotool key s
wait_region_change "$PANEL" "$before" 30 "S asking for the new level's name"
type_into_field "$SAVE_FIELD" second
xdotool key Return
wait_file_change levels/custom/second.lvl none 30 "the second level's save"
shot editor_files_second

before=$(region_sig "$PANEL")
tool_button 146 580                             # Open
wait_region_change "$PANEL" "$before" 30 "the chooser"
shot editor_files_open
# The rows: default.lvl, "Set: custom", first, second; 20 pixels each from y 132.
go_to 300 182
wait_region_still "$PANEL" 10
before=$(region_sig "$PANEL")
click
wait_region_change "$PANEL" "$before" 30 "the chooser closing"
go_to 560 450                                   # the pointer off the bricks looked at
wait_region_still 800x600+0+0 30
shot editor_files_reopened
# The field shows first.lvl's brick, and none of second.lvl's.
brick_at 300 200 || fail "the level opened does not show the brick of first.lvl"
! brick_at 450 250 || fail "the level opened still shows a brick of second.lvl"

# Save as "first" again: the old file is kept until the designer says yes.
# Return answers No, the question's default; Cancel closes the panel.
first_saved=$(file_sig levels/custom/first.lvl)
before=$(region_sig "$PANEL")
tool_button 212 580                             # Save as
wait_region_change "$PANEL" "$before" 30 "the Save as panel"
type_into_field "$SAVE_FIELD" first
QUESTION=$(around 400 412 200 80)
before=$(region_sig "$QUESTION")
xdotool key Return
wait_region_change "$QUESTION" "$before" 30 "the question whether to replace the file"
shot editor_files_replace
before=$(region_sig "$QUESTION")
xdotool key Return
wait_region_change "$QUESTION" "$before" 30 "the question answered No"
before=$(region_sig "$PANEL")
tool_button 565 338                             # Cancel
wait_region_change "$PANEL" "$before" 30 "the Save as panel closing"
[ "$(file_sig levels/custom/first.lvl)" = "$first_saved" ] || fail "first.lvl was written again without a yes"

for f in levels/custom/first.lvl levels/custom/second.lvl; do
  "$BUILD/shardfall-level" show "$f" >level.txt 2>level.err || { cat level.txt level.err; fail "the level tool rejects $f"; }
  [ -s level.err ] && { cat level.err; fail "the level tool warns about $f"; }
  done_bricks=$(wc -l <level.txt)
  want=1; [ "$f" = levels/custom/second.lvl ] && want=2
  [ "$done_bricks" -eq "$want" ] || { cat level.txt; fail "$f holds $done_bricks bricks, not $want"; }
  grep -qE '^2,' level.txt || { cat level.txt; fail "$f holds no 20 x 20 brick"; }
done
cmp -s default.lvl "$SRC/assets/default.lvl" || fail "default.lvl changed, though no save went there"

# Test play plays the level opened, its one brick under the countdown (the
# countdown's first mark is enough: Escape pauses it as it does play).
xdotool key e
wait_for_log '^MARK$' 5 30 "the countdown of test play"
shot editor_files_test_play
# The brick of first.lvl is in play at (300, 200); the field is bare elsewhere.
brick_at 300 200 || fail "test play does not show the brick of the level opened"
pause_with_escape
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"

# ---------------------------------------------------------------- Story Mode
# The designer's folder is a set of its own: the campaign first in the
# chooser, then "custom" (no set.txt: the folder's name is its title).
mv game.log editor-run.log
start_game
choose_first_profile "Ida"   # the pointer on OK, at (508, 436)
play_story_level 508 436 2 1 editor_files_story_chooser
wait_for_log '^MARK$' 4 30 "the countdown"
# The brick of first.lvl is in play at (300, 200).
brick_at 300 200 || fail "Story Mode does not show the brick of first.lvl"
xdotool key x                      # the testers' key that clears a level
wait_level_complete 30 "the first level cleared"
xdotool key space
wait_for_log '^MARK$' 8 30 "the second level's countdown"
shot editor_files_story_second
# second.lvl's bricks at (200, 300) and (450, 250); none at (300, 200).
brick_at 450 250 || fail "Story Mode does not show the bricks of second.lvl"
! brick_at 300 200 || fail "Story Mode still shows the brick of first.lvl"
pause_with_escape
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
echo "editor_files: ok"
