#!/usr/bin/env bash
# What a frame of the real game costs the CPU where OpenGL is done in
# software, screen by screen, against the floor: a bare SDL2 + OpenGL
# window that only clears and presents at the game's paced 60 frames per
# second (frame_floor).
#
#   bench/frame_cost.sh [--build DIR] [--game PROGRAM] [--hold SECONDS] [--rounds N] [--shots DIR] [--smaps DIR]
#                       [--window WxH | --fullscreen]
#
# --build: the build folder (default build/), with shardfall and frame_floor;
# --game: another build of the game to measure (an older one, to compare);
# --shots: a screenshot of every screen at the end of its measurement;
# --smaps: /proc/PID/smaps of the game and of the floor where their memory
#   is read (game-N.smaps, floor-N.smaps, floor_image-N.smaps for round N),
#   to see where it goes;
# --window WxH: the game in a window of that size (1600x1200: twice its
#   picture), on an Xvfb of its own large enough for it; --fullscreen: the
#   game full screen on the display (an Xvfb of 1024 x 768 of its own when
#   there is none). Either way the picture is scaled to fit; the floor stays
#   an 800 x 600 window, so the ratio includes what the scaling costs.
#
# One round: the floor for SECONDS; then the game, started in a scratch
# folder with the shipped level and driven with xdotool as a player would
# (a new profile, the main menu, Time Attack), holding each screen for
# SECONDS: profile screen, main menu, countdown (at most 2 s: it lasts 3),
# play with 1 ball, play with about 50 balls (key 1 adds two, pressed again
# while it is measured as balls are lost), the editor (E), and the completed
# screen (E back to play, X); then the floor again; then, for reference,
# the floor drawing one image through a shader (floor_image, frame_floor
# --image), which is not part of the ratios. Between the game and the
# second floor, the race: a short Time Attack game recorded with --record
# (the ball left alone, as in "play"), then a game started with --ghost
# naming it, Multiplayer, its row, and the race held with 1 ball
# ("race_1_ball", beside "play_1_ball"; their ratio is under the table).
# The profile screen, the menu and the editor are held twice: still, and
# with the pointer moving to and fro ("_moving"), since a frame exactly like
# the one on screen is not drawn again. Rounds are repeated and the table
# gives the median of each figure.
#
# Per screen: CPU ms per presented frame, from /proc/PID/stat (user +
# system time of every thread of the process: the software renderer draws
# on threads of its own) over the frames presented meanwhile; the ratio to
# the floor of the same round; frames per second; and, from the game's
# frame statistics (SHARDFALL_FRAME_STATS), the pixels the frame's drawing
# record covers (overdraw counts every layer) and the pixels the renderer
# submitted after its culling, and the draw calls. Resident memory (VmRSS)
# of the game at its last screen, of the floor and of the floor drawing one
# image, with the peak (VmHWM): the last shows what the OpenGL driver takes
# as soon as anything is drawn through a shader.
#
# Uses $DISPLAY when it is a working X display, otherwise starts an Xvfb of
# its own on a free display number. Software rendering is forced
# (LIBGL_ALWAYS_SOFTWARE=1) as in the tests.
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$SRC/build"
GAME=""
HOLD=4
ROUNDS=1
SHOTS=""
SMAPS=""
WINDOW=""
FULLSCREEN=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$2; shift 2 ;;
    --game) GAME=$2; shift 2 ;;
    --hold) HOLD=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --shots) SHOTS=$2; shift 2 ;;
    --smaps) SMAPS=$2; shift 2 ;;
    --window) WINDOW=$2; shift 2 ;;
    --fullscreen) FULLSCREEN=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--game PROGRAM] [--hold SECONDS] [--rounds N] [--shots DIR] [--smaps DIR] [--window WxH | --fullscreen]" >&2; exit 2 ;;
  esac
done
for p in shardfall frame_floor; do
  [ -x "$BUILD/$p" ] || { echo "no $BUILD/$p: build it first (cmake --build $BUILD --target $p)" >&2; exit 2; }
done
[ -z "$SHOTS" ] || { mkdir -p "$SHOTS"; SHOTS=$(cd "$SHOTS" && pwd); }
[ -z "$SMAPS" ] || { mkdir -p "$SMAPS"; SMAPS=$(cd "$SMAPS" && pwd); }
GAME=$(realpath "${GAME:-$BUILD/shardfall}")

export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
WORK=$(mktemp -d)
FLOOR_PID=""
source "$SRC/tests/tools/e2e_lib.sh"
cleanup() {
  [ -z "$GAME_PID" ] || kill "$GAME_PID" 2>/dev/null || true
  [ -z "$FLOOR_PID" ] || kill "$FLOOR_PID" 2>/dev/null || true
  [ -z "${MOVER_PID:-}" ] || kill "$MOVER_PID" 2>/dev/null || true
  [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

[[ -z "$WINDOW" || $WINDOW =~ ^[0-9]+x[0-9]+$ ]] || { echo "--window takes WxH, such as 1600x1200" >&2; exit 2; }
if [ -n "$WINDOW" ]; then
  own_display "$((${WINDOW%x*} + 100))x$((${WINDOW#*x} + 100))x24"
elif [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  own_display 1024x768x24
fi
export DISPLAY

TICK=$(getconf CLK_TCK)
# CPU ticks (user + system, all threads) of process $1.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
frames_in() { tail -n 1 "$1" 2>/dev/null | awk '{ print $1 + 0 }'; }
mem_kib() { awk -v k="$2" '$1 == k ":" { print $2 }' "/proc/$1/status"; }
# memory WHO PID: the result line, and the process's map when asked for.
memory() {
  echo "memory $1 $(mem_kib "$2" VmRSS) $(mem_kib "$2" VmHWM)" >>"$RESULTS"
  [ -z "$SMAPS" ] || cp "/proc/$2/smaps" "$SMAPS/$1-$round.smaps"
}

RESULTS="$WORK/results"
: >"$RESULTS"
# measure NAME PID STATS_FILE SECONDS [COMMAND]: one result line
#   NAME ms_per_frame fps covered drawn calls
# COMMAND, when given, runs once a second while measuring.
measure() {
  local name=$1 pid=$2 stats=$3 secs=$4 cmd=${5:-} t0 t1 f0 f1 i
  f0=$(frames_in "$stats"); t0=$(cpu_ticks "$pid")
  local start=$(date +%s.%N)
  for ((i = 0; i < ${secs%.*}; i++)); do
    [ -z "$cmd" ] || $cmd
    sleep 1
  done
  f1=$(frames_in "$stats"); t1=$(cpu_ticks "$pid")
  local took
  took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  [ "$f1" -gt "$f0" ] || { echo "no frames presented on $name" >&2; exit 1; }
  awk -v n="$name" -v f0="$f0" -v f1="$f1" -v dt="$((t1 - t0))" -v tick="$TICK" -v took="$took" '
    $1 > f0 && $1 <= f1 { cov += $3; drawn += $4; calls += $5 }
    END { k = f1 - f0; printf "%s %.3f %.1f %.0f %.0f %.1f\n", n, dt * 1000 / tick / k, k / took, cov / k, drawn / k, calls / k }
  ' "$stats" >>"$RESULTS"
  [ -z "$SHOTS" ] || [ -z "${WIN:-}" ] || import -window "$WIN" "$SHOTS/$name.png" 2>/dev/null || true
}

# run_floor NAME [--image]: the floor, or with --image the floor that also
# draws one image through a shader.
run_floor() {
  local name=$1 stats="$WORK/floor.stats"
  rm -f "$stats"
  "$BUILD/frame_floor" "$stats" "${@:2}" >"$WORK/floor.log" 2>&1 &
  FLOOR_PID=$!
  for _ in $(seq 1 300); do
    [ "$(frames_in "$stats")" -ge 60 ] 2>/dev/null && break
    kill -0 "$FLOOR_PID" 2>/dev/null || { cat "$WORK/floor.log" >&2; exit 1; }
    sleep 0.1
  done
  WIN="" measure "$name" "$FLOOR_PID" "$stats" "$HOLD"
  memory "$([ "$name" = floor_image ] && echo floor_image || echo floor)" "$FLOOR_PID"
  kill "$FLOOR_PID"; wait "$FLOOR_PID" 2>/dev/null || true; FLOOR_PID=""
}

# Moves the pointer to and fro while a screen is measured: a frame the player
# changes is drawn, one exactly like the last is not (the window keeps it).
MOVER_PID=""
start_moving() {
  # One xdotool for the whole hold, a step about every frame.
  local steps=() i
  for ((i = 0; i < HOLD * 16 + 16; i++)); do
    steps+=(mousemove_relative -- 3 0 sleep 0.015 mousemove_relative -- 3 0 sleep 0.015
            mousemove_relative -- -3 0 sleep 0.015 mousemove_relative -- -3 0 sleep 0.015)
  done
  xdotool "${steps[@]}" &
  MOVER_PID=$!
  sleep 0.2
}
stop_moving() { kill "$MOVER_PID" 2>/dev/null || true; wait "$MOVER_PID" 2>/dev/null || true; MOVER_PID=""; }

more_balls() { xdotool key --delay 40 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1; }
keep_balls() { xdotool key 1 1 1; }

# game_folder NAME: a fresh scratch folder $WORK/NAME with the shipped
# level and the window settings asked for, entered.
game_folder() {
  rm -rf "$WORK/$1"; mkdir "$WORK/$1"; cd "$WORK/$1"
  cp "$SRC/assets/default.lvl" .
  mkdir -p .config/shardfall
  [ -z "$WINDOW" ] || echo "window_size = $WINDOW" >.config/shardfall/settings.txt
  [ "$FULLSCREEN" = 0 ] || echo "fullscreen = on" >.config/shardfall/settings.txt
}

# start_measured STATS [ARGS]: the game started with its frame statistics
# going to STATS, and its picture learnt when it is scaled.
start_measured() {
  local stats=$1
  export SHARDFALL_FRAME_STATS="$stats"
  # The same random numbers (the spawned balls' flights) in every run and
  # build compared; a build from before --seed had one fixed seed anyway.
  if "${GAME:-$BUILD/shardfall}" --help | grep -q -- '--seed'; then start_game --seed 1 "${@:2}"; else start_game "${@:2}"; fi
  unset SHARDFALL_FRAME_STATS
  if [ -n "$WINDOW" ]; then learn_view "${WINDOW%x*}" "${WINDOW#*x}"
  elif [ "$FULLSCREEN" = 1 ]; then learn_view $(screen_size | tr x ' ')
  fi
}

run_game() {
  local stats="$WORK/game.stats"
  rm -f "$stats"
  game_folder game
  start_measured "$stats"
  # The profile screen, once its fade from black is over.
  move_by 0 98
  wait_region_still "$NAME_FIELD" 30
  measure profile "$GAME_PID" "$stats" "$HOLD"
  start_moving
  measure profile_moving "$GAME_PID" "$stats" "$HOLD"
  stop_moving
  local before
  before=$(region_sig "$NAME_FIELD")
  click
  wait_region_change "$NAME_FIELD" "$before" 30 "the name field's cursor"
  type_into_field "$NAME_FIELD" "Bench"
  move_by 38 38
  click
  wait_for_log '^creating menuelements :\)$' 1 30 "the menu"
  move_by -38 -98              # over "Time Attack"
  wait_region_still 800x600+0+0 30
  measure menu "$GAME_PID" "$stats" "$HOLD"
  start_moving
  measure menu_moving "$GAME_PID" "$stats" "$HOLD"
  stop_moving
  click
  wait_for_log '^MARK$' 1 30 "the countdown"
  measure countdown "$GAME_PID" "$stats" $((HOLD < 2 ? HOLD : 2))
  wait_for_log '^MARK$' 4 30 "the countdown's end"
  measure play_1_ball "$GAME_PID" "$stats" "$HOLD"
  more_balls
  sleep 0.5
  measure play_50_balls "$GAME_PID" "$stats" "$HOLD" keep_balls
  xdotool key e
  sleep 1
  measure editor "$GAME_PID" "$stats" "$HOLD"
  start_moving
  measure editor_moving "$GAME_PID" "$stats" "$HOLD"
  stop_moving
  xdotool key e
  wait_for_log '^MARK$' 8 30 "the countdown after the editor"
  # X clears the level (pressed again in case play had not yet taken keys
  # back from the countdown; the completed screen ignores X).
  for _ in 1 2 3; do sleep 0.3; xdotool key x; done
  sleep 1
  measure completed "$GAME_PID" "$stats" "$HOLD"
  memory game "$GAME_PID"
  xdotool key Escape
  wait_exit 30
  GAME_PID=""
  cd "$WORK"
}

# The race: a Time Attack game recorded first (the ball left alone, as in
# "play", for longer than the race is held), then a second game started with
# --ghost naming that recording: Multiplayer in the menu, the recording's
# row (the first), and the race against it, held with 1 ball like "play".
# A build without races is left out.
has_races() { "${GAME:-$BUILD/shardfall}" --help | grep -q -- '--ghost'; }
run_race() {
  local stats="$WORK/race.stats" ghost="$WORK/race/ghost.sfr"
  rm -f "$stats"
  game_folder race
  start_measured "$WORK/ghost.stats" --record "$ghost"
  make_profile Ghost           # the pointer on Create, over the menu
  move_by -38 -98              # "Time Attack"
  click
  wait_for_log '^MARK$' 4 30 "the recorded game's countdown's end"
  sleep $((HOLD + 3))
  pause_with_escape
  xdotool key Escape
  wait_exit 30
  grep -qE "^recorded [0-9]+ frames to " game.log || { cat game.log >&2; echo "the ghost was not recorded" >&2; exit 1; }

  start_measured "$stats" --ghost "$ghost"
  choose_first_profile Ghost   # the pointer on OK, at (508, 436)
  move_by -108 -74             # "Multiplayer", centred at (400, 362)
  local row before
  row=$(around 535 200 300 16)  # the first recording's row on the Multiplayer screen
  before=$(region_sig "$row")
  click
  wait_region_change "$row" "$before" 30 "the Multiplayer screen"
  move_by 135 -162
  click
  wait_for_log '^race: ' 1 30 "the race"
  wait_for_log '^MARK$' 4 30 "the race's countdown's end"
  measure race_1_ball "$GAME_PID" "$stats" "$HOLD"
  pause_with_escape
  xdotool key Escape
  wait_exit 30
  GAME_PID=""
  cd "$WORK"
}

ALL="$WORK/all"
: >"$ALL"
for ((round = 1; round <= ROUNDS; round++)); do
  : >"$RESULTS"
  run_floor floor_before
  run_game
  ! has_races || run_race
  run_floor floor_after
  run_floor floor_image --image
  # Ratios to this round's floor: the mean of the two floor measurements.
  awk -v r="$round" '
    $1 == "floor_before" || $1 == "floor_after" { floor += $2 / 2 }
    { line[NR] = $0 }
    END { for (i = 1; i <= NR; i++) { split(line[i], f, " "); if (f[1] == "memory") print r, line[i]; else print r, line[i], f[2] / floor } }
  ' "$RESULTS" >>"$ALL"
  echo "round $round done" >&2
done

# The median of every figure over the rounds.
view="an 800 x 600 window"
[ -z "$WINDOW" ] || view="a window of ${WINDOW/x/ x }"
[ "$FULLSCREEN" = 0 ] || view="full screen on $(screen_size | sed 's/x/ x /')"
echo "frame cost under software OpenGL, the game in $view, $ROUNDS round(s) of ${HOLD} s per screen, median over rounds"
printf '%-14s %10s %8s %6s %12s %12s %7s\n' screen "cpu ms/fr" "x floor" fps "covered px" "drawn px" calls
for name in floor_before floor_after floor_image profile profile_moving menu menu_moving countdown play_1_ball race_1_ball play_50_balls \
    editor editor_moving completed; do
  awk -v n="$name" '$2 == n { for (i = 3; i <= 8; i++) v[i, ++c[i]] = $i }
    function med(i,   a, k, j, t) { k = c[i]; for (j = 1; j <= k; j++) a[j] = v[i, j]
      for (j = 1; j <= k; j++) for (t = j + 1; t <= k; t++) if (a[t] < a[j]) { x = a[j]; a[j] = a[t]; a[t] = x }
      return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
    END { if (c[3]) printf "%-14s %10.2f %8.2f %6.1f %12.0f %12.0f %7.1f\n", n, med(3), med(8), med(4), med(5), med(6), med(7) }' "$ALL"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for who in game floor floor_image; do
  rss=$(awk -v w="$who" '$2 == "memory" && $3 == w { print $4 }' "$ALL" | median)
  hwm=$(awk -v w="$who" '$2 == "memory" && $3 == w { print $5 }' "$ALL" | median)
  awk -v w="${who/floor_image/floor drawing one image}" -v r="$rss" -v h="$hwm" \
    'BEGIN { printf "resident memory of the %s: %.1f MiB (peak %.1f MiB)\n", w, r / 1024, h / 1024 }'
done
# The race's frame against the play frame, round by round.
if grep -q ' race_1_ball ' "$ALL"; then
  race=$(awk '$2 == "play_1_ball" { p[$1] = $3 } $2 == "race_1_ball" { r[$1] = $3 }
    END { for (k in r) if (k in p) print r[k] / p[k] }' "$ALL" | median)
  awk -v r="$race" 'BEGIN { printf "race / play with 1 ball: %.2f (median over rounds; the target is at most 1.2)\n", r }'
fi
