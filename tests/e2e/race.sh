#!/usr/bin/env bash
# A race against a ghost in the real window. A player clears the one-brick
# level in Time Attack: the run is kept as the profile's best. Next start,
# Multiplayer: the level's row offers "Your best"; the race counts down, the
# player steers away while the ghost clears the level, and both paddles
# show, the ghost's faded where it ended. The player then clears the level
# too, later: the completed screen's verdict is the ghost's, in red.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"
need_display

work_folder
one_brick_level
GHOST=profiles/racer.ghosts/$(sha256sum default.lvl | cut -c1-12).sfr   # by the level's identity
HUD_LINE=798x17+1+21          # the race's line under the top bar
VERDICT=500x20+150+284        # the completed screen's verdict, under the score

# The thousandths of region $1 whose pixels pass the test $2 on u.r, u.g,
# u.b (0..1).
colour_share() {
  import -window "$WIN" -crop "$(window_region "$1")" +repage miff:- 2>/dev/null |
    convert - -fx "($2) ? 1 : 0" -colorspace Gray -format '%[fx:int(1000*mean)]' info: 2>/dev/null || echo 0
}
at_least() { [ "$(colour_share "$1" "$2")" -ge "$3" ]; }
# The ghost's paddle: pale blue, faded into the black field.
GHOST_BLUE='u.b > 0.12 && u.b > u.r + 0.05 && u.r < 0.5'

# The run to race: the level cleared once, kept beside the profile.
start_game
make_profile_and_start "Racer" racer
wait_for_log '^MARK$' 4 30 "the countdown's end"
push_ball_until_cleared
wait_until 30 "the run kept as the profile's ghost" test -s "$GHOST"
"$BUILD/shardfall-replay" "$GHOST" >check.out || fail "the kept run does not replay: $(cat check.out)"
grep -q ": cleared at " check.out || fail "the kept run does not clear its level: $(cat check.out)"
xdotool key Escape
wait_exit 30

# The race.
start_game
choose_first_profile "Racer"
move_by -108 -74             # Multiplayer, centred at (400, 362)
click
# The Multiplayer screen: Time Attack's level with "Your best" at (600, 200).
wait_region_white 110x12+545+194 30 30 "the Multiplayer screen's Your best"
shot race_chooser
move_by 200 -162
click
wait_until 30 "the race's line under the top bar" at_least "$HUD_LINE" 'u.b > 0.9 && u.r < 0.7' 5
shot race_countdown
wait_for_log '^MARK$' 4 30 "the race's countdown"
# Away from the middle, where the ghost plays: its paddle shows there,
# faded, beside the player's.
nudge -200 0
nudge 0 -40
wait_until 30 "the ghost's paddle" at_least 220x60+290+545 "$GHOST_BLUE" 60
at_least 200x80+100+500 'u.r > 0.5 && u.g > 0.5 && u.b > 0.5' 20 || fail "the player's paddle is not on the left"
shot race_both_paddles
wait_until 30 "the ghost's finish on the HUD" at_least 250x17+545+21 'u.r > 0.8 && u.g < 0.75' 5
shot race_ghost_finished
# The player's turn: back to the middle, then into the ball.
nudge 200 40
push_ball_until_cleared
wait_until 30 "the verdict in the ghost's red" at_least "$VERDICT" 'u.r > 0.8 && u.g < 0.6 && u.b < 0.6' 10
shot race_verdict
at_least "$VERDICT" 'u.g > 0.8 && u.r < 0.6' 5 && fail "a verdict in the winner's green as well"
xdotool key Escape
wait_exit 30
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
