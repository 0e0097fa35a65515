// Fuzzes the DDS decoder, then runs what the texture pipeline does next with a decoded image.

#include "engine/resources/ImageDecode.h"
#include "engine/resources/ImageScaler.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* pixels = 0;
    int w = 0, h = 0;
    if (DecodeDDS(data, (unsigned int)size, pixels, w, h) != 0) return 0;
    PremultiplyAlpha(pixels, (unsigned int)(w * h));
    // A reduction to a small power of two touches every source pixel once.
    unsigned char* small = 0;
    ImageScaler_BoxAvg box;
    if (box.Scale(small, w > 1 ? w / 2 : 1, h > 1 ? h / 2 : 1, pixels, w, h)) free(small);
    free(pixels);
    return 0;
}
