#pragma once
// Pixel filters of the software path: plain pixel doubling and hq2x, both over RGB565 pictures.
// They are pure functions over pointers and pitches (in pixels); a filter reads one pixel around
// each source pixel, replicating the picture's edges, and writes a picture twice as wide and high.

#include <cstdint>

namespace kv {

// Every source pixel becomes a 2 x 2 block. With `scanlines` the rows come out darkened as
// darkenScanlines would leave them, in the same pass.
void doublePixels(const uint16_t* src, int width, int height, int srcPitch, uint16_t* dst, int dstPitch,
                  bool scanlines = false);

// hq2x: each source pixel's eight neighbours are compared with it (plain inequality of the 16-bit
// colours), the 8-bit pattern of differing neighbours picks the published hq2x rule for each of the
// four output pixels, and each output is a per-channel blend of the centre and its neighbours.
// Pattern 0 copies the centre. Widths up to 1,024 pixels. With `scanlines` the rows come out
// darkened as darkenScanlines would leave them, without a second pass over the picture.
void hq2x(const uint16_t* src, int width, int height, int srcPitch, uint16_t* dst, int dstPitch,
          bool scanlines = false);

// The same filters writing 32-bit texels (0xAARRGGBB, alpha 255): each output pixel is the one the
// RGB565 form writes, widened as rgb565ToBGRA widens it, without the RGB565 picture in between.
void hq2x(const uint16_t* src, int width, int height, int srcPitch, uint32_t* dst, int dstPitch,
          bool scanlines = false);
void doublePixels(const uint16_t* src, int width, int height, int srcPitch, uint32_t* dst, int dstPitch,
                  bool scanlines = false);

// hq2x takes eight pixels at a time where the processor has AVX2; `true` keeps it to the portable
// form everywhere (the tests compare the two; both give the same pixels).
void usePortableFilters(bool portable);

// Scanlines in a magnified picture (two rows per picture line): the first row of every line
// darkened by 5/32, the second by 3/32, on every channel. This is what the scanline overlay's
// rows (alpha 79 at a line's top, 47 at its bottom, four texture rows per line) average to over
// two rows, without drawing a blended quad over the whole picture.
void darkenScanlines(uint16_t* picture, int width, int height, int pitch);

// RGB565 to 32-bit texels 0xAARRGGBB (alpha 255), for a texture of blue-green-red-alpha texels.
// Each channel is widened by repeating its top bits below it (5 bits abcde become abcdeabc, 6 bits
// abcdef become abcdefab): exactly the colour OpenGL samples from the same RGB565 texel, so a
// picture looks the same from either texture. Plain arithmetic the compiler vectorises.
void rgb565ToBGRA(const uint16_t* src, uint32_t* dst, int count);

// The hq2x rule of the top-left output pixel, for the reference in the tests and for building the
// fast tables; the other three output pixels use the same rules with the neighbourhood turned.
// Neighbours are numbered as on a keypad seen from above: 1 2 3 / 4 5 6 / 7 8 9, 5 the centre;
// pattern bit values 1, 2, 4, 8, 16, 32, 64, 128 stand for neighbours 1, 2, 3, 4, 6, 7, 8, 9.
enum Hq2xBlend : uint8_t {
    hqCopy,      // 5
    hq3to1Diag,  // (3*5 + 1) / 4
    hq3to1Left,  // (3*5 + 4) / 4
    hq3to1Up,    // (3*5 + 2) / 4
    hq2to1to1,   // (2*5 + 4 + 2) / 4
    hqDiagUp,    // (2*5 + 1 + 2) / 4
    hqDiagLeft,  // (2*5 + 1 + 4) / 4
    hq5to2Up,    // (5*5 + 2*2 + 4) / 8
    hq5to2Left,  // (5*5 + 2*4 + 2) / 8
    hq6to1to1,   // (6*5 + 4 + 2) / 8
    hq2to3to3,   // (2*5 + 3*4 + 3*2) / 8
    hq14to1to1,  // (14*5 + 4 + 2) / 16
    hqBlendCount
};
// Which pair of edge neighbours decides between two blends (compared with each other).
enum Hq2xCondition : uint8_t { hqAlways, hqLeftUp, hqUpRight, hqDownLeft };
struct Hq2xRule {
    Hq2xCondition condition;
    Hq2xBlend ifDiffer;   // the pair differs (or always)
    Hq2xBlend otherwise;  // the pair is equal
};
const Hq2xRule& hq2xTopLeftRule(int pattern);

}  // namespace kv
