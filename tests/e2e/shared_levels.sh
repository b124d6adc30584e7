#!/usr/bin/env bash
# Shared levels from one player to another, through a real shardfall-server
# on loopback: a designer (account made and logged in from the game) enters
# the editor from play and publishes the level on the field under a title;
# a second profile, in a fresh data folder and not logged in, finds it under
# Story Mode's Community set, downloads it into levels/community, plays it
# and clears it with the ball; the completed screen shows the level's own
# table with the run, which the server stored under the level's id.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

server_work_folder
start_server "$WORK/scores.db"

# ---------------------------------------------------------------- the designer
# Each player's data folder is a folder of its own; the server's log is
# read from either.
mkdir designer player
ln -s ../server.log designer/server.log
ln -s ../server.log player/server.log
cd designer
one_brick_level
start_game --server "127.0.0.1:$PORT" --highscores
make_profile "Dee"                   # the pointer on Create, at (438, 436)
create_account_and_autologin "Dee" "secret" shared_levels
move_by 0 8                          # Time Attack, at (400, 338)
click
wait_for_log '^MARK$' 4 30 "the countdown's end"
enter_editor                         # the pointer at (0, 0)
PUBLISH_PANEL=420x170+190+190
before=$(region_sig "$PUBLISH_PANEL")
go_to 278 580                        # Publish, in the tool bar
click
wait_region_change "$PUBLISH_PANEL" "$before" 30 "the publish panel"
type_into_field 380x25+210+245 "Bricky (b)"
shot shared_levels_publish_typed
before=$(region_sig "$PUBLISH_PANEL")
xdotool key Return
PUBLISHED='cmd=PUB title="Bricky \(b\)" .*name="Dee" level=[0-9a-f]{12} result=Success'
wait_for_server_log "$PUBLISHED" 1 30
wait_region_change "$PUBLISH_PANEL" "$before" 30 "the published level's id"
shot shared_levels_published
LEVEL=$(grep -oE "$PUBLISHED" server.log | grep -oE 'level=[0-9a-f]{12}' | cut -d= -f2)
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape in the editor"
cd ..

# ---------------------------------------------------------------- the player
cd player
start_game --server "127.0.0.1:$PORT" --highscores
make_profile "Pat"                   # the pointer on Create, at (438, 436)
STORY_CHOOSER=760x400+20+150
move_by -38 -122                     # Story Mode, at (400, 314)
click
move_by -235 -96                     # Community: the second set, after the campaign, at (165, 218)
before=$(region_sig 450x300+310+230)
click
wait_region_change 450x300+310+230 "$before" 30 "the Community list"
wait_region_still "$STORY_CHOOSER" 30
shot shared_levels_community
move_by 235 22                       # its first row, at (400, 240)
click
wait_file_change "levels/community/$LEVEL.lvl" none 30 "the level downloaded"
got=$(python3 -c 'import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], "rb").read()).hexdigest()[:12])' \
  "levels/community/$LEVEL.lvl")
[ "$got" = "$LEVEL" ] || fail "the kept file hashes to $got, not $LEVEL"
wait_for_log '^MARK$' 4 30 "the countdown's end"
push_ball_until_cleared
wait_for_server_log "cmd=PUT level=\"$LEVEL\" .*name=\"Pat\".* result=Success" 1 60
wait_for_log '^Highscores parsed and added to game\.$' 1 60 "the level's table"
wait_table_sheet
shot shared_levels_table
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"
echo "shared levels: ok"
