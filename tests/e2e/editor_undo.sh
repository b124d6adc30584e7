#!/usr/bin/env bash
# Undo in the real window: in the editor, S saves the level; the right
# button erases a brick, which leaves the screen and the next saved file;
# Left Ctrl + Z brings it back, on screen pixel for pixel and in the file
# saved after it byte for byte.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display
editor_work_folder

# S, then default.lvl written anew (save number $1 of the session).
save() {
  local before
  before=$(file_sig default.lvl)
  xdotool key s
  wait_file_change default.lvl "$before" 30 "save number $1"
}

start_game
make_profile_and_start "Una" editor_undo
wait_for_log '^MARK$' 4 30 "the countdown's end"
enter_editor

# The pointer parked on empty space; the level as it is, saved.
BRICK=$(around 120 45 40 20)       # a 30 x 10 brick of the shipped level, no capsule
go_and_wait 300 420 "$(around 300 420 40 40)" "the pointer on empty space"
save 1
cp default.lvl before.lvl
grep -q '^6,120\.000000,45\.0000000,' before.lvl || fail "the brick at (120, 45) is not in the level"
with_brick=$(region_sig "$BRICK")
shot editor_undo_before

# The right button on the brick erases it; back on empty space, it is gone.
go_and_wait 120 45 "$BRICK" "the pointer over the brick"
over=$(region_sig "$BRICK")
xdotool mousedown 3
wait_region_change "$BRICK" "$over" 30 "the brick erased under the pointer"
xdotool mouseup 3
go_and_wait 300 420 "$(around 300 420 40 40)" "the pointer back on empty space"
wait_region_still "$BRICK" 30
[ "$(region_sig "$BRICK")" != "$with_brick" ] || fail "the brick is still on screen"
without_brick=$(region_sig "$BRICK")
shot editor_undo_erased
save 2
! grep -q '^6,120\.000000,45\.0000000,' default.lvl || fail "the erased brick is still in the saved file"
[ "$(wc -l <default.lvl)" -eq $(($(wc -l <before.lvl) - 1)) ] || fail "the saved file should hold one brick fewer"

# Left Ctrl + Z: the brick is back where it was.
xdotool keydown Control_L
xdotool key z
wait_region_change "$BRICK" "$without_brick" 30 "the brick back after Ctrl+Z"
xdotool keyup Control_L
wait_region_still "$BRICK" 30
[ "$(region_sig "$BRICK")" = "$with_brick" ] || fail "the brick did not come back as it was drawn"
shot editor_undo_restored
save 3
cmp -s default.lvl before.lvl || { diff before.lvl default.lvl | head; fail "the level saved after the undo differs from the one saved before the erase"; }

xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"
echo "editor_undo: ok"
