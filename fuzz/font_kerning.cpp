// Fuzzes pair kerning through HarfBuzz with whole font files: opening the face with its
// substitution tables hidden, and shaping glyph pairs, must not crash or read astray.

#include "engine/resources/FontKerning.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FontKerning k;
    if (!k.Load(data, size)) return 0;
    for (unsigned l = 0; l < 24; ++l)
        for (unsigned r = 0; r < 24; ++r) (void)k.Get(l, r);
    (void)k.Get(0xFFFF, 0xFFFF);
    return 0;
}
