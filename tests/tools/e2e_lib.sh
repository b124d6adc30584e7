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

fail() {
  echo "FAIL: $*"
  if [ -f game.log ]; then
    cp game.log "$ART/failed-game.log"
    echo "--- last lines of the game's output (all of it in $ART/failed-game.log):"
    tail -n 20 game.log
  fi
  exit 1
}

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
  # The window opens before start-up has finished; the profile screen's
  # first frame says what it found in the profiles folder. Mouse motion
  # sent before then would be lost to the start-up's pointer reset.
  for _ in $(seq 1 300); do
    grep -qE '^(No profiles found in profiles dir\.|loaded profileid )' game.log && break
    sleep 0.05
  done
  sleep 0.3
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
# cursor back there every frame. Relative moves add up even when two of them
# reach the game within one frame, so the game's pointer moves by (dx, dy).
nudge() {
  xdotool mousemove_relative -- "$1" "$2"
  sleep 0.1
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
