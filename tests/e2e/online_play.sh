#!/usr/bin/env bash
# Online play in the real window against a real shardfall-server on
# loopback: a profile, "Log on", a typed password, "Create" (the success
# dialog), "Create" again (the dialog says the name is taken), then with
# --highscores a cleared level shows the online table with the player's
# row, under the profile's name. A server
# address that cannot be read stops the game before its window opens.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  if [ -n "$GAME_PID" ]; then kill "$GAME_PID" 2>/dev/null || true; fi
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
one_brick_level
# A default.lvl of its own is a level of its own online: its identity, the
# start of its SHA-256.
LEVEL=$(sha256sum default.lvl | cut -c1-12)

# A mistake in the address: status 2 and a message, no window needed.
set +e
env -u DISPLAY "$BUILD/shardfall" --server 300.1.2.3:2001 >bad.out 2>&1
STATUS=$?
set -e
[ "$STATUS" -eq 2 ] || fail "--server 300.1.2.3:2001 gave status $STATUS, expected 2"
grep -q "not an IPv4 address" bad.out || fail "no clear message for a bad --server: $(cat bad.out)"

need_display

# The server, on loopback and a free port it prints on standard output.
start_server "$WORK/scores.db"

start_game --server "127.0.0.1:$PORT" --highscores

# Profile screen: a new profile, then the menu. The pointer starts at (400, 300).
FIELD=247x25+276+386
move_by 0 98
wait_region_still "$FIELD" 30
before=$(region_sig "$FIELD")
click
wait_region_change "$FIELD" "$before" 30 "the name field's cursor"
type_into_field "$FIELD" "Anna Lee"
move_by 38 38                      # Create, at (438, 436)
click
wait_for_log '^creating menuelements :\)$' 1 30 "the menu"

# "Log on" at (445, 183) opens the login box over the faint menu.
BOX=300x300+250+150
PASSWORD=140x25+328+318
NOTE=200x100+300+250
move_by 7 -253
wait_region_still "$BOX" 30
before=$(region_sig "$BOX")
click
wait_region_change "$BOX" "$before" 30 "the login box"
move_by -47 147                    # the password field, at (398, 330)
before=$(region_sig "$PASSWORD")
click
wait_region_change "$PASSWORD" "$before" 30 "the password field's cursor"
type_into_field "$PASSWORD" "secret"
shot online_login_box

# Create at (400, 385): the account is made and the dialog says so.
move_by 2 55
before=$(region_sig "$NOTE")
click
wait_for_log '^Disconnected from server on purpose\.$' 1 30 "the end of the account command"
grep -qx 'Sent command was a success.' game.log || fail "the account was not created"
wait_for_server_log 'cmd=USR name="Anna Lee" result=Success' 1 30
wait_region_change "$NOTE" "$before" 30 "the success dialog"
shot online_created
move_by 0 -55                      # OK, at (400, 330)
before=$(region_sig "$NOTE")
click
wait_region_change "$NOTE" "$before" 30 "the dialog closing"

# The same name again: refused, and the dialog says so.
move_by 0 55
click
wait_for_log '^Disconnected from server on purpose\.$' 2 30 "the second account command"
grep -qx 'Sent command was a failure.' game.log || fail "the same name was not refused"
wait_for_server_log 'cmd=USR name="Anna Lee" result=Fail reason=name-taken' 1 30
wait_region_change "$NOTE" "$before" 30 "the failure dialog"
shot online_name_taken
move_by 0 -55
before=$(region_sig "$NOTE")
click
wait_region_change "$NOTE" "$before" 30 "the dialog closing"

# The box closed and a Time Attack game started.
cancel_login_and_start_time_attack

# The paddle pushes the ball up: upload, download, and the completed
# screen's table.
push_ball_until_cleared
wait_for_log '^Highscores parsed and added to game\.$' 1 60 "the downloaded table"
grep -qx 'Upload success' game.log || fail "the upload did not succeed"
grep -qx 'name: Anna Lee' game.log || fail "the player's row is not in the downloaded table"
wait_for_server_log "cmd=PUT level=\"$LEVEL\" name=\"Anna Lee\"" 1 30
wait_for_server_log "cmd=GET level=\"$LEVEL\" rows=1 result=Success" 1 30
wait_table_sheet
shot online_completed

xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"
echo "online play: ok"
