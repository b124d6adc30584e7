#!/usr/bin/env bash
# A designer's session in the real window: play, E into the editor, a
# rectangle around two bricks, a drag of them, Ctrl+D and a drag of the
# copies, a red swatch, a brick stamped from the shape palette, Tab to slide
# the tools away and a second brick stamped where the side panel was, S. The
# saved default.lvl, read with the level tool, holds the new red bricks and
# the duplicated bricks; E goes back to play through the countdown.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display
editor_work_folder

start_game
make_profile_and_start "Deb" editor
wait_for_log '^MARK$' 4 30 "the countdown's end"
enter_editor

# A rectangle from (100, 110) to (240, 160) around the bricks at (130, 140)
# and (210, 140); the others fade.
go_to 100 110
hold_button 1
go_and_wait 240 160 "$(around 170 118 16 8)" "the selection rectangle"
before=$(region_sig "$(around 400 130 20 20)")
xdotool mouseup 1
wait_region_change "$(around 400 130 20 20)" "$before" 30 "the level fading behind the selection"
shot editor_selection

# Drag the selection 150 pixels down by the brick at (210, 140).
go_to 210 140
hold_button 1
go_and_wait 211 290 "$(around 210 290 30 30)" "the selection dragged down"
xdotool mouseup 1

# Ctrl+D lays copies on top and selects them; drag the copies 60 right,
# leaving the originals where they are.
xdotool keydown Control_L
xdotool key d
hold_button 1
go_and_wait 272 290 "$(around 270 290 30 30)" "the copies dragged right"
xdotool mouseup 1
xdotool keyup Control_L
wait_region_still 800x600+0+0 30
shot editor_duplicated

# The red swatch (first row, column 2), then the 20 x 20 shape: the
# palette shows the brush, and the pointer carries a red stamp into the field.
go_and_wait 694 107 "$(around 694 107 40 40)" "the pointer over the swatches"
before=$(region_sig 140x60+655+280)
xdotool click 1
wait_region_change 140x60+655+280 "$before" 30 "the shape palette in red"
go_to 688 300
xdotool click 1
go_and_wait 500 300 "$(around 500 300 30 30)" "the carried stamp"
shot editor_stamp_carried
# Lay one brick at (500, 300): the button is seen held for a frame.
hold_button 1
xdotool mouseup 1
# Tab slides the side panel and the tool bar away; a second brick is laid
# at (720, 200), where the panel was.
before=$(region_sig 140x60+655+280)
xdotool key Tab
wait_region_change 140x60+655+280 "$before" 30 "the side panel sliding away"
go_and_wait 720 200 "$(around 720 200 30 30)" "the stamp where the panel was"
hold_button 1
xdotool mouseup 1
go_and_wait 560 300 "$(around 560 300 30 30)" "the stamp moving on"
shot editor_tools_away
# The right button puts the stamp away; the laid bricks stay. Tab brings the
# tools back.
before=$(region_sig "$(around 560 300 30 30)")
xdotool mousedown 3
wait_region_change "$(around 560 300 30 30)" "$before" 30 "the stamp put away"
xdotool mouseup 3
before=$(region_sig 140x60+655+280)
xdotool key Tab
wait_region_change 140x60+655+280 "$before" 30 "the side panel back"
shot editor_stamped

before=$(file_sig default.lvl)
xdotool key s
wait_file_change default.lvl "$before" 30 "the save"
# The bricks on standard output, one a line; the tool's warnings on
# standard error.
"$BUILD/shardfall-level" show default.lvl >level.txt 2>level.err || { cat level.txt level.err; fail "the level tool rejects the saved file"; }
shipped=$("$BUILD/shardfall-level" show "$SRC/assets/default.lvl" | wc -l)
saved=$(wc -l <level.txt)
[ "$saved" -eq $((shipped + 4)) ] || fail "expected $((shipped + 4)) bricks (two copies and two new ones), found $saved"
# The new bricks: shape 20 x 20, red, opaque, one blow, no capsule, near
# (501, 300) and (720, 200).
for at in '50[0-3]\.[0-9]+,300' '7(19|2[0-3])\.[0-9]+,200'; do
  grep -qE "^2,$at\.[0-9]+,255,0,0,1\.00000000,1,0,[0-9]+,0\$" level.txt ||
    { cat level.txt; fail "no red 20 x 20 brick at $at in default.lvl"; }
done
# The two moved bricks and their copies: the same fields but for x (60 more)
# and the id; the one at (130, 140) kept its capsule (kind 4), copied too.
fields() { cut -d, -f1,3-9 <<<"$1"; }
for kind in 4 0; do
  moved=$(grep -E "^3,[0-9.]+,2[89][0-9]\.[0-9]+,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,$kind,[0-9]+,0\$" level.txt || true)
  [ "$(grep -c . <<<"$moved")" -eq 2 ] || { cat level.txt; fail "expected a dragged brick and its copy (capsule $kind), found: $moved"; }
  a=$(head -n1 <<<"$moved"); b=$(tail -n1 <<<"$moved")
  [ "$(fields "$a")" = "$(fields "$b")" ] || fail "the copy differs from its brick: $a / $b"
  ax=$(cut -d, -f2 <<<"$a" | cut -d. -f1); bx=$(cut -d, -f2 <<<"$b" | cut -d. -f1)
  dx=$((bx > ax ? bx - ax : ax - bx))
  [ "$dx" -ge 58 ] && [ "$dx" -le 62 ] || fail "the copy is not 60 pixels beside its brick: $a / $b"
done

# E: back to play through the countdown.
xdotool key e
wait_for_log '^MARK$' 8 30 "the countdown after the editor"
shot editor_back_in_play
pause_with_escape                 # in play Escape pauses; the second one quits
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"
echo "editor: ok"
