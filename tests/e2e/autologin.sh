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

server_work_folder
start_server "$WORK/scores.db"

SMALL_BOX=200x60+300+120            # the menu's small profile box
start_game --server "127.0.0.1:$PORT"
make_profile "Kim"                  # the pointer on (438, 436)
create_account_and_autologin "Kim" "secret" autologin
[ -f profiles/kim.session ] || fail "Autologin kept no login beside the profile"
[ "$(stat -c %a profiles/kim.session)" = 600 ] || fail "the kept login has mode $(stat -c %a profiles/kim.session), not 600"
grep -q secret profiles/kim.session && fail "the password is in the kept login"
xdotool key Escape
wait_exit 30

# The next start: the profile is logged in by itself.
mv game.log first-game.log
start_game --server "127.0.0.1:$PORT"
choose_first_profile "Kim"          # the pointer on (508, 436)
wait_for_server_log 'cmd=WHO .*result=Success' 1 30
# The box's status lamp, at (325, 158), is lit green while logged in.
lamp_green() { read -r r g b < <(pixel_rgb 325 158); [ "$g" -gt $((r + 60)) ]; }
wait_until 30 "the green lamp of the kept login" lamp_green
wait_region_still "$SMALL_BOX" 30
shot autologin_after_restart
lamp_green || fail "the status lamp is $r $g $b while logged in, not green"

# Log out, at (445, 183): the server ends the session, the file goes.
move_by -63 -253
before=$(region_sig "$SMALL_BOX")
click
wait_for_server_log 'cmd=OUT .*result=Success' 1 30
wait_region_change "$SMALL_BOX" "$before" 30 "the small profile box after Log out"
[ -f profiles/kim.session ] && fail "Log out left the kept login"
shot autologin_logged_out
read -r r g b < <(pixel_rgb 325 158)
[ "$r" -gt $((g + 60)) ] || fail "the status lamp is $r $g $b after Log out, not red"
xdotool key Escape
wait_exit 30
echo "autologin: ok"
