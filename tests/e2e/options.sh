#!/usr/bin/env bash
# The Options screen in the real window: a new profile opens Options, drags
# the volume slider and turns slow motion off, quits; started again, the
# screen shows both choices as they were left, read from the settings file.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

work_folder
SETTINGS=.config/shardfall/settings.txt
# The screen's places: the menu's Options entry, the volume slider (x 400
# to 580, 0 to 100 %) and the slow-motion switch.
OPTIONS=(400 410); SLIDER_HALF=(490 240); SWITCH=(540 395)
VOLUME_ROW=250x24+395+228; SWITCH_BOX=70x26+505+382; PANEL=500x265+150+165

start_game
make_profile "Opt"   # the pointer on Create, at (438, 436)
move_by $((OPTIONS[0] - 438)) $((OPTIONS[1] - 436))
before=$(region_sig "$VOLUME_ROW")
click
wait_region_change "$VOLUME_ROW" "$before" 30 "the Options screen"
wait_region_still "$PANEL" 10
volume_default=$(region_sig "$VOLUME_ROW")
shot options_defaults

# The slider, held at its middle and moved a quarter on: 75 %, saved once
# the button is let go.
move_by $((SLIDER_HALF[0] - OPTIONS[0])) $((SLIDER_HALF[1] - OPTIONS[1]))
xdotool mousedown 1
before=$(region_sig "$VOLUME_ROW")
move_by 5 0
wait_region_change "$VOLUME_ROW" "$before" 30 "the slider taken"
move_by 40 0
xdotool mouseup 1
wait_file_text "$SETTINGS" '^sound_volume = 75$' 30 "the volume saved"
move_by $((SWITCH[0] - SLIDER_HALF[0] - 45)) $((SWITCH[1] - SLIDER_HALF[1]))
click
wait_file_text "$SETTINGS" '^slow_motion_right_button = off$' 30 "slow motion turned off"
wait_region_still "$PANEL" 10
volume_set=$(region_sig "$VOLUME_ROW")
switch_set=$(region_sig "$SWITCH_BOX")
[ "$volume_set" != "$volume_default" ] || fail "the volume row looks as it did at 100 %"
shot options_changed
grep -qx 'sound_volume = 75' "$SETTINGS" || fail "settings: $(cat "$SETTINGS")"
grep -qx 'slow_motion_right_button = off' "$SETTINGS" || fail "settings: $(cat "$SETTINGS")"
xdotool key Escape                 # quits from this screen
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"

# Started again: the profile, the menu, Options, and the choices are there.
mv game.log first-run.log
start_game
choose_first_profile "Opt"   # the pointer on OK, at (508, 436)
move_by $((OPTIONS[0] - 508)) $((OPTIONS[1] - 436))
before=$(region_sig "$VOLUME_ROW")
click
wait_region_change "$VOLUME_ROW" "$before" 30 "the Options screen"
move_by $((SWITCH[0] - OPTIONS[0])) $((SWITCH[1] - OPTIONS[1]))
wait_region_still "$PANEL" 10
shot options_after_restart
[ "$(region_sig "$VOLUME_ROW")" = "$volume_set" ] || fail "the volume is not shown as it was left"
[ "$(region_sig "$SWITCH_BOX")" = "$switch_set" ] || fail "slow motion is not shown as it was left"
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"

# A damaged file: the game says so over its first screen, starts with the
# defaults and keeps the file aside.
mv game.log second-run.log
printf 'sound_volume = 75\nthis is no setting\n' > "$SETTINGS"
start_game
wait_for_log "^settings file $PWD/$SETTINGS is damaged \\(line 2 is not \"name = value\"\\): kept as " 1 30 \
  "the damaged file reported"
[ -f "$SETTINGS.bad" ] && [ ! -f "$SETTINGS" ] || fail "the damaged file was not kept aside"
wait_region_still 800x600+0+0 10
shot options_damaged_file
xdotool key Escape
wait_exit 30
echo "options: ok"
