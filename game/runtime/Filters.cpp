// The software path's pixel filters. hq2x keeps the published filter's rule table as facts
// (which blend each output pixel takes for each pattern of differing neighbours) and computes the
// blends on all three RGB565 channels at once in one 32-bit word.
#include "game/runtime/Filters.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// hq2x has a second form for processors with AVX2, chosen at run time.
#define KV_FILTERS_AVX2 1
#define KV_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define KV_FILTERS_AVX2 0
#endif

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

namespace {

// The widened texel of an RGB565 colour (see rgb565ToBGRA).
inline uint32_t widen565(uint32_t p) {
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

bool g_portableOnly = false;

// The widest picture hq2x takes.
constexpr int kMaxWidth = 1024;

// One row of hq2x pixels [from, width) the portable way: the comparisons first, for the whole
// stretch (a loop the compiler can vectorise), then the blends.
void hq2xStretch(const Tables& t, const uint16_t* ru, const uint16_t* rm, const uint16_t* rd, const uint32_t* wu,
                 const uint32_t* wm, const uint32_t* wd, int from, int width, uint16_t* o0, uint16_t* o1,
                 bool scanlines, uint32_t keep0, uint32_t keep1) {
    uint8_t patterns[kMaxWidth], edges[kMaxWidth];
    for (int x = from + 1; x <= width; x++) {
        const uint16_t c = rm[x];
        const uint16_t n2 = ru[x], n4 = rm[x - 1], n6 = rm[x + 1], n8 = rd[x];
        patterns[x - 1] = (uint8_t)((ru[x - 1] != c) | (n2 != c) << 1 | (ru[x + 1] != c) << 2 | (n4 != c) << 3 |
                                    (n6 != c) << 4 | (rd[x - 1] != c) << 5 | (n8 != c) << 6 | (rd[x + 1] != c) << 7);
        edges[x - 1] = (uint8_t)((n4 != n2) | (n2 != n6) << 1 | (n6 != n8) << 2 | (n8 != n4) << 3);
    }
    for (int x = from + 1; x <= width; x++) {
        const int ox = 2 * (x - 1);
        if (patterns[x - 1] == 0) {
            // Every neighbour equals the centre (most of a picture's flat areas): all four
            // outputs copy it, which is what the blends would give, without computing them.
            if (scanlines) {
                o0[ox] = o0[ox + 1] = darken(wm[x], keep0);
                o1[ox] = o1[ox + 1] = darken(wm[x], keep1);
            } else {
                o0[ox] = o0[ox + 1] = o1[ox] = o1[ox + 1] = rm[x];
            }
            continue;
        }
        const uint8_t* choice = t.choice[patterns[x - 1] | edges[x - 1] << 8];
        const uint32_t w[9] = {wu[x - 1], wu[x], wu[x + 1], wm[x - 1], wm[x], wm[x + 1], wd[x - 1], wd[x], wd[x + 1]};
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
}

#if KV_FILTERS_AVX2
// Eight pixels at a time with AVX2: the twelve comparisons of each pixel in 16-bit lanes, the
// pixel's four blend choices in one gather from the choice table, and every corner's blend as
// the weighted sum of the centre and the three neighbours on that corner's side, its weights
// looked up per lane by byte shuffles from the blend number. The same sums as the portable
// stretch, so the same pixels.
struct LaneTables {
    // Weight of the centre, the diagonal, the "up" and the "left" neighbour of each blend, in
    // byte k of each 128-bit half (the shuffles look up within halves).
    alignas(32) uint8_t weight[4][32];
    LaneTables() {
        memset(weight, 0, sizeof weight);
        for (int k = 0; k < hqBlendCount; k++)
            for (int half = 0; half < 2; half++) {
                weight[0][16 * half + k] = kWeights[k].centre;
                weight[1][16 * half + k] = kWeights[k].diagonal;
                weight[2][16 * half + k] = kWeights[k].up;
                weight[3][16 * half + k] = kWeights[k].left;
            }
    }
};

const LaneTables& laneTables() {
    static const LaneTables t;
    return t;
}

KV_AVX2 inline __m128i load16(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KV_AVX2 inline __m256i load32(const uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KV_AVX2 inline __m128i differBit(__m128i a, __m128i b, int bit) {
    return _mm_andnot_si128(_mm_cmpeq_epi16(a, b), _mm_set1_epi16((short)bit));
}

// The corner's output for eight pixels: spread quotients, darkened for a scanline row.
KV_AVX2 inline __m256i cornerBlend(const LaneTables& lt, __m256i choices, int corner, __m256i centre, __m256i diagonal,
                                   __m256i up, __m256i left, __m256i keep, bool scanlines) {
    const __m256i mask = _mm256_set1_epi32(0x07E0F81F);
    // The blend number in each lane's low byte, the other three bytes' indices made negative so
    // the shuffles give 0 there.
    const __m256i index =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(choices, 8 * corner), _mm256_set1_epi32(0xFF)),
                        _mm256_set1_epi32((int)0x80808000u));
    const __m256i* w = reinterpret_cast<const __m256i*>(lt.weight);
    __m256i sum = _mm256_mullo_epi32(_mm256_shuffle_epi8(_mm256_load_si256(w + 0), index), centre);
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_shuffle_epi8(_mm256_load_si256(w + 1), index), diagonal));
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_shuffle_epi8(_mm256_load_si256(w + 2), index), up));
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_shuffle_epi8(_mm256_load_si256(w + 3), index), left));
    __m256i q = _mm256_and_si256(_mm256_srli_epi32(sum, 4), mask);
    if (scanlines) q = _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(q, keep), 5), mask);
    return q;
}

// Two corners' outputs side by side (left, right, left, right...) into one output row, 16 pixels.
KV_AVX2 inline void storePair(uint16_t* o, __m256i left, __m256i right) {
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i l = _mm256_and_si256(_mm256_or_si256(left, _mm256_srli_epi32(left, 16)), low);
    const __m256i r = _mm256_and_si256(_mm256_or_si256(right, _mm256_srli_epi32(right, 16)), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_or_si256(l, _mm256_slli_epi32(r, 16)));
}
KV_AVX2 inline __m256i widenLanes(__m256i v) {
    const __m256i five = _mm256_set1_epi32(31), six = _mm256_set1_epi32(63);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(v, 11), five);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 21), six);
    const __m256i b = _mm256_and_si256(v, five);
    const __m256i r8 = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
    const __m256i g8 = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
    const __m256i b8 = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
    return _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32((int)0xFF000000u), _mm256_slli_epi32(r8, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g8, 8), b8));
}
KV_AVX2 inline void storePair(uint32_t* o, __m256i left, __m256i right) {
    const __m256i l = widenLanes(left), r = widenLanes(right);
    const __m256i lo = _mm256_unpacklo_epi32(l, r), hi = _mm256_unpackhi_epi32(l, r);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
}

// The row's pixels in blocks of eight; returns how many it did (the rest is the portable stretch's).
template <typename Out>
KV_AVX2 int hq2xBlocksAvx2(const Tables& t, const uint16_t* ru, const uint16_t* rm, const uint16_t* rd,
                           const uint32_t* wu, const uint32_t* wm, const uint32_t* wd, int width, Out* o0, Out* o1,
                           bool scanlines, uint32_t keep0, uint32_t keep1) {
    const LaneTables& lt = laneTables();
    const int* choiceWords = reinterpret_cast<const int*>(&t.choice[0][0]);
    const __m256i k0 = _mm256_set1_epi32((int)keep0), k1 = _mm256_set1_epi32((int)keep1);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // Raw neighbours 1..9 of pixels x..x+7 (the rows carry one replicated pixel at each end).
        const __m128i n1 = load16(ru + x), n2 = load16(ru + x + 1), n3 = load16(ru + x + 2);
        const __m128i n4 = load16(rm + x), c = load16(rm + x + 1), n6 = load16(rm + x + 2);
        const __m128i n7 = load16(rd + x), n8 = load16(rd + x + 1), n9 = load16(rd + x + 2);
        __m128i key = _mm_or_si128(_mm_or_si128(differBit(n1, c, 1), differBit(n2, c, 2)),
                                   _mm_or_si128(differBit(n3, c, 4), differBit(n4, c, 8)));
        key = _mm_or_si128(key, _mm_or_si128(_mm_or_si128(differBit(n6, c, 16), differBit(n7, c, 32)),
                                             _mm_or_si128(differBit(n8, c, 64), differBit(n9, c, 128))));
        key = _mm_or_si128(key, _mm_or_si128(_mm_or_si128(differBit(n4, n2, 256), differBit(n2, n6, 512)),
                                             _mm_or_si128(differBit(n6, n8, 1024), differBit(n8, n4, 2048))));
        const __m256i choices = _mm256_i32gather_epi32(choiceWords, _mm256_cvtepu16_epi32(key), 4);

        const __m256i w1 = load32(wu + x), w2 = load32(wu + x + 1), w3 = load32(wu + x + 2);
        const __m256i w4 = load32(wm + x), w5 = load32(wm + x + 1), w6 = load32(wm + x + 2);
        const __m256i w7 = load32(wd + x), w8 = load32(wd + x + 1), w9 = load32(wd + x + 2);
        // Each corner's diagonal, "up" and "left" neighbours are the top-left's turned (kTurn).
        const __m256i tl = cornerBlend(lt, choices, 0, w5, w1, w2, w4, k0, scanlines);
        const __m256i tr = cornerBlend(lt, choices, 1, w5, w3, w6, w2, k0, scanlines);
        const __m256i bl = cornerBlend(lt, choices, 2, w5, w7, w4, w8, k1, scanlines);
        const __m256i br = cornerBlend(lt, choices, 3, w5, w9, w8, w6, k1, scanlines);
        storePair(o0 + 2 * x, tl, tr);
        storePair(o1 + 2 * x, bl, br);
    }
    return x;
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The rest of a row the portable way: RGB565 output as it is; 32-bit texels through a row of
// RGB565 pixels widened in one pass (cheaper than widening pixel by pixel in the blends).
void finishRow(const Tables& t, const uint16_t (*raw)[kMaxWidth + 2], const uint32_t (*wide)[kMaxWidth + 2], int up,
               int mid, int down, int done, int width, uint16_t* o0, uint16_t* o1, bool scanlines, uint32_t keep0,
               uint32_t keep1) {
    hq2xStretch(t, raw[up], raw[mid], raw[down], wide[up], wide[mid], wide[down], done, width, o0, o1, scanlines, keep0,
                keep1);
}
void finishRow(const Tables& t, const uint16_t (*raw)[kMaxWidth + 2], const uint32_t (*wide)[kMaxWidth + 2], int up,
               int mid, int down, int done, int width, uint32_t* o0, uint32_t* o1, bool scanlines, uint32_t keep0,
               uint32_t keep1) {
    uint16_t rows[2][2 * kMaxWidth];
    hq2xStretch(t, raw[up], raw[mid], raw[down], wide[up], wide[mid], wide[down], done, width, rows[0], rows[1],
                scanlines, keep0, keep1);
    rgb565ToBGRA(rows[0] + 2 * done, o0 + 2 * done, 2 * (width - done));
    rgb565ToBGRA(rows[1] + 2 * done, o1 + 2 * done, 2 * (width - done));
}

template <typename Out>
void hq2xAny(const uint16_t* src, int width, int height, int srcPitch, Out* dst, int dstPitch, bool scanlines) {
    if (width <= 0 || height <= 0 || width > kMaxWidth) return;
    const Tables& t = tables();
    // Three source rows with one replicated pixel at each end, raw and spread.
    uint16_t raw[3][kMaxWidth + 2];
    uint32_t wide[3][kMaxWidth + 2];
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
#if KV_FILTERS_AVX2
    const bool blocks = !g_portableOnly && hasAvx2();
#endif
    for (int y = 0; y < height; y++) {
        load(down, y + 1);
        Out* o0 = dst + (size_t)(2 * y) * dstPitch;
        Out* o1 = o0 + dstPitch;
        int done = 0;
#if KV_FILTERS_AVX2
        if (blocks)
            done = hq2xBlocksAvx2(t, raw[up], raw[mid], raw[down], wide[up], wide[mid], wide[down], width, o0, o1,
                                  scanlines, keep0, keep1);
#endif
        if (done < width) finishRow(t, raw, wide, up, mid, down, done, width, o0, o1, scanlines, keep0, keep1);
        int spare = up;
        up = mid;
        mid = down;
        down = spare;
    }
}

}  // namespace

void hq2x(const uint16_t* src, int width, int height, int srcPitch, uint16_t* dst, int dstPitch, bool scanlines) {
    hq2xAny(src, width, height, srcPitch, dst, dstPitch, scanlines);
}

void hq2x(const uint16_t* src, int width, int height, int srcPitch, uint32_t* dst, int dstPitch, bool scanlines) {
    hq2xAny(src, width, height, srcPitch, dst, dstPitch, scanlines);
}

void doublePixels(const uint16_t* src, int width, int height, int srcPitch, uint32_t* dst, int dstPitch,
                  bool scanlines) {
    const uint32_t keep0 = rowKeep(0, scanlines), keep1 = rowKeep(1, scanlines);
    for (int y = 0; y < height; y++) {
        const uint16_t* s = src + (size_t)y * srcPitch;
        uint32_t* d0 = dst + (size_t)(2 * y) * dstPitch;
        uint32_t* d1 = d0 + dstPitch;
        for (int x = 0; x < width; x++) {
            const uint32_t w = spread(s[x]);
            // A keep of 32 (no scanlines) leaves the colour as it is.
            d0[2 * x] = d0[2 * x + 1] = widen565(darken(w, keep0));
            d1[2 * x] = d1[2 * x + 1] = widen565(darken(w, keep1));
        }
    }
}

void usePortableFilters(bool portable) {
    g_portableOnly = portable;
}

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
