// Fuzzes the font 'kern' table reader with raw table bytes.

#include "engine/resources/FontKerning.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FontKerning k;
    k.Load(data, size);
    // Lookups over the low glyph numbers walk the stored pairs; the count stays bounded.
    for (unsigned l = 0; l < 64; ++l)
        for (unsigned r = 0; r < 64; ++r) (void)k.Get(l, r);
    if (k.PairCount() > (size_t)1 << 20) abort();
    return 0;
}
