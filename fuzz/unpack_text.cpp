// Fuzzes the packed-text reader and the LZ decoder.
// Checks: no out-of-bounds access (sanitizers), a failed unpack leaves the text
// exactly as it was, and packing then unpacking the input gives it back.

#include "engine/core/PackedText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Undefined behaviour stops the run like any other finding (the fuzz build compiles
// the checks in recoverable mode, which would only print a report).
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;

    // UnpackText on the raw input.
    StringDyn text;
    text.Set(reinterpret_cast<const char*>(data), uint32_t(size));
    if (!UnpackText(text)) {
        if (text.Length() != size || std::memcmp(text.CStr(), data, size) != 0) std::abort();
    }

    // Also as a packed file: build a valid wrapper so the checksum passes and the
    // container and LZ stream behind it get exercised.
    for (bool compressed : {false, true}) {
        StringDyn round;
        round.Set(reinterpret_cast<const char*>(data), uint32_t(size));
        PackText(round, compressed);
        if (!UnpackText(round)) std::abort();
        if (round.Length() != size || std::memcmp(round.CStr(), data, size) != 0) std::abort();
    }

    // LzDecompress directly: the first two bytes choose the output size, the rest is
    // the stream. The output buffer is exactly that size.
    if (size >= 2) {
        const uint32_t n = (uint32_t(data[0]) | (uint32_t(data[1]) << 8)) * 4u;
        std::vector<uint8_t> out(n);
        const uint32_t got = LzDecompress(data + 2, uint32_t(size - 2), out.data(), n);
        if (got > n) std::abort();
    }
    return 0;
}
