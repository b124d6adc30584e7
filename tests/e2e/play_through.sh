#!/usr/bin/env bash
# A newcomer's first game in the real window: make a profile, start Time
# Attack, wait out the countdown, strike the ball into the bricks, quit.
# Then the same start without a level file stays on the menu and says why.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

WORK=$(mktemp -d); trap work_cleanup EXIT

mkdir "$WORK/a"; cd "$WORK/a"
cp "$SRC/assets/default.lvl" .
start_game --seed 1                 # the same game every run
shot play_profile_screen
make_profile_and_start "Anna Lee" play

[ -f profiles/anna_lee.pro ] || { ls -R; fail "profiles/anna_lee.pro was not written"; }
printf 'Name:Anna Lee,\r\n' | cmp -s - profiles/anna_lee.pro || fail "unexpected profile file: $(od -c profiles/anna_lee.pro | head -3)"

# The countdown: four marks, one a second.
wait_for_log '^MARK$' 2 30 "the countdown's second mark"
shot play_countdown
wait_for_log '^MARK$' 4 30 "the countdown's end"
grep -c '^MARK$' game.log | grep -qx 4 || fail "expected four MARK lines"
shot play_before_strike

# The paddle rests at the bottom under the ball; swing it up into the ball.
for _ in 1 2 3 4 5 6; do nudge 0 -30; done
# Broken bricks change the brick zone: look until they do.
convert "$ART/play_before_strike.png" -crop 780x250+10+25 +repage "$WORK/before.png"
diff_px=0
for _ in $(seq 1 60); do
  sleep 0.5
  shot play_after_strike
  convert "$ART/play_after_strike.png" -crop 780x250+10+25 +repage "$WORK/after.png"
  diff_px=$(compare -metric AE -fuzz 10% "$WORK/before.png" "$WORK/after.png" null: 2>&1 || true)
  diff_px=${diff_px%% *}
  [ "${diff_px%.*}" -gt 100 ] && break
done
echo "brick zone pixels changed: $diff_px"
[ "${diff_px%.*}" -gt 100 ] || fail "no brick broke (only $diff_px pixels of the brick zone changed)"

pause_with_escape                 # in play Escape pauses; the second one quits
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"

# Without default.lvl, Time Attack stays on the menu and says so in the
# notification window; the game goes on until Escape.
mkdir "$WORK/b"; cd "$WORK/b"
start_game
make_profile_and_start "Bo" nolevel
NOTE=200x100+300+140           # the notification window
wait_region_white "$NOTE" 600 30 "the notification"
wait_region_still "$NOTE" 10
shot nolevel_notification
# The window is a white sheet: most of its region is light.
light=$(import -window "$WIN" -crop "$NOTE" +repage -colorspace gray -format '%[fx:int(100*mean)]' info:)
[ "$light" -gt 60 ] || fail "no notification on the screen (brightness $light%)"
kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended without default.lvl; log: $(cat game.log)"
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape on the menu"
echo "play through: ok"
