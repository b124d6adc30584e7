#!/usr/bin/env bash
# A verified run from the real window to the web page: against a real
# shardfall-server (SQLite, loopback, its web port on), a profile makes an
# account and logs in with Autologin; after a restart the small profile box
# shows it logged in. A level of the player's own set, played through Story
# Mode and cleared by the ball (no tester's key), is replayed by the server
# and stored as verified under the account: the level's table on the web
# says so, the leaderboard page marks the row, and the recording it links
# to downloads and checks clean with shardfall-replay.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

server_work_folder
mkdir -p levels/trial
one_brick_level levels/trial/first.lvl
# The level's identity names its table: the first 12 hex digits of the
# SHA-256 of its bytes.
LEVEL=$(python3 -c 'import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], "rb").read()).hexdigest()[:12])' \
  levels/trial/first.lvl)
WEB=1 start_server "$WORK/scores.db"

SMALL_BOX=200x60+300+120            # the menu's small profile box
start_game --server "127.0.0.1:$PORT" --highscores
make_profile "Kim"                  # the pointer on (438, 436)
wait_region_still "$SMALL_BOX" 30
signed_out=$(region_sig "$SMALL_BOX")
create_account_and_autologin "Kim" "secret" verified_run
xdotool key Escape
wait_exit 30

# The next start: the profile is logged in by itself, and its box says so.
mv game.log first-game.log
start_game --server "127.0.0.1:$PORT" --highscores
choose_first_profile "Kim"          # the pointer on (508, 436)
wait_for_server_log 'cmd=WHO .*result=Success' 1 30
wait_region_change "$SMALL_BOX" "$signed_out" 30 "the small profile box logged in"
wait_region_still "$SMALL_BOX" 30
shot verified_run_restarted

# Story Mode: the player's set follows the campaign; its one level, cleared
# by the paddle pushing the ball into the brick.
play_story_level 508 436 2 1 verified_run_chooser
wait_for_log '^MARK$' 4 30 "the countdown's end"
push_ball_until_cleared

# The server replays the run and stores it under the account; the completed
# screen then shows the table with the verified row on its white sheet.
wait_for_server_log "cmd=RUN level=\"$LEVEL\" .*name=\"Kim\" result=Success" 1 60
wait_for_log '^Highscores parsed and added to game\.$' 1 60 "the downloaded table"
wait_table_sheet
shot verified_run_completed
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"

# The web port: the level's table marks Kim's row verified and links its
# recording, the leaderboard page links the same, and the recording replays
# clean.
python3 - "$WEB_PORT" "$LEVEL" <<'EOF' || fail "the web port does not show the verified run"
import json, sys, urllib.request
port, level = sys.argv[1], sys.argv[2]
base = "http://127.0.0.1:" + port
table = json.load(urllib.request.urlopen(base + "/api/levels/" + level, timeout=30))
rows = [r for r in table["rows"] if r["name"] == "Kim"]
if len(rows) != 1 or rows[0]["verified"] is not True or "recording" not in rows[0]:
    sys.exit("no one verified row of Kim with a recording: " + json.dumps(table))
page = urllib.request.urlopen(base + "/", timeout=30).read().decode()
if 'href="' + rows[0]["recording"] + '"' not in page:
    sys.exit("the leaderboard page does not link " + rows[0]["recording"])
with open("run.sfr", "wb") as f:
    f.write(urllib.request.urlopen(base + rows[0]["recording"], timeout=30).read())
EOF
set +e
"$BUILD/shardfall-replay" run.sfr >replay.out 2>&1
STATUS=$?
set -e
[ "$STATUS" -eq 0 ] || fail "shardfall-replay gave status $STATUS: $(cat replay.out)"
grep -qx 'every state check matched' replay.out || fail "the recording does not replay clean: $(cat replay.out)"
grep -q ': cleared at ' replay.out || fail "the recording does not clear the level: $(cat replay.out)"
grep -qx 'a run the online tables take as verified' replay.out || fail "shardfall-replay: $(cat replay.out)"
echo "verified run: ok"
