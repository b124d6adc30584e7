// src/game: the play field's objects: balls (ball.h), bricks and their
// definition (brick.h, brick_def.h), the paddle (paddle.h), power-up
// capsules (powerup.h), shards and score pop-ups (effects.h) and the sound
// bank (soundbank.h); this header brings them all. Code in src/game
// includes only src/core, src/media and the other folders of its layer
// (src/level, src/ui, src/online): what it needs from the application it
// reads from Game (the state, the player's record, the editor's state).
#pragma once

#include "game/ball.h"
#include "game/brick.h"
#include "game/effects.h"
#include "game/paddle.h"
#include "game/powerup.h"
#include "game/soundbank.h"
