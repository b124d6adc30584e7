#!/usr/bin/env bash
# The Highscores screen in the real window: two profiles with results on
# this machine (written as their progress files), the screen opened from the
# menu shows both on Time Attack, a click on the campaign shows its first
# level's results, a click on its second level shows none; Escape leads back
# to the menu (a second Escape there quits).
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

work_folder
mkdir profiles
printf 'Name:Ann,\r\n' > profiles/ann.pro
printf 'Name:Bob,\r\n' > profiles/bob.pro
printf 'Shardfall progress 1\r\nset\tcampaign\t1\r\nlevel\tcampaign\t01_first_strike\t900\t41250\r\nlevel\ttime-attack\tdefault\t300\t95500\r\n' \
  > profiles/ann.progress
printf 'Shardfall progress 1\r\nset\tcampaign\t1\r\nlevel\tcampaign\t01_first_strike\t700\t38000\r\nlevel\ttime-attack\tdefault\t450\t80000\r\n' \
  > profiles/bob.progress

# The screen's places: the menu's entry, the sets and levels lists, the
# table of this machine.
HIGHSCORES=(400 386); CAMPAIGN=(120 214); LEVEL_2=(120 394)
LOCAL_TABLE=265x380+235+160; ENTRIES=146x180+327+300

# A click at ($1, $2) that changes what the table of this machine shows
# ($3 names it); once it has settled, its screenshot is $4.
TABLE=""
click_for_table() {
  go_to "$1" "$2"
  click
  wait_region_change "$LOCAL_TABLE" "$TABLE" 30 "$3"
  wait_region_still "$LOCAL_TABLE" 10
  TABLE=$(region_sig "$LOCAL_TABLE")
  shot "$4"
}

start_game
choose_first_profile "Ann"   # the pointer on OK, at (508, 436)
PX=508; PY=436
wait_region_still "$ENTRIES" 10
TABLE=$(region_sig "$LOCAL_TABLE")
click_for_table "${HIGHSCORES[@]}" "the Highscores screen" highscores_time_attack
click_for_table "${CAMPAIGN[@]}" "the campaign's first level" highscores_campaign_1
click_for_table "${LEVEL_2[@]}" "the campaign's second level" highscores_campaign_2

# Escape: the menu again, not the end of the game.
before=$(region_sig "$ENTRIES")
xdotool key Escape
wait_region_change "$ENTRIES" "$before" 30 "the menu"
wait_region_still 800x600+0+0 10
shot highscores_back_in_menu
kill -0 "$GAME_PID" 2>/dev/null || fail "Escape ended the game"
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
echo "highscores: ok"
