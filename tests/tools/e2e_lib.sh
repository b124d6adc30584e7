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

# Starts an Xvfb of its own with the screen $1 (WxHxDEPTH) on a free display
# number and points DISPLAY at it; XVFB_PID is its process, for the
# caller's clean-up. Another run may race us for a number, so a server that
# does not come up sends us on to the next one.
XVFB_PID=""
own_display() {
  local n
  DISPLAY=""
  for n in $(seq 140 250); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    Xvfb ":$n" -screen 0 "$1" -noreset -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 50); do
      xdpyinfo -display ":$n" >/dev/null 2>&1 && { DISPLAY=":$n"; break; }
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$DISPLAY" ] && kill -0 "$XVFB_PID" 2>/dev/null && break
    kill "$XVFB_PID" 2>/dev/null || true; XVFB_PID=""; DISPLAY=""
  done
  [ -n "$DISPLAY" ] || { echo "could not start Xvfb" >&2; exit 1; }
  export DISPLAY
}

# The screen's size, WxH.
screen_size() { xdpyinfo | awk '/dimensions:/ && !seen { print $2; seen = 1 }'; }

fail() {
  echo "FAIL: $*"
  if [ -f game.log ]; then
    cp game.log "$ART/failed-game.log"
    echo "--- last lines of the game's output (all of it in $ART/failed-game.log):"
    tail -n 20 game.log
  fi
  exit 1
}

# Starts the game in the current folder, with the arguments given, and
# waits for its window; sets GAME_PID and WIN. GAME names another build of
# the game to start (the frame-cost benchmark compares two).
# The current folder is the game's data folder (a build from before --data
# worked in its current folder anyway), unless OWN_DATA_FOLDER=1 lets the
# game find its own; its settings are in .config there (TEST_CONFIG_HOME
# names another folder).
launch_game() {
  local data=(--data "$PWD")
  if [ "${OWN_DATA_FOLDER:-0}" = 1 ]; then data=(); fi
  if [ -n "${GAME:-}" ] && ! "$GAME" --help | grep -q -- '--data'; then data=(); fi
  # The settings are the test's own too (.config beside the game's files),
  # never those of whoever runs the tests.
  XDG_CONFIG_HOME="${TEST_CONFIG_HOME:-$PWD/.config}" \
    "${GAME:-$BUILD/shardfall}" "${data[@]}" "$@" >game.log 2>&1 &
  GAME_PID=$!
  MOVED_GX=0; MOVED_GY=0; MOVED_WX=0; MOVED_WY=0   # a new game sums anew
  WIN=""
  for _ in $(seq 1 300); do
    WIN=$(xdotool search --pid "$GAME_PID" --name '^Shardfall v0\.66 alpha$' 2>/dev/null | head -n1 || true)
    [ -n "$WIN" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || { cat game.log; fail "the game ended before its window opened"; }
    sleep 0.1
  done
  [ -n "$WIN" ] || fail "no window titled 'Shardfall v0.66 alpha'"
}

# Starts the game as launch_game does and waits for the profile screen.
start_game() {
  launch_game "$@"
  # The window opens before start-up has finished; the profile screen's
  # first frame says what it found in the profiles folder. Mouse motion
  # sent before then would be lost to the start-up's pointer reset.
  wait_for_log '^(No profiles found in profiles dir\.|loaded profileid )' 1 30 "the profile screen"
}

# Waits until game.log holds at least $2 lines matching the extended regular
# expression $1; fails after $3 seconds, naming $4.
wait_for_log() {
  local pattern=$1 count=$2 limit=$3 what=$4 n
  for _ in $(seq 1 $((limit * 10))); do
    n=$(grep -cE "$pattern" game.log || true)
    [ "$n" -ge "$count" ] && return 0
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended while waiting for $what"
    sleep 0.1
  done
  fail "no $what within $limit s"
}

# ---------------------------------------------------------------- a scaled window
# The scripts speak in the game's 800 x 600 pixels. In a larger window or
# full screen the picture is scaled by GAME_SCALE and starts at window pixel
# (GAME_X0, GAME_Y0) (learn_view): regions and pointer moves are turned into
# window pixels here, so a script works at any size.
GAME_SCALE=1; GAME_X0=0; GAME_Y0=0
# The pointer's motion asked for so far, in game pixels, and sent, in window
# pixels: the game sums the window's motion with its fraction, so each move
# sends what brings the sum to the next whole game pixel.
MOVED_GX=0; MOVED_GY=0; MOVED_WX=0; MOVED_WY=0

# Waits until the window is W x H (fails after $3 s) and learns where the
# picture is in it: the largest 4:3 rectangle that fits, centred.
learn_view() {
  local w=$1 h=$2 limit=${3:-30} geo=""
  for _ in $(seq 1 $((limit * 10))); do
    geo=$(xdotool getwindowgeometry "$WIN" 2>/dev/null | awk '/Geometry:/ { print $2 }' || true)
    [ "$geo" = "${w}x${h}" ] && break
    sleep 0.1
  done
  [ "$geo" = "${w}x${h}" ] || fail "the window is ${geo:-?}, not ${w}x${h}"
  read -r GAME_SCALE GAME_X0 GAME_Y0 < <(awk -v w="$w" -v h="$h" 'BEGIN {
    if (w * 600 <= h * 800) { pw = w; ph = int((w * 600 + 400) / 800); s = w / 800 }
    else { ph = h; pw = int((h * 800 + 300) / 600); s = h / 600 }
    print s, int((w - pw) / 2), int((h - ph) / 2) }')
  # The sums start again at the new scale (the game's own sum has no
  # fraction left when the scale it came from was 1).
  MOVED_GX=0; MOVED_GY=0; MOVED_WX=0; MOVED_WY=0
}

# The region WxH+X+Y of the game's picture in window pixels.
window_region() {
  [[ $1 =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "not a region: $1"
  awk -v w="${BASH_REMATCH[1]}" -v h="${BASH_REMATCH[2]}" -v x="${BASH_REMATCH[3]}" -v y="${BASH_REMATCH[4]}" \
    -v s="$GAME_SCALE" -v x0="$GAME_X0" -v y0="$GAME_Y0" '
    function fl(v) { return v == int(v) ? v : (v < 0 ? int(v) - 1 : int(v)) }
    function ce(v) { return v == int(v) ? v : (v > 0 ? int(v) + 1 : int(v)) }
    BEGIN { printf "%dx%d+%d+%d", ce((x + w) * s) - fl(x * s), ce((y + h) * s) - fl(y * s), x0 + fl(x * s), y0 + fl(y * s) }'
}

# A fingerprint of the window's pixels in the region WxH+X+Y of the picture.
region_sig() {
  import -window "$WIN" -crop "$(window_region "$1")" +repage rgb:- 2>/dev/null | md5sum
}

# The colour "R G B" (0..255) of the picture's pixel at $1,$2.
pixel_rgb() {
  import -window "$WIN" -crop "$(window_region "1x1+$1+$2")" +repage -depth 8 rgb:- 2>/dev/null |
    od -An -tu1 | awk '{ print $1, $2, $3 }'
}

# Waits until the region $1 no longer has the fingerprint $2; fails after
# $3 seconds, naming $4.
wait_region_change() {
  local region=$1 before=$2 limit=$3 what=$4
  for _ in $(seq 1 $((limit * 5))); do
    [ "$(region_sig "$region")" != "$before" ] && return 0
    sleep 0.2
  done
  fail "$what did not show within $limit s"
}

# Runs the command $3... five times a second until it succeeds; fails
# after $1 seconds, naming $2 (at once if the game has ended meanwhile).
wait_until() {
  local limit=$1 what=$2
  shift 2
  for _ in $(seq 1 $((limit * 5))); do
    "$@" && return 0
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended while waiting for $what"
    sleep 0.2
  done
  fail "$what did not show within $limit s"
}

# Waits until the region $1 has the fingerprint $2 (shows what it showed
# when that was taken); fails after $3 seconds, naming $4.
region_is() { [ "$(region_sig "$1")" = "$2" ]; }
wait_region_sig() { wait_until "$3" "$4" region_is "$1" "$2"; }

# Waits until the region $1 stays the same for a moment (a fade has ended);
# fails after $2 seconds.
wait_region_still() {
  local region=$1 limit=$2 a b
  a=$(region_sig "$region")
  for _ in $(seq 1 $((limit * 4))); do
    sleep 0.25
    b=$(region_sig "$region")
    [ "$a" = "$b" ] && return 0
    a=$b
  done
  fail "the region $region did not settle within $limit s"
}

# The share of the region $1's pixels, in thousandths, whose lightness u
# (0 black .. 1 white) meets the expression $2, such as "u > 0.85".
region_share() {
  import -window "$WIN" -crop "$(window_region "$1")" +repage miff:- 2>/dev/null |
    convert - -colorspace HSL -channel B -separate +channel -fx "$2" \
      -format '%[fx:int(1000*mean)]' info: 2>/dev/null || echo 0
}
# The share of the region $1 that is near white: text or a sheet drawn in
# white there. Lightness, not grey, tells white from a bright yellow brick.
region_white() { region_share "$1" 'u > 0.85'; }

# Whether at least $2 thousandths of the region $1 are near white; waits
# until they are (fails after $3 seconds, naming $4).
white_at_least() { [ "$(region_white "$1")" -ge "$2" ]; }
wait_region_white() { wait_until "$3" "$4" white_at_least "$1" "$2"; }

# In play or its countdown: Escape, and the pause screen's line under its
# title ("Press Escape again to quit ...") shows in white over the dimmed
# field, so a second Escape is taken as the quit it asks for.
PAUSE_LINE=300x16+250+310
pause_with_escape() {
  xdotool key Escape
  wait_region_white "$PAUSE_LINE" 30 30 "the pause screen"
}

# A fingerprint of the file $1 as the disk holds it: which file, when it was
# written and its bytes, or "none". The game saves by renaming a finished
# copy over the file, so a save shows here even when the bytes stay the same.
file_sig() {
  if [ -e "$1" ]; then stat -c '%i %y %s' -- "$1"; md5sum <"$1"; else echo none; fi
}

# Waits until the file $1 no longer has the fingerprint $2 (file_sig, or
# "none" for a file yet to come); fails after $3 seconds, naming $4.
file_differs() { [ "$(file_sig "$1")" != "$2" ]; }
wait_file_change() { wait_until "$3" "$4" file_differs "$1" "$2"; }

# Waits until the file $1 holds a line matching the extended regular
# expression $2; fails after $3 seconds, naming $4.
file_has_line() { grep -qE -- "$2" "$1" 2>/dev/null; }
wait_file_text() { wait_until "$3" "$4" file_has_line "$1" "$2"; }

# Types $2 into the text field shown in region $1, one character at a
# time, each once the field shows the one before: the game takes one typed
# character per frame and drops the rest, and a loaded machine may run a
# frame longer than any fixed pause between keys.
type_into_field() {
  local region=$1 text=$2 before i
  for ((i = 0; i < ${#text}; i++)); do
    before=$(region_sig "$region")
    xdotool type -- "${text:i:1}"
    wait_region_change "$region" "$before" 30 "the typed '${text:i:1}'"
  done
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
  local dx dy
  MOVED_GX=$((MOVED_GX + $1)); MOVED_GY=$((MOVED_GY + $2))
  read -r dx dy < <(awk -v gx="$MOVED_GX" -v gy="$MOVED_GY" -v wx="$MOVED_WX" -v wy="$MOVED_WY" -v s="$GAME_SCALE" '
    function ce(v) { return v == int(v) ? v : (v > 0 ? int(v) + 1 : int(v)) }
    BEGIN { print ce(gx * s) - wx, ce(gy * s) - wy }')
  MOVED_WX=$((MOVED_WX + dx)); MOVED_WY=$((MOVED_WY + dy))
  xdotool mousemove_relative -- "$dx" "$dy"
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

# A shardfall-server on loopback and a free port it prints (PORT), with its
# database in $1 and its log in server.log; SERVER_PID is stopped by
# stop_server. WEB=1 also serves its web pages on a free port (WEB_PORT).
start_server() {
  local web=() lines=1
  if [ "${WEB:-0}" = 1 ]; then web=(--http 0); lines=2; fi
  "$BUILD/server/shardfall-server" --db "$1" --bind 127.0.0.1 --port 0 "${web[@]}" >server.port 2>server.log &
  SERVER_PID=$!
  PORT=""; WEB_PORT=""
  for _ in $(seq 1 300); do
    [ "$(wc -l <server.port 2>/dev/null || echo 0)" -ge "$lines" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended at start-up: $(cat server.log)"
    sleep 0.1
  done
  PORT=$(sed -n 1p server.port 2>/dev/null || true)
  [ -n "$PORT" ] || fail "the server printed no port"
  if [ "$lines" = 2 ]; then
    WEB_PORT=$(sed -n 2p server.port)
    [ -n "$WEB_PORT" ] || fail "the server printed no web port"
  fi
}
stop_server() {
  if [ -n "${SERVER_PID:-}" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
}

# Waits until the server's log holds $2 lines matching $1; fails after $3 s.
wait_for_server_log() {
  local pattern=$1 count=$2 limit=$3 n
  for _ in $(seq 1 $((limit * 10))); do
    n=$(grep -cE "$pattern" server.log || true)
    [ "$n" -ge "$count" ] && return 0
    sleep 0.1
  done
  fail "the server did not log '$pattern' within $limit s; its log: $(tail -n 5 server.log)"
}

# A level of one brick straight above the serve, in the file $1 (default.lvl
# in the current folder if not given): the paddle pushed up into the resting
# ball sends it straight up into the brick, and the level is cleared as a
# player clears it (a run helped by a tester's key such as X is never sent
# to the server).
one_brick_level() {
  printf '4,400.000000,300.000000,0,255,0,1.00000000,1,0,1,0\r\n' >"${1:-default.lvl}"
}

# Whether the completed screen shows: its title, "Level complete!", in white
# across the field's middle (at the top when an online table is shown),
# where neither the ball on its way up to one_brick_level's brick nor the
# countdown's digits reach.
COMPLETED_TITLES=(400x50+200+35 400x50+200+175)
level_complete_shown() {
  local r
  for r in "${COMPLETED_TITLES[@]}"; do
    [ "$(region_white "$r")" -ge 80 ] && return 0
  done
  return 1
}
# Waits until the completed screen shows; fails after $1 seconds, naming $2.
wait_level_complete() { wait_until "$1" "$2" level_complete_shown; }

# In play on one_brick_level: pushes the paddle up into the ball until the
# completed screen shows (fails after 10 pushes).
push_ball_until_cleared() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    level_complete_shown && return 0
    nudge 0 -25
    nudge 0 25
    sleep 1
  done
  wait_level_complete 30 "the level cleared by the ball"
}

# From the game's first screen: a new profile named $1 (screenshots named
# after $2), then Time Attack in the menu. Every step waits for the game to
# show or log that it took the one before.
NAME_FIELD=247x25+276+386           # the name field, x 276..523, y 386..411
make_profile_and_start() {
  make_profile "$1" "$2"
  shot "${2}_menu"
  move_by -38 -98              # "Time Attack", centred at (400, 338)
  shot "${2}_on_time_attack"
  click
}

# A new profile named $1 on the first screen of a game just started; the
# pointer stays on the Create button, at (438, 436), over the menu. $2 names
# a screenshot of the typed name, if given.
make_profile() {
  move_by 0 98                 # into the name field
  wait_region_still "$NAME_FIELD" 30   # the screen's fade from black is over
  local before
  before=$(region_sig "$NAME_FIELD")
  click
  wait_region_change "$NAME_FIELD" "$before" 30 "the name field's cursor"
  type_into_field "$NAME_FIELD" "$1"
  if [ -n "${2:-}" ]; then shot "${2}_profile_typed"; fi
  move_by 38 38                # the Create button, centred at (438, 436)
  click
  wait_for_log "^Creating profile $1\$" 1 30 "profile $1"
  wait_for_log '^creating menuelements :\)$' 1 30 "the menu"
}

# The first profile of the list, named $1, chosen on the first screen of a
# game just started; the pointer stays on the OK button, at (508, 436), over
# the menu.
choose_first_profile() {
  move_by -74 -82              # the first profile's row, at (326, 218)
  click
  move_by 182 218              # OK, at (508, 436)
  click
  wait_for_log "^Choosing profile $1\$" 1 30 "the profile chosen"
  wait_for_log '^creating menuelements :\)$' 1 30 "the menu"
}

click() {
  xdotool click 1
  sleep 0.15
}

shot() {
  import -window "$WIN" "$ART/$1.png"
}

# ---------------------------------------------------------------- the editor

# A fresh working folder (WORK) with the shipped level, entered; on exit
# the game is stopped and the folder removed.
work_folder() {
  WORK=$(mktemp -d)
  trap work_cleanup EXIT
  cd "$WORK"
  cp "$SRC/assets/default.lvl" .
}
work_cleanup() {
  if [ -n "$GAME_PID" ]; then kill "$GAME_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
# The same for a test with a server of its own (start_server): on exit the
# server is stopped too.
server_work_folder() {
  work_folder
  trap server_work_cleanup EXIT
}
server_work_cleanup() {
  stop_server
  work_cleanup
}
# The same for an editor test, which also lets go of the keys and buttons
# it may hold.
editor_work_folder() {
  work_folder
  trap editor_cleanup EXIT
}
editor_cleanup() {
  xdotool keyup Control_L 2>/dev/null || true
  xdotool mouseup 1 2>/dev/null || true
  xdotool mouseup 3 2>/dev/null || true
  work_cleanup
}

# The game's pointer, as the script has moved it (the editor moves it by the
# mouse's relative motion and stops it at the screen's edges only).
PX=0; PY=0
go_to() {
  move_by $(($1 - PX)) $(($2 - PY))
  PX=$1; PY=$2
}
# A w x h region centred on (x, y), for region_sig.
around() { echo "${3}x${4}+$(($1 - $3 / 2))+$(($2 - $4 / 2))"; }
# Moves the pointer to (x, y) and waits until the region $3 shows it ($4
# names what should show).
go_and_wait() {
  local before
  before=$(region_sig "$3")
  go_to "$1" "$2"
  wait_region_change "$3" "$before" 30 "$4"
}
# A press that the game sees held for at least one frame: the button goes
# down, then a one-pixel move shows on screen (a frame has taken both).
hold_button() {
  local region before
  region=$(around "$PX" "$PY" 60 60)
  before=$(region_sig "$region")
  xdotool mousedown "$1"
  go_to $((PX + 1)) "$PY"
  wait_region_change "$region" "$before" 30 "the pointer with button $1 down"
}
# From play (after the countdown): E, the field turns white; then the
# pointer goes into the top-left corner, where it stops: a known position.
enter_editor() {
  local spot=100x60+500+420 before
  before=$(region_sig "$spot")
  xdotool key e
  wait_region_change "$spot" "$before" 30 "the editor's white field"
  move_by -900 -700
  PX=0; PY=0
  wait_region_still 800x600+0+0 30
}

# From the menu with the pointer on Create, at (438, 436) (as make_profile
# leaves it), against a server given with --server: "Log on", an account
# named $1 with the password $2 made in the login box, then Login with
# Autologin ticked; the pointer stays on the last dialog's OK, at (400, 330).
# Screenshots are named after $3.
LOGIN_BOX=300x300+250+150
LOGIN_NOTE=200x100+300+250
create_account_and_autologin() {
  local before
  move_by 7 -253                      # Log on, at (445, 183)
  wait_region_still "$LOGIN_BOX" 30
  before=$(region_sig "$LOGIN_BOX")
  click
  wait_region_change "$LOGIN_BOX" "$before" 30 "the login box"
  move_by -47 147                     # the password field, at (398, 330)
  click
  type_into_field 140x25+328+318 "$2"
  move_by 2 55                        # Create, at (400, 385)
  before=$(region_sig "$LOGIN_NOTE")
  click
  wait_for_server_log "cmd=USR name=\"$1\" result=Success" 1 30
  wait_region_change "$LOGIN_NOTE" "$before" 30 "the account's dialog"
  move_by 0 -55                       # OK, at (400, 330)
  before=$(region_sig "$LOGIN_NOTE")
  click
  wait_region_change "$LOGIN_NOTE" "$before" 30 "the dialog closing"

  move_by -36 27                      # the Autologin check box, at (364, 357)
  before=$(region_sig "$LOGIN_BOX")
  click
  wait_region_change "$LOGIN_BOX" "$before" 30 "the ticked check box"
  shot "${3}_ticked"
  move_by 90 28                       # Login, at (454, 385)
  before=$(region_sig "$LOGIN_NOTE")
  click
  wait_for_server_log "cmd=LOG name=\"$1\" result=Success" 1 30
  wait_region_change "$LOGIN_NOTE" "$before" 30 "the login's dialog"
  shot "${3}_logged_in"
  move_by -54 -55                     # OK, at (400, 330)
  before=$(region_sig "$LOGIN_NOTE")
  click
  wait_region_change "$LOGIN_NOTE" "$before" 30 "the dialog closing"
}

# From the menu with the pointer at ($1, $2): Story Mode, at (400, 314), the
# set on row $3 of the chooser's list on the left (the campaign first), and
# its level on row $4 of the list on the right (rows 18 pixels apart, the
# first at y 200). $5 names a screenshot of the chooser, if given.
STORY_CHOOSER=760x400+20+150
play_story_level() {
  local set_y=$((200 + 18 * ($3 - 1))) level_y=$((200 + 18 * ($4 - 1)))
  move_by $((400 - $1)) $((314 - $2))
  click
  move_by $((165 - 400)) $((set_y - 314))
  click
  wait_region_still "$STORY_CHOOSER" 10
  if [ -n "${5:-}" ]; then shot "$5"; fi
  move_by $((535 - 165)) $((level_y - set_y))
  click
}

# Waits until the completed screen shows its online table: the white sheet
# under the table's rows (it ends above the prompt); fails after 20 s.
wait_table_sheet() {
  local sheet mean=0
  sheet=$(window_region 120x40+500+500)
  for _ in $(seq 1 100); do
    mean=$(import -window "$WIN" -crop "$sheet" +repage -colorspace gray -format '%[fx:int(255*mean)]' info: 2>/dev/null || echo 0)
    [ "$mean" -ge 250 ] && return 0
    sleep 0.2
  done
  fail "no white table sheet on the completed screen (mean grey $mean)"
}

# From the login box (300 x 300 at (250, 150)) with the pointer on its
# Create button: Cancel at (345, 385) closes the box, Time Attack at
# (400, 338) starts a game; returns once its countdown has ended.
cancel_login_and_start_time_attack() {
  local box=300x300+250+150 before
  move_by -55 55
  before=$(region_sig "$box")
  click
  wait_region_change "$box" "$before" 30 "the login box closing"
  move_by 55 -47
  click
  wait_for_log '^MARK$' 4 30 "the countdown's end"
}
