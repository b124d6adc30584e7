#!/usr/bin/env bash
# Thirty profiles on disk, in the real window: the list stays inside its box
# (what lies below the box looks as it does with a single profile, before
# and after scrolling), the mouse wheel brings the last profile into view,
# and it can be chosen and played.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

WORK=$(mktemp -d); trap work_cleanup EXIT

LIST=244x150+278+214            # the ten rows of the list box
BELOW=260x90+270+368            # under the list box: label, name field and buttons
THUMB_BOTTOM=+519+362           # the lowest pixel of the scroll indicator's track

# Profiles "Player 01" .. "Player $1", half of them in lower case, in files
# named in no particular order.
write_profiles() {
  mkdir -p profiles
  local n name
  for ((n = 1; n <= $1; n++)); do
    name=$(printf 'Player %02d' "$n")
    [ $((n % 2)) -eq 0 ] && name=${name,}
    printf 'Name:%s,\r\n' "$name" >"profiles/z$(( (n * 7) % 31 )).pro"
  done
}

pixel_at() {
  import -window "$WIN" -crop "1x1$1" +repage -depth 8 txt:- 2>/dev/null | sed -n 2p | grep -o '#[0-9A-F]\{6\}'
}

# The screen as it comes up, once its fade from black is over.
screen_ready() {
  start_game
  wait_region_still 800x600+0+0 30
}

# With one profile: how the part below the list box looks.
mkdir "$WORK/one"; cd "$WORK/one"
write_profiles 1
screen_ready
below_one=$(region_sig "$BELOW")
shot many_one_profile
xdotool key Escape
wait_exit 30

# With thirty.
mkdir "$WORK/many"; cd "$WORK/many"
cp "$SRC/assets/default.lvl" .
write_profiles 30
screen_ready
wait_for_log '^loaded profileid 30 with name ' 1 30 "thirty profiles"
shot many_profiles_top
[ "$(region_sig "$BELOW")" = "$below_one" ] || fail "the rows run out of the list box (see many_profiles_top.png)"

# The wheel toward the player scrolls down; at the end the indicator's
# thumb sits at the bottom of its track.
thumb=""
for _ in $(seq 1 12); do
  before=$(region_sig "$LIST")
  xdotool click 5
  wait_region_change "$LIST" "$before" 30 "the list scrolling"
  thumb=$(pixel_at "$THUMB_BOTTOM")
  [ "$thumb" = "#324678" ] && break
done
[ "$thumb" = "#324678" ] || fail "the list did not reach its end (thumb pixel $thumb)"
wait_region_still "$LIST" 30
shot many_profiles_end
[ "$(region_sig "$BELOW")" = "$below_one" ] || fail "scrolled rows run out of the list box (see many_profiles_end.png)"

# The last row is "Player 30": choose it and play.
move_by -70 53                 # the pointer from (400, 300) to the tenth row at (330, 353)
click
move_by 178 83                 # OK, centred at (508, 436)
click
wait_for_log '^Choosing profile player 30$' 1 30 "the last profile chosen"
wait_for_log '^creating menuelements :\)$' 1 30 "the menu"
shot many_profiles_menu
move_by -108 -98               # "Time Attack", centred at (400, 338)
click
wait_for_log '^MARK$' 4 30 "the countdown's end"
shot many_profiles_play
# Escape in play pauses first; a second Escape quits.
pause_with_escape
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Escape"
echo "many profiles: ok"
