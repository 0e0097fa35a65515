// The software path's pixel filters. hq2x keeps the published filter's rule table as facts
// (which blend each output pixel takes for each pattern of differing neighbours) and computes the
// blends on all three RGB565 channels at once in one 32-bit word.
#include "game/runtime/Filters.h"

#include <cstring>

namespace kv {

namespace {

// The rule table of the top-left output pixel, one entry per pattern (pattern bits: neighbours
// 1, 2, 3, 4, 6, 7, 8, 9 of the keypad numbering). R: one blend; LU/UR/DL: the first blend when
// that pair of edge neighbours differs (left/up, up/right, down/left), else the second.
#define R(a) \
    { hqAlways, B##a, B##a }
#define LU(a, b) \
    { hqLeftUp, B##a, B##b }
#define UR(a, b) \
    { hqUpRight, B##a, B##b }
#define DL(a, b) \
    { hqDownLeft, B##a, B##b }
constexpr Hq2xBlend B0 = hqCopy, B10 = hq3to1Diag, B11 = hq3to1Left, B12 = hq3to1Up, B20 = hq2to1to1, B21 = hqDiagUp,
                    B22 = hqDiagLeft, B60 = hq5to2Up, B61 = hq5to2Left, B70 = hq6to1to1, B90 = hq2to3to3,
                    B100 = hq14to1to1;
const Hq2xRule kTopLeft[256] = {
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 0
    R(21), R(12),      LU(10, 20), LU(0, 20),  R(21), R(12),      LU(10, 90), LU(0, 90),   // 8
    R(20), R(20),      R(22),      UR(11, 60), R(20), R(20),      R(22),      UR(11, 60),  // 16
    R(21), R(12),      LU(0, 20),  LU(0, 20),  R(21), R(12),      R(10),      LU(0, 20),   // 24
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 32
    R(21), R(12),      LU(10, 90), LU(0, 90),  R(21), R(12),      LU(10, 70), LU(0, 100),  // 40
    R(20), R(20),      R(22),      UR(11, 60), R(20), R(20),      R(22),      UR(11, 60),  // 48
    R(21), R(12),      LU(10, 70), LU(0, 20),  R(21), R(12),      R(10),      LU(0, 100),  // 56
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 64
    R(21), DL(12, 61), LU(0, 20),  LU(0, 20),  R(21), DL(12, 61), LU(10, 70), LU(0, 20),   // 72
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 80
    R(21), R(12),      LU(10, 70), LU(0, 20),  R(21), R(12),      LU(10, 70), LU(0, 20),   // 88
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 96
    R(21), DL(12, 61), R(10),      LU(0, 20),  R(21), DL(12, 61), R(10),      LU(0, 100),  // 104
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      UR(11, 60),  // 112
    R(21), R(12),      LU(10, 70), LU(0, 20),  R(21), DL(12, 61), R(10),      LU(0, 100),  // 120
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 128
    R(21), R(12),      LU(10, 20), LU(0, 20),  R(21), R(12),      LU(10, 90), LU(0, 90),   // 136
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 144
    R(21), R(12),      LU(10, 70), LU(0, 20),  R(21), R(12),      LU(10, 70), LU(0, 20),   // 152
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 160
    R(21), R(12),      LU(10, 90), LU(0, 90),  R(21), R(12),      LU(10, 70), LU(0, 100),  // 168
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 176
    R(21), R(12),      LU(10, 70), LU(0, 90),  R(21), R(12),      R(10),      LU(0, 100),  // 184
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 192
    R(21), R(12),      LU(10, 70), LU(0, 20),  R(21), R(12),      LU(10, 70), LU(0, 90),   // 200
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 208
    R(21), R(12),      LU(10, 70), LU(0, 20),  R(21), R(12),      R(10),      LU(0, 20),   // 216
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 224
    R(21), R(12),      LU(10, 70), LU(0, 20),  R(21), R(12),      R(10),      LU(0, 100),  // 232
    R(20), R(20),      R(22),      R(11),      R(20), R(20),      R(22),      R(11),       // 240
    R(21), R(12),      R(10),      LU(0, 20),  R(21), R(12),      R(10),      LU(0, 100),  // 248
};
#undef R
#undef LU
#undef UR
#undef DL

// Weights of a blend, in sixteenths, on the centre, the diagonal (1), up (2) and left (4)
// neighbours of the top-left output pixel. Sixteenths truncate exactly as the quarter and eighth
// forms do: (12a + 4b) >> 4 == (3a + b) >> 2.
struct Weights {
    uint8_t centre, diagonal, up, left;
};
const Weights kWeights[hqBlendCount] = {
    {16, 0, 0, 0}, {12, 4, 0, 0}, {12, 0, 0, 4}, {12, 0, 4, 0}, {8, 0, 4, 4}, {8, 4, 4, 0},
    {8, 4, 0, 4},  {10, 0, 4, 2}, {10, 0, 2, 4}, {12, 0, 2, 2}, {4, 0, 6, 6}, {14, 0, 1, 1},
};

// Neighbour (0..8 = keypad 1..9) that stands, for each output pixel, in the place the top-left
// pixel's neighbour 1..9 has: the neighbourhood turned a quarter, half and three quarters round.
const uint8_t kTurn[4][9] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8},  // top-left
    {2, 5, 8, 1, 4, 7, 0, 3, 6},  // top-right
    {6, 3, 0, 7, 4, 1, 8, 5, 2},  // bottom-left
    {8, 7, 6, 5, 4, 3, 2, 1, 0},  // bottom-right
};
// Pattern bit of each neighbour (the centre has none).
const uint8_t kBit[9] = {1, 2, 4, 8, 0, 16, 32, 64, 128};

// The edge pairs, numbered in the order the filter compares them per pixel:
// 0 = (4, 2), 1 = (2, 6), 2 = (6, 8), 3 = (8, 4) (neighbour indices 3/1, 1/5, 5/7, 7/3).
int edgePair(int a, int b) {
    auto is = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
    if (is(3, 1)) return 0;
    if (is(1, 5)) return 1;
    if (is(5, 7)) return 2;
    return 3;
}

// One output pixel's blend in the picture's own terms: the centre (a is always 4) and two
// neighbours (0..8), with their weights.
struct Blend {
    uint8_t a, b, c;
    uint8_t wa, wb, wc;
};

struct Tables {
    // [corner][blend]: the blend turned for that output pixel.
    Blend blends[4][hqBlendCount];
    // [pattern | edge differences << 8][corner]: the blend each output pixel takes.
    uint8_t choice[256 * 16][4];

    Tables() {
        for (int corner = 0; corner < 4; corner++) {
            const uint8_t* t = kTurn[corner];
            for (int k = 0; k < hqBlendCount; k++) {
                const Weights& w = kWeights[k];
                blends[corner][k] = {4, t[0], t[1], w.centre, w.diagonal, w.up};
                // The left neighbour's weight folds into whichever of the three is the same
                // neighbour; where none is, it takes the place of the zero-weighted one.
                Blend& b = blends[corner][k];
                if (w.left) {
                    if (w.diagonal == 0) {
                        b.b = t[3];
                        b.wb = w.left;
                    } else {
                        b.c = t[3];
                        b.wc = w.left;
                    }
                }
            }
        }
        for (int pattern = 0; pattern < 256; pattern++)
            for (int edges = 0; edges < 16; edges++)
                for (int corner = 0; corner < 4; corner++) {
                    const uint8_t* t = kTurn[corner];
                    int turned = 0;
                    for (int n = 0; n < 9; n++)
                        if (pattern & kBit[t[n]]) turned |= kBit[n];
                    const Hq2xRule& r = kTopLeft[turned];
                    bool differ = true;
                    if (r.condition == hqLeftUp) differ = edges >> edgePair(t[3], t[1]) & 1;
                    if (r.condition == hqUpRight) differ = edges >> edgePair(t[1], t[5]) & 1;
                    if (r.condition == hqDownLeft) differ = edges >> edgePair(t[7], t[3]) & 1;
                    choice[pattern | edges << 8][corner] = differ ? r.ifDiffer : r.otherwise;
                }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// RGB565 spread over 32 bits with room above each channel: green in bits 21..26, red 11..15,
// blue 0..4. Weighted sums up to 16 fit, and >> 4 then a mask leaves every channel's quotient.
inline uint32_t spread(uint16_t p) {
    return (p | (uint32_t)p << 16) & 0x07E0F81Fu;
}
inline uint16_t gather(uint32_t v) {
    v = (v >> 4) & 0x07E0F81Fu;
    return (uint16_t)(v | v >> 16);
}
// A spread pixel (every channel in its place) scaled by keep/32 per channel, folded back: each
// spread channel has five spare bits above it, room for a factor up to 32.
inline uint16_t darken(uint32_t spreadPixel, uint32_t keep) {
    const uint32_t v = (spreadPixel * keep >> 5) & 0x07E0F81Fu;
    return (uint16_t)(v | v >> 16);
}
// What a scanline keeps of a magnified row, in 32nds: a line's first row loses 5/32, its second
// 3/32; 32 keeps all.
inline uint32_t rowKeep(int row, bool scanlines) {
    return !scanlines ? 32 : row % 2 == 0 ? 27 : 29;
}

}  // namespace

const Hq2xRule& hq2xTopLeftRule(int pattern) {
    return kTopLeft[pattern & 255];
}

void doublePixels(const uint16_t* src, int width, int height, int srcPitch, uint16_t* dst, int dstPitch,
                  bool scanlines) {
    if (scanlines) {
        for (int y = 0; y < height; y++) {
            const uint16_t* s = src + (size_t)y * srcPitch;
            uint32_t* d0 = reinterpret_cast<uint32_t*>(dst + (size_t)(2 * y) * dstPitch);
            uint32_t* d1 = reinterpret_cast<uint32_t*>(dst + (size_t)(2 * y + 1) * dstPitch);
            for (int x = 0; x < width; x++) {
                const uint32_t w = spread(s[x]);
                d0[x] = darken(w, 27) * 0x10001u;
                d1[x] = darken(w, 29) * 0x10001u;
            }
        }
        return;
    }
    for (int y = 0; y < height; y++) {
        const uint16_t* s = src + (size_t)y * srcPitch;
        uint32_t* d0 = reinterpret_cast<uint32_t*>(dst + (size_t)(2 * y) * dstPitch);
        uint16_t* d1 = dst + (size_t)(2 * y + 1) * dstPitch;
        // Two output pixels per 32-bit store on the first row, then the row copied whole.
        for (int x = 0; x < width; x++) d0[x] = s[x] * 0x10001u;
        memcpy(d1, d0, (size_t)width * 4);
    }
}

void darkenScanlines(uint16_t* picture, int width, int height, int pitch) {
    for (int y = 0; y < height; y++) {
        const uint32_t keep = y % 2 == 0 ? 27 : 29;  // in 32nds
        uint16_t* row = picture + (size_t)y * pitch;
        for (int x = 0; x < width; x++) row[x] = darken(spread(row[x]), keep);
    }
}

void hq2x(const uint16_t* src, int width, int height, int srcPitch, uint16_t* dst, int dstPitch, bool scanlines) {
    enum { maxWidth = 1024 };
    if (width <= 0 || height <= 0 || width > maxWidth) return;
    const Tables& t = tables();
    // Three source rows with one replicated pixel at each end, raw and spread.
    uint16_t raw[3][maxWidth + 2];
    uint32_t wide[3][maxWidth + 2];
    auto load = [&](int slot, int y) {
        if (y < 0) y = 0;
        if (y >= height) y = height - 1;
        const uint16_t* s = src + (size_t)y * srcPitch;
        uint16_t* r = raw[slot];
        memcpy(r + 1, s, (size_t)width * 2);
        r[0] = s[0];
        r[width + 1] = s[width - 1];
        for (int x = 0; x < width + 2; x++) wide[slot][x] = spread(r[x]);
    };
    load(0, -1);
    load(1, 0);
    int up = 0, mid = 1, down = 2;
    const uint32_t keep0 = rowKeep(0, scanlines), keep1 = rowKeep(1, scanlines);
    for (int y = 0; y < height; y++) {
        load(down, y + 1);
        const uint16_t *ru = raw[up], *rm = raw[mid], *rd = raw[down];
        const uint32_t *wu = wide[up], *wm = wide[mid], *wd = wide[down];
        uint16_t* o0 = dst + (size_t)(2 * y) * dstPitch;
        uint16_t* o1 = o0 + dstPitch;
        // The comparisons first, for the whole row (a loop the compiler can vectorise), then the
        // blends.
        uint8_t patterns[maxWidth], edges[maxWidth];
        for (int x = 1; x <= width; x++) {
            const uint16_t c = rm[x];
            const uint16_t n2 = ru[x], n4 = rm[x - 1], n6 = rm[x + 1], n8 = rd[x];
            patterns[x - 1] =
                (uint8_t)((ru[x - 1] != c) | (n2 != c) << 1 | (ru[x + 1] != c) << 2 | (n4 != c) << 3 | (n6 != c) << 4 |
                          (rd[x - 1] != c) << 5 | (n8 != c) << 6 | (rd[x + 1] != c) << 7);
            edges[x - 1] = (uint8_t)((n4 != n2) | (n2 != n6) << 1 | (n6 != n8) << 2 | (n8 != n4) << 3);
        }
        for (int x = 1; x <= width; x++) {
            const int ox = 2 * (x - 1);
            if (patterns[x - 1] == 0) {
                // Every neighbour equals the centre (most of a picture's flat areas): all four
                // outputs copy it, which is what the blends would give, without computing them.
                const uint16_t c = rm[x];
                if (scanlines) {
                    o0[ox] = o0[ox + 1] = darken(wm[x], keep0);
                    o1[ox] = o1[ox + 1] = darken(wm[x], keep1);
                } else {
                    o0[ox] = o0[ox + 1] = o1[ox] = o1[ox + 1] = c;
                }
                continue;
            }
            const uint8_t* choice = t.choice[patterns[x - 1] | edges[x - 1] << 8];
            const uint32_t w[9] = {wu[x - 1], wu[x],     wu[x + 1], wm[x - 1], wm[x],
                                   wm[x + 1], wd[x - 1], wd[x],     wd[x + 1]};
            const uint32_t centre = wm[x];
            uint16_t out[4];
            for (int corner = 0; corner < 4; corner++) {
                const Blend& b = t.blends[corner][choice[corner]];
                const uint32_t sum = centre * b.wa + w[b.b] * b.wb + w[b.c] * b.wc;
                // The blend's quotient stays spread, so a scanline darkens it before folding.
                out[corner] = scanlines ? darken((sum >> 4) & 0x07E0F81Fu, corner < 2 ? keep0 : keep1) : gather(sum);
            }
            o0[ox] = out[0];
            o0[ox + 1] = out[1];
            o1[ox] = out[2];
            o1[ox + 1] = out[3];
        }
        int spare = up;
        up = mid;
        mid = down;
        down = spare;
    }
}

namespace {
inline uint32_t widen565(uint32_t p) {
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}
}  // namespace

void rgb565ToBGRA(const uint16_t* src, uint32_t* dst, int count) {
    // Blocks of a fixed size, so that the optimiser's cheapest vectorising (the default at -O2)
    // takes the inner loop whole; the rest one by one.
    const int block = 32;
    int i = 0;
    for (; i + block <= count; i += block)
        for (int k = 0; k < block; k++) dst[i + k] = widen565(src[i + k]);
    for (; i < count; i++) dst[i] = widen565(src[i]);
}

}  // namespace kv
