#!/usr/bin/env bash
# Logging in from the real window against a real shardfall-server on
# loopback: an account made in the login box, then Login with Autologin
# ticked; the session is kept beside the profile in a file only its user
# can read. After a restart the chosen profile is logged in by itself and
# the small profile box says so; Log out ends the session on the server and
# deletes the kept file.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

WORK=$(mktemp -d)
cleanup() {
  if [ -n "${GAME_PID:-}" ]; then kill "$GAME_PID" 2>/dev/null || true; fi
  stop_server
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
cp "$SRC/assets/default.lvl" .
start_server "$WORK/scores.db"

BOX=300x300+250+150
NOTE=200x100+300+250
SMALL_BOX=200x60+300+120            # the menu's small profile box
start_game --server "127.0.0.1:$PORT"
make_profile "Kim"                  # the pointer on (438, 436)
move_by 7 -253                      # Log on, at (445, 183)
wait_region_still "$BOX" 30
before=$(region_sig "$BOX")
click
wait_region_change "$BOX" "$before" 30 "the login box"
move_by -47 147                     # the password field, at (398, 330)
click
type_into_field 140x25+328+318 "secret"
move_by 2 55                        # Create, at (400, 385)
before=$(region_sig "$NOTE")
click
wait_for_server_log 'cmd=USR name="Kim" result=Success' 1 30
wait_region_change "$NOTE" "$before" 30 "the account's dialog"
move_by 0 -55                       # OK, at (400, 330)
before=$(region_sig "$NOTE")
click
wait_region_change "$NOTE" "$before" 30 "the dialog closing"

move_by -36 27                      # the Autologin check box, at (364, 357)
before=$(region_sig "$BOX")
click
wait_region_change "$BOX" "$before" 30 "the ticked check box"
shot autologin_ticked
move_by 90 28                       # Login, at (454, 385)
before=$(region_sig "$NOTE")
click
wait_for_server_log 'cmd=LOG .*result=Success' 1 30
wait_for_log '^logged in as Kim$' 1 30 "the login"
wait_region_change "$NOTE" "$before" 30 "the login's dialog"
shot autologin_logged_in
move_by -54 -55                     # OK, at (400, 330)
before=$(region_sig "$NOTE")
click
wait_region_change "$NOTE" "$before" 30 "the dialog closing"
[ -f profiles/kim.session ] || fail "Autologin kept no login beside the profile"
[ "$(stat -c %a profiles/kim.session)" = 600 ] || fail "the kept login has mode $(stat -c %a profiles/kim.session), not 600"
grep -q secret profiles/kim.session && fail "the password is in the kept login"
xdotool key Escape
wait_exit 30

# The next start: the profile is logged in by itself.
mv game.log first-game.log
start_game --server "127.0.0.1:$PORT"
choose_first_profile "Kim"          # the pointer on (508, 436)
wait_for_log '^logged in as Kim with the kept login$' 1 30 "the login kept from before"
wait_for_server_log 'cmd=WHO .*result=Success' 1 30
wait_region_still "$SMALL_BOX" 30
shot autologin_after_restart

# Log out, at (445, 183): the server ends the session, the file goes.
move_by -63 -253
before=$(region_sig "$SMALL_BOX")
click
wait_for_server_log 'cmd=OUT .*result=Success' 1 30
wait_region_change "$SMALL_BOX" "$before" 30 "the small profile box after Log out"
[ -f profiles/kim.session ] && fail "Log out left the kept login"
shot autologin_logged_out
xdotool key Escape
wait_exit 30
echo "autologin: ok"
