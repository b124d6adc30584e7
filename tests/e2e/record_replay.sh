#!/usr/bin/env bash
# A recorded game in the real window: play with --record (strike the ball
# into the bricks, then stop in the editor, where the score stands still),
# quit; shardfall-replay checks the file and reports the score, time and
# lives the game ended with; --replay plays it in the window, marked as a
# replay, and ends on the same score as the game showed. A game killed
# while recorded leaves a replay that still checks.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

work_folder
REPLAY="$WORK/run.sfr"
SCORE=150x18+0+0               # "Score: N" in the top bar
FIELD_R=100x100+300+380        # black in play, white in the editor
# The replay's end is a dark grey box over the field's middle ("End of
# replay", "Press ESC to quit"); right of its text it is grey all down,
# where the field is black in play and white with a grid in the editor.
END_BOX=30x50+562+276
end_box_shown() { [ "$(region_share "$END_BOX" 'u > 0.1 && u < 0.5')" -ge 900 ]; }

start_game --record "$REPLAY"
make_profile_and_start "Rec" rec
wait_file_change "$REPLAY" none 30 "the recording's start"
wait_for_log '^MARK$' 4 30 "the countdown's end"
score_before=$(region_sig "$SCORE")
for _ in 1 2 3 4 5 6; do nudge 0 -30; done
wait_region_change "$SCORE" "$score_before" 60 "a score for a broken brick"
shot rec_play

before=$(region_sig "$FIELD_R")
xdotool key e
wait_region_change "$FIELD_R" "$before" 30 "the editor"
wait_region_still "$SCORE" 10
shot rec_editor
score_shown=$(region_sig "$SCORE")
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"

line=$(grep -E "^recorded [0-9]+ frames to $REPLAY: " game.log) || fail "no closing line of the recording"
final=${line#*: }
echo "the game ended with: $final"

set +e
"$BUILD/shardfall-replay" "$REPLAY" >check.out 2>&1
rc=$?
set -e
cat check.out
[ "$rc" -eq 0 ] || fail "shardfall-replay exit $rc"
grep -qx "final $final" check.out || fail "shardfall-replay's final values differ from the game's: $final"
grep -q "every state check matched" check.out || fail "no clean check"

# Watch it: the countdown and play again, then the held end with the score
# the game showed.
launch_game --replay "$REPLAY"
wait_for_log '^MARK$' 4 60 "the replay's countdown"
shot replay_play
wait_until 120 "the end of the replay" end_box_shown
wait_region_still "$SCORE" 10
shot replay_end
[ "$(region_sig "$SCORE")" = "$score_shown" ] || fail "the replay ends on another score than the game showed"
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape in the replay"
grep -q "differs" game.log && fail "the watched replay differs: $(grep differs game.log)"

# A game killed while it is recorded leaves a replay that checks up to the
# last frame written.
mkdir "$WORK/crash"; cd "$WORK/crash"
cp "$SRC/assets/default.lvl" .
start_game --record "$WORK/crash.sfr"
make_profile_and_start "Crash" crash
wait_for_log '^MARK$' 2 30 "the countdown's second mark"
kill -9 "$GAME_PID"
wait "$GAME_PID" 2>/dev/null || true
GAME_PID=""
set +e
"$BUILD/shardfall-replay" "$WORK/crash.sfr" >check.out 2>&1
rc=$?
set -e
cat check.out
[ "$rc" -eq 0 ] || fail "the killed game's replay: exit $rc"
grep -q "the recording was not closed" check.out || fail "the killed game's replay does not say it was cut off"

# A file that is no replay stops before any window opens.
set +e
"$BUILD/shardfall" --replay "$WORK/default.lvl" >bad.out 2>&1
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "--replay of a level file: exit $rc, expected 2"
grep -q "not a Shardfall replay" bad.out || fail "no reason for the refused file: $(cat bad.out)"
echo "record and replay: ok"
