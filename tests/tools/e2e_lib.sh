# Helpers for the whole-program tests that drive the real game under X.
# Sourced with BUILD and SRC set.
set -euo pipefail

BUILD=$(cd "$BUILD" && pwd)
SRC=$(cd "$SRC" && pwd)
GAME_PID=""

ART="$BUILD/e2e-artifacts"
mkdir -p "$ART"

need_display() {
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "no X display: skipped"
    exit 0
  fi
}

fail() { echo "FAIL: $*"; exit 1; }

# Starts the game in the current folder; sets GAME_PID and WIN.
start_game() {
  "$BUILD/shardfall" >game.log 2>&1 &
  GAME_PID=$!
  WIN=""
  for _ in $(seq 1 300); do
    WIN=$(xdotool search --pid "$GAME_PID" --name '^Shardfall v0\.66 alpha$' 2>/dev/null | head -n1 || true)
    [ -n "$WIN" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || { cat game.log; fail "the game ended before its window opened"; }
    sleep 0.1
  done
  [ -n "$WIN" ] || fail "no window titled 'Shardfall v0.66 alpha'"
  sleep 0.5
}

# Waits for the game to end; sets STATUS. Fails after $1 seconds.
wait_exit() {
  local limit=$1
  for _ in $(seq 1 $((limit * 10))); do
    if ! kill -0 "$GAME_PID" 2>/dev/null; then
      set +e; wait "$GAME_PID"; STATUS=$?; set -e
      return 0
    fi
    sleep 0.1
  done
  kill "$GAME_PID" 2>/dev/null || true
  fail "the game did not end within $limit s"
}

# The game reads relative mouse motion around the window centre and warps the
# cursor back every frame, so one absolute move to (400+dx, 300+dy) inside the
# window moves the game's pointer by (dx, dy).
nudge() {
  xdotool mousemove --window "$WIN" $((400 + $1)) $((300 + $2))
  sleep 0.08
}

# Moves the game's pointer by (dx, dy) in steps of at most 60 pixels.
move_by() {
  local dx=$1 dy=$2 sx sy
  while [ "$dx" -ne 0 ] || [ "$dy" -ne 0 ]; do
    sx=$dx; sy=$dy
    [ "$sx" -gt 60 ] && sx=60; [ "$sx" -lt -60 ] && sx=-60
    [ "$sy" -gt 60 ] && sy=60; [ "$sy" -lt -60 ] && sy=-60
    nudge "$sx" "$sy"
    dx=$((dx - sx)); dy=$((dy - sy))
  done
}

click() {
  xdotool click 1
  sleep 0.15
}

shot() {
  import -window "$WIN" "$ART/$1.png"
}
