#pragma once
// Shared helpers of the sprite painters: frame effects every sheet uses.

#include "tools/forge/Pic.h"

#include <vector>

namespace forge {

// Maps every index found in `ramp` `steps` places along it (clamped at both
// ends); other indices stay. Used for glows, pulses and blinking lights.
Pic shiftRamp(const Pic& src, const std::vector<uint8_t>& ramp, int steps);

// The hit flash: every shape pixel one of the two lightest tones.
Pic flash(const Pic& src);

// A burnt-out wreck of a shape: darkened, holed and scorched.
Pic wreck(const Pic& src, uint32_t seed);

// Battle damage over a shape that still fights: scorch marks, holes and
// cracks over the original colours.
Pic damaged(const Pic& src, uint32_t seed);

// A bonus star, size x size, `phase` 0..3 turns its sparkle.
Pic bonusStar(int size, int phase);

// An explosion frame (0..count-1) in the bright fire tones of a palette
// (the tone indices are the same in every palette the game uses).
Pic fireball(int size, int frame, int count, uint32_t seed);

// Rolls a top-down design about its long axis: position 0..n-1, middle level.
Pic bank(const Pic& level, int position, int positions);

// Places `src` centred in a w x h picture.
Pic centred(const Pic& src, int w, int h, int dx = 0, int dy = 0);

}  // namespace forge
