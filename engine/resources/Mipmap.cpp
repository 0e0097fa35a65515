/*
 * Builds a full mipmap chain on the CPU and uploads it level by level through RAL.
 * Mipmap_UploadLevels checks the sizes, uploads the caller's pixels unchanged as level 0, then
 * calls Mipmap_Halve into two alternating scratch buffers, uploading each result, until both sides
 * reach 1.
 */
#include "engine/resources/Mipmap.h"

#include "platform/RAL.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsPowerOfTwoSide(int n) {
    // n & (n - 1) clears the lowest set bit, so it is zero only when a single bit is set; n > 0
    // rules out 0 and negatives.
    return n > 0 && (n & (n - 1)) == 0;
}

}  // namespace

void Mipmap_Halve(const unsigned char* src, int w, int h, int bytesPerTexel, unsigned char* dst) {
    const int hw = Mipmap_Half(w), hh = Mipmap_Half(h);
    const size_t row = (size_t)w * bytesPerTexel;
    // A side of 1 pairs each texel with itself: the mean of a texel and itself is the texel.
    const size_t across = w > 1 ? (size_t)bytesPerTexel : 0;
    const size_t down = h > 1 ? row : 0;
    for (int y = 0; y < hh; ++y) {
        const unsigned char* top = src + (size_t)(h > 1 ? 2 * y : 0) * row;
        for (int x = 0; x < hw; ++x) {
            const unsigned char* a = top + (size_t)(w > 1 ? 2 * x : 0) * bytesPerTexel;
            for (int c = 0; c < bytesPerTexel; ++c) {
                // Texels 10, 11 above 20, 21 give upper 11, lower 21 and then (11 + 21 + 1) >> 1 =
                // 16.
                const int upper = (a[c] + a[c + across] + 1) >> 1;
                const int lower = (a[c + down] + a[c + down + across] + 1) >> 1;
                *dst++ = (unsigned char)((upper + lower + 1) >> 1);
            }
        }
    }
}

RAL::PixelFormat Mipmap_FormatFor(int bytesPerTexel) {
    // Any size other than 1 maps to RGBA; UploadLevels accepts only 1 and 4.
    return bytesPerTexel == 1 ? RAL::Format_Alpha : RAL::Format_RGBA;
}

bool Mipmap_UploadLevels(int bytesPerTexel, int w, int h, const unsigned char* pixels) {
    if (!pixels || !IsPowerOfTwoSide(w) || !IsPowerOfTwoSide(h)) return false;
    if (bytesPerTexel != 1 && bytesPerTexel != 4) return false;
    const int bpp = bytesPerTexel;
    const RAL::PixelFormat format = Mipmap_FormatFor(bpp);
    // Two buffers, each of them large enough for level 1, take turns as source and destination.
    const size_t levelOne = (size_t)Mipmap_Half(w) * Mipmap_Half(h) * bpp;
    unsigned char* buffers[2] = {static_cast<unsigned char*>(malloc(levelOne)),
                                 static_cast<unsigned char*>(malloc(levelOne))};
    if (!buffers[0] || !buffers[1]) {
        free(buffers[0]);
        free(buffers[1]);
        return false;
    }
    // Turned off before any upload, so automatic generation does not replace the levels uploaded
    // below.
    RAL::SetGenerateMipmap(false);
    RAL::TexImage2DLevel(0, format, w, h, RAL::PixelType_UnsignedByte, pixels);
    const unsigned char* above = pixels;
    // Ends when both sides are 1: a 4 × 2 image uploads 2 × 1 and 1 × 1 after level 0, and a 1 × 1
    // image uploads level 0 alone.
    for (int level = 1; w > 1 || h > 1; ++level) {
        // Level 1 writes buffers[1] from pixels, level 2 writes buffers[0] from buffers[1], and so
        // on, so a level is never written over the one it is read from.
        unsigned char* next = buffers[level & 1];
        Mipmap_Halve(above, w, h, bpp, next);
        w = Mipmap_Half(w);
        h = Mipmap_Half(h);
        RAL::TexImage2DLevel(level, format, w, h, RAL::PixelType_UnsignedByte, next);
        above = next;
    }
    free(buffers[0]);
    free(buffers[1]);
    return true;
}
