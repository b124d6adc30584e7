#!/usr/bin/env bash
# The real game opens its 800 x 600 window with its title, draws the pointer,
# ignores the window's close request and ends with status 0 on Escape.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

work_folder

start_game
geom=$(xdotool getwindowgeometry "$WIN" | sed -n 's/.*Geometry: //p')
[ "$geom" = "800x600" ] || fail "window is $geom, not 800x600"
shot spine_profile_screen

# The close button's request must not end the game.
"$BUILD/sf_xclose" "$WIN"
sleep 1
kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended on a close request"

start=$(date +%s%N)
xdotool key --window "$WIN" Escape 2>/dev/null || xdotool key Escape
wait_exit 30
end=$(date +%s%N)
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"
ms=$(( (end - start) / 1000000 ))
echo "window spine: ok (exit after ${ms} ms)"
