#!/usr/bin/env bash
# Pause and the result screens in the real window. In play: P pauses and
# goes on; the window taken away pauses by itself, and the clock does not
# count the time it was away; Escape pauses with its own line, and Escape
# again quits. Then a lost game ends on the game-over screen, and a cleared
# level on the completed screen with the online table, both with what the
# game came to.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  if [ -n "$GAME_PID" ]; then kill "$GAME_PID" 2>/dev/null || true; fi
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
cp "$SRC/assets/default.lvl" .

TIME=110x18+440+0                 # "Time: M:SS.ss" in the top bar
MIDDLE=400x140+200+200            # where "Paused" and its line stand

# Seconds of a logged M:SS.ss.
seconds_of() { awk -F: '{ printf "%.2f", $1 * 60 + $2 }' <<<"$1"; }
# The time of the n-th log line matching $1 (it ends in " at M:SS.ss").
logged_time() { grep -E "$1" game.log | sed -n "${2}p" | sed 's/.* at //'; }

# ---------------------------------------------------------------- the pause
start_game --seed 7
make_profile_and_start "Pia" pause
wait_for_log '^MARK$' 4 30 "the countdown's end"
wait_region_change "$TIME" "$(region_sig "$TIME")" 30 "the clock running"

before=$(region_sig "$MIDDLE")
xdotool key p
wait_for_log '^paused \(P\) at ' 1 30 "the pause on P"
wait_region_change "$MIDDLE" "$before" 30 "\"Paused\" over the field"
wait_region_still 800x600+0+0 30
shot pause_p
p_line=$(region_sig "$PAUSE_LINE")
frozen=$(region_sig "$TIME")
# The field stands still while paused: the mouse and keys of play change nothing.
move_by 200 -100
xdotool key x
xdotool key 1
before=$(region_sig "$MIDDLE")
xdotool key p
wait_region_change "$MIDDLE" "$before" 30 "the field without \"Paused\""
[ "$(grep -c '^paused' game.log)" -eq 1 ] || fail "the keys pressed in the pause paused again"
wait_region_change "$TIME" "$frozen" 30 "the clock running again"

# The window goes away for a while (the length of the absence is the
# scenario, not a wait for the game): play pauses by itself, and the clock
# goes on afterwards from where it stood.
xdotool windowunmap --sync "$WIN"
wait_for_log '^paused \(window left\) at ' 1 30 "the pause when the window went"
sleep 4
xdotool windowmap --sync "$WIN"
xdotool windowfocus --sync "$WIN" 2>/dev/null || true
wait_region_still 800x600+0+0 30
shot pause_window_back
before=$(region_sig "$MIDDLE")
xdotool key space
wait_region_change "$MIDDLE" "$before" 30 "the field without \"Paused\""
xdotool key p
wait_for_log '^paused \(P\) at ' 2 30 "the second pause on P"
away=$(seconds_of "$(logged_time '^paused \(window left\) at ' 1)")
after=$(seconds_of "$(logged_time '^paused \(P\) at ' 2)")
echo "clock when the window went: $away s; at the next pause: $after s"
awk -v a="$away" -v b="$after" 'BEGIN { exit !(b >= a && b - a < 3) }' ||
  fail "the clock counted the 4 s the window was away ($away s, then $after s)"
wait_region_still "$MIDDLE" 30
before=$(region_sig "$MIDDLE")
xdotool key p
wait_region_change "$MIDDLE" "$before" 30 "the field without \"Paused\""

# Escape pauses with its own line; Escape again quits.
pause_with_escape
wait_region_still 800x600+0+0 30
shot pause_escape
[ "$(region_sig "$PAUSE_LINE")" != "$p_line" ] || fail "Escape's pause shows the line of P's"
kill -0 "$GAME_PID" 2>/dev/null || fail "the first Escape in play quit"
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape twice"

# ---------------------------------------------------------------- game over
# Ten balls lost: each served ball struck up, the paddle then moved away.
mkdir "$WORK/over"; cd "$WORK/over"
cp "$SRC/assets/default.lvl" .
start_game --seed 7
make_profile_and_start "Olle" over
for life in $(seq 1 10); do
  wait_for_log '^MARK$' $((life * 4)) 60 "serve $life"
  for _ in 1 2 3 4 5 6; do nudge 0 -30; done
  move_by 360 180
done
# The game-over screen: the top bar gone, the prompt in white below the
# results.
game_over_shown() { [ "$(region_white 800x16+0+1)" -lt 50 ] && [ "$(region_white 160x16+320+400)" -ge 30 ]; }
wait_until 120 "the game-over screen" game_over_shown
wait_region_still 800x600+0+0 30
shot result_game_over
convert "$ART/result_game_over.png" -crop 800x300+0+100 +repage -colorspace gray -format '%[fx:int(255*mean)] %[fx:int(255*maxima)]' info: |
  awk '{ exit !($1 < 60 && $2 >= 240) }' || fail "the game-over screen is not light text on black"
before=$(region_sig 800x600+0+0)
xdotool key space
wait_region_change 800x600+0+0 "$before" 30 "the menu after the game-over screen"
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape in the menu"

# ---------------------------------------------------------------- completed
# Against a server on loopback, so the completed screen has its table.
mkdir "$WORK/done"; cd "$WORK/done"
one_brick_level
start_server "$WORK/scores.db"
start_game --seed 7 --server "127.0.0.1:$PORT" --highscores
make_profile_and_start "Dora" done
wait_for_log '^MARK$' 4 30 "the countdown's end"
push_ball_until_cleared
wait_for_log '^Highscores parsed and added to game\.$' 1 60 "the downloaded table"
wait_region_still 800x600+0+0 30
shot result_completed
# The prompt stands on black below the sheet, the sheet ends above it.
convert "$ART/result_completed.png" -crop 500x20+150+525 +repage -colorspace gray -format '%[fx:int(255*mean)]' info: |
  awk '{ exit !($1 >= 250) }' || fail "no white sheet just above the prompt"
convert "$ART/result_completed.png" -crop 800x26+0+562 +repage -colorspace gray -format '%[fx:int(255*mean)] %[fx:int(255*maxima)]' info: |
  awk '{ exit !($1 < 60 && $2 >= 200) }' || fail "the prompt's band is not light text on black"
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape on the completed screen"
echo "pause and result screens: ok"
