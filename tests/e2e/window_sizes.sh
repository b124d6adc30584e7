#!/usr/bin/env bash
# The game at other sizes than its own 800 x 600: in a window of twice the
# size (on a screen of its own, large enough) and full screen on the test
# display, a click on "Time Attack" starts the game and the editor lays a
# brick where the pointer is (read back from the saved level). Full screen
# is switched with Alt+Enter, with the Options screen's switch and with F11,
# and every choice is there after a restart (the window's size and the
# settings file).
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display
command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 0; }
editor_work_folder
SETTINGS=.config/shardfall/settings.txt
TEST_DISPLAY=$DISPLAY
trap 'editor_cleanup; [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true' EXIT

# In the editor just entered: the red swatch and the 20 x 20 shape, then one
# brick laid at ($1, $2); S saves. The saved level must hold a red 20 x 20
# brick there (the press is seen with the pointer a pixel on).
lay_red_brick_and_save() {
  local x=$1 y=$2
  go_and_wait 694 107 "$(around 694 107 40 40)" "the pointer over the swatches"
  local before
  before=$(region_sig 140x60+655+280)
  xdotool click 1
  wait_region_change 140x60+655+280 "$before" 30 "the shape palette in red"
  go_to 688 300
  xdotool click 1
  go_and_wait "$x" "$y" "$(around "$x" "$y" 30 30)" "the carried stamp"
  hold_button 1
  xdotool mouseup 1
  shot "$3_brick_laid"
  before=$(file_sig default.lvl)
  xdotool key s
  wait_file_change default.lvl "$before" 30 "the save"
  "$BUILD/shardfall-level" show default.lvl >level.txt 2>level.err || { cat level.err; fail "the level tool rejects the saved file"; }
  grep -qE "^2,($x|$((x + 1)))\.[0-9]+,$y\.[0-9]+,255,0,0,1\.00000000,1,0,[0-9]+,0\$" level.txt ||
    { cat level.txt; fail "no red 20 x 20 brick at ($x, $y) in default.lvl"; }
}

quit_game() {
  xdotool key Escape
  wait_exit 30
  [ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
  mv game.log "$1.log"
}

# ---- Twice the size: 1600 x 1200 on a screen of 1700 x 1300.
own_display 1700x1300x24
mkdir -p .config/shardfall
printf 'window_size = 1600x1200\n' >"$SETTINGS"
start_game
learn_view 1600 1200
[ "$GAME_SCALE" = 2 ] && [ "$GAME_X0" = 0 ] && [ "$GAME_Y0" = 0 ] || fail "view $GAME_SCALE $GAME_X0 $GAME_Y0"
make_profile_and_start "Big" big
wait_for_log '^MARK$' 4 30 "the countdown's end after a click on Time Attack"
enter_editor
lay_red_brick_and_save 500 300 big
quit_game big
kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null || true; XVFB_PID=""
export DISPLAY=$TEST_DISPLAY

# ---- Full screen on the test display: Alt+Enter, held as a player holds it.
read -r SW SH < <(screen_size | tr x ' ')
cp "$SRC/assets/default.lvl" .
printf 'window_size = 800x600\n' >"$SETTINGS"
start_game
learn_view 800 600
xdotool keydown Alt_L
nudge 1 0
xdotool key Return
xdotool keyup Alt_L
nudge -1 0
learn_view "$SW" "$SH"
wait_file_text "$SETTINGS" '^fullscreen = on$' 30 "the choice saved"
grep -qx 'fullscreen = on' "$SETTINGS" || fail "settings: $(cat "$SETTINGS")"
grep -qx 'window_size = 800x600' "$SETTINGS" || fail "the window size was lost: $(cat "$SETTINGS")"
choose_first_profile "Big"     # the pointer on OK, at (508, 436)
move_by -108 -98               # "Time Attack", at (400, 338)
shot fullscreen_menu
click
wait_for_log '^MARK$' 4 30 "the countdown's end after a click on Time Attack"
enter_editor
lay_red_brick_and_save 300 420 fullscreen
quit_game fullscreen

# ---- Started again: full screen from the first frame. The Options switch
# turns it off.
start_game
learn_view "$SW" "$SH" 10
choose_first_profile "Big"
move_by -108 -26               # Options, at (400, 410)
before=$(region_sig 250x24+395+228)
click
wait_region_change 250x24+395+228 "$before" 30 "the Options screen"
move_by 140 30                 # the full-screen switch, at (540, 440)
wait_region_still 500x350+150+165 10
shot fullscreen_options
click
learn_view 800 600
wait_file_text "$SETTINGS" '^fullscreen = off$' 30 "the switch taken"
grep -qx 'fullscreen = off' "$SETTINGS" || fail "settings: $(cat "$SETTINGS")"
quit_game options

# ---- And again: a window; F11 makes it full screen once more.
start_game
learn_view 800 600 10
xdotool key F11
learn_view "$SW" "$SH"
wait_file_text "$SETTINGS" '^fullscreen = on$' 30 "F11 saved"
wait_region_still 800x600+0+0 10
shot f11_fullscreen
quit_game f11
echo "window_sizes: ok"
