#pragma once
// Bitmaps stored in the program, as 2-plane strips ready for the strip decoder.
#include <cstddef>
#include <cstdint>

namespace kv {

enum BuiltinStrip {
    builtinBullet,
    builtinShot2,
    builtinNova,
    builtinSmallShot,
    builtinHudIcons,
    builtinNovaIcon,
    builtinPercent
};

// Writes the strip bytes of one built-in bitmap into `out` (at most 512 bytes);
// returns the byte count.
size_t builtinStrip(int which, uint8_t* out);

}  // namespace kv
