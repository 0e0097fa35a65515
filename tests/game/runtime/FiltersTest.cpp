// The pixel filters against a slow, obvious hq2x written from the rule table alone: for each
// output pixel the 3 x 3 neighbourhood is turned so that pixel sits top-left, the rule of the
// turned pattern is looked up, and the blend is computed channel by channel.
#include "game/runtime/Filters.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint16_t> Picture;

struct Channels {
    int r, g, b;
};
Channels split(uint16_t p) {
    return {p >> 11, (p >> 5) & 63, p & 31};
}
uint16_t join(int r, int g, int b) {
    return (uint16_t)(r << 11 | g << 5 | b);
}

// (wc*c + wa*a + wb*b) / d on every channel, truncated.
uint16_t mix(uint16_t c, int wc, uint16_t a, int wa, uint16_t b, int wb, int d) {
    Channels C = split(c), A = split(a), B = split(b);
    return join((wc * C.r + wa * A.r + wb * B.r) / d, (wc * C.g + wa * A.g + wb * B.g) / d,
                (wc * C.b + wa * A.b + wb * B.b) / d);
}

// The output pixel of the top-left place for a neighbourhood n (keypad numbering, n[5] centre).
uint16_t topLeft(const uint16_t n[10]) {
    static const int bitOf[10] = {0, 1, 2, 4, 8, 0, 16, 32, 64, 128};
    int pattern = 0;
    for (int k = 1; k <= 9; k++)
        if (k != 5 && n[k] != n[5]) pattern |= bitOf[k];
    const kv::Hq2xRule& r = kv::hq2xTopLeftRule(pattern);
    bool differ = true;
    if (r.condition == kv::hqLeftUp) differ = n[4] != n[2];
    if (r.condition == kv::hqUpRight) differ = n[2] != n[6];
    if (r.condition == kv::hqDownLeft) differ = n[8] != n[4];
    const uint16_t c = n[5];
    switch (differ ? r.ifDiffer : r.otherwise) {
    case kv::hqCopy: return c;
    case kv::hq3to1Diag: return mix(c, 3, n[1], 1, 0, 0, 4);
    case kv::hq3to1Left: return mix(c, 3, n[4], 1, 0, 0, 4);
    case kv::hq3to1Up: return mix(c, 3, n[2], 1, 0, 0, 4);
    case kv::hq2to1to1: return mix(c, 2, n[4], 1, n[2], 1, 4);
    case kv::hqDiagUp: return mix(c, 2, n[1], 1, n[2], 1, 4);
    case kv::hqDiagLeft: return mix(c, 2, n[1], 1, n[4], 1, 4);
    case kv::hq5to2Up: return mix(c, 5, n[2], 2, n[4], 1, 8);
    case kv::hq5to2Left: return mix(c, 5, n[4], 2, n[2], 1, 8);
    case kv::hq6to1to1: return mix(c, 6, n[4], 1, n[2], 1, 8);
    case kv::hq2to3to3: return mix(c, 2, n[4], 3, n[2], 3, 8);
    case kv::hq14to1to1: return mix(c, 14, n[4], 1, n[2], 1, 16);
    default: ADD_FAILURE() << "unknown blend"; return 0;
    }
}

Picture slowHq2x(const Picture& src, int w, int h) {
    Picture out((size_t)4 * w * h);
    auto at = [&](int x, int y) {
        x = x < 0 ? 0 : x >= w ? w - 1 : x;
        y = y < 0 ? 0 : y >= h ? h - 1 : y;
        return src[(size_t)y * w + x];
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int corner = 0; corner < 4; corner++) {
                // Frame cell (fx, fy), -1..1, seen from this corner as if it were the top-left one:
                // the top-right corner turns the neighbourhood a quarter left, bottom-left a quarter
                // right, bottom-right half round.
                uint16_t n[10] = {};
                for (int fy = -1; fy <= 1; fy++)
                    for (int fx = -1; fx <= 1; fx++) {
                        int ax = fx, ay = fy;
                        if (corner == 1) ax = -fy, ay = fx;
                        if (corner == 2) ax = fy, ay = -fx;
                        if (corner == 3) ax = -fx, ay = -fy;
                        n[(fy + 1) * 3 + fx + 2] = at(x + ax, y + ay);
                    }
                out[(size_t)(2 * y + corner / 2) * 2 * w + 2 * x + corner % 2] = topLeft(n);
            }
    return out;
}

Picture fastHq2x(const Picture& src, int w, int h) {
    Picture out((size_t)4 * w * h, 0xDEAD);
    kv::hq2x(src.data(), w, h, w, out.data(), 2 * w);
    return out;
}

// Both forms of hq2x: the portable one, and the one taking eight pixels at a time where the
// processor has AVX2 (elsewhere the same portable one again).
const bool kPortable[] = {false, true};
struct FilterPath {
    explicit FilterPath(bool portable) { kv::usePortableFilters(portable); }
    ~FilterPath() { kv::usePortableFilters(false); }
};

Picture randomPicture(int w, int h, int colours, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> palette(colours);
    for (uint16_t& c : palette) c = (uint16_t)rng();
    Picture p((size_t)w * h);
    for (uint16_t& px : p) px = palette[rng() % colours];
    return p;
}

Picture mirrored(const Picture& p, int w, int h) {
    Picture m(p.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) m[(size_t)y * w + (w - 1 - x)] = p[(size_t)y * w + x];
    return m;
}

// A quarter turn clockwise: the result is h wide and w high.
Picture turned(const Picture& p, int w, int h) {
    Picture t(p.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) t[(size_t)x * h + (h - 1 - y)] = p[(size_t)y * w + x];
    return t;
}

TEST(Filters, PixelDoublingMakesTwoByTwoBlocks) {
    const int w = 7, h = 5;
    Picture src = randomPicture(w, h, 65536, 1);
    Picture out((size_t)4 * w * h);
    kv::doublePixels(src.data(), w, h, w, out.data(), 2 * w);
    for (int y = 0; y < 2 * h; y++)
        for (int x = 0; x < 2 * w; x++) ASSERT_EQ(out[(size_t)y * 2 * w + x], src[(size_t)(y / 2) * w + x / 2]);
}

TEST(Filters, Hq2xCopiesPixelsWhoseNeighboursAllEqualThem) {
    // Pattern 0 everywhere: a flat picture comes out as plain doubling.
    Picture flat(64 * 16, 0x7BEF);
    Picture out = fastHq2x(flat, 64, 16);
    for (uint16_t p : out) ASSERT_EQ(p, 0x7BEF);
    // And inside a picture: the middle of a 5 x 5 block of one colour on noise.
    Picture noisy = randomPicture(9, 9, 65536, 2);
    for (int y = 2; y < 7; y++)
        for (int x = 2; x < 7; x++) noisy[(size_t)y * 9 + x] = 0x1234;
    out = fastHq2x(noisy, 9, 9);
    for (int y = 6; y < 12; y++)
        for (int x = 6; x < 12; x++) EXPECT_EQ(out[(size_t)y * 18 + x], 0x1234);
}

TEST(Filters, Hq2xEqualsTheSlowVersion) {
    // Few colours give every kind of neighbourhood, many colours the blends' arithmetic; odd sizes
    // and one-pixel pictures exercise the replicated edges.
    struct Case {
        int w, h, colours;
        unsigned seed;
    } cases[] = {{32, 24, 2, 3}, {33, 17, 3, 4}, {40, 40, 5, 5}, {31, 9, 65536, 6},
                 {1, 1, 2, 7},   {1, 13, 2, 8},  {13, 1, 3, 9},  {288, 8, 4, 10}};
    for (bool portable : kPortable) {
        FilterPath path(portable);
        for (const Case& c : cases) {
            Picture src = randomPicture(c.w, c.h, c.colours, c.seed);
            ASSERT_EQ(fastHq2x(src, c.w, c.h), slowHq2x(src, c.w, c.h))
                << c.w << "x" << c.h << " colours " << c.colours << (portable ? " portable" : "");
        }
    }
    // Every one of the 256 patterns with both outcomes of each edge comparison appears in a large
    // two- and three-colour picture; count them to be sure the comparison above saw them all.
    Picture big = randomPicture(256, 256, 3, 11);
    std::vector<bool> seen(256 * 16);
    for (int y = 1; y < 255; y++)
        for (int x = 1; x < 255; x++) {
            auto at = [&](int dx, int dy) { return big[(size_t)(y + dy) * 256 + x + dx]; };
            const uint16_t c = at(0, 0);
            int p = (at(-1, -1) != c) | (at(0, -1) != c) << 1 | (at(1, -1) != c) << 2 | (at(-1, 0) != c) << 3 |
                    (at(1, 0) != c) << 4 | (at(-1, 1) != c) << 5 | (at(0, 1) != c) << 6 | (at(1, 1) != c) << 7;
            int e = (at(-1, 0) != at(0, -1)) | (at(0, -1) != at(1, 0)) << 1 | (at(1, 0) != at(0, 1)) << 2 |
                    (at(0, 1) != at(-1, 0)) << 3;
            seen[p | e << 8] = true;
        }
    int patterns = 0;
    for (int p = 0; p < 256; p++) {
        bool any = false;
        for (int e = 0; e < 16; e++) any = any || seen[p | e << 8];
        patterns += any;
    }
    EXPECT_EQ(patterns, 256);
    const Picture slow = slowHq2x(big, 256, 256);
    for (bool portable : kPortable) {
        FilterPath path(portable);
        EXPECT_EQ(fastHq2x(big, 256, 256), slow) << (portable ? "portable" : "");
    }
}

TEST(Filters, Hq2xCommutesWithMirroringAndQuarterTurns) {
    const int w = 37, h = 23;
    for (bool portable : kPortable) {
        FilterPath path(portable);
        for (int colours : {2, 3, 6}) {
            Picture src = randomPicture(w, h, colours, 20 + colours);
            Picture out = fastHq2x(src, w, h);
            EXPECT_EQ(fastHq2x(mirrored(src, w, h), w, h), mirrored(out, 2 * w, 2 * h)) << colours;
            Picture a = src, b = out;
            int aw = w, ah = h;
            for (int turn = 1; turn <= 3; turn++) {
                a = turned(a, aw, ah);
                b = turned(b, 2 * aw, 2 * ah);
                std::swap(aw, ah);
                EXPECT_EQ(fastHq2x(a, aw, ah), b)
                    << colours << " colours, " << turn << " quarter turns" << (portable ? " portable" : "");
            }
        }
    }
}

}  // namespace

#include "game/core/Core.h"
#include "game/runtime/Manager.h"

namespace {

TEST(Filters, Hq2xEqualsTheSlowVersionOnTheGamesPictures) {
    const std::string res = std::string(KORVANE_BIN_DIR) + "/res/";
    for (int mode : {kv::frameWide, kv::frameNarrow}) {
        kv::setFrameMode(mode);
        kv::Manager m(nullptr, kv::screenDemo, res.c_str());
        ASSERT_TRUE(m.isLoaded());
        m.applyOptions(false, true, 3, false, false);
        m.startDemo();
        int compared = 0;
        for (int s = 1; s <= 900; s++) {
            ASSERT_TRUE(m.step());
            if (s % 300) continue;
            const int w = kv::frameWidth;
            Picture src(m.lastPicture(), m.lastPicture() + (size_t)w * kv::frameHeight);
            int ow, oh;
            const uint32_t* out = m.uploadedTexels(ow, oh);
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(ow, 2 * w);
            ASSERT_EQ(oh, 2 * kv::frameHeight);
            const Picture slow = slowHq2x(src, w, kv::frameHeight);
            std::vector<uint32_t> want(slow.size());
            kv::rgb565ToBGRA(slow.data(), want.data(), (int)slow.size());
            EXPECT_EQ(std::vector<uint32_t>(out, out + (size_t)ow * oh), want) << "step " << s;
            compared++;
        }
        EXPECT_EQ(compared, 3);
    }
    kv::setFrameMode(kv::frameWide);
}

}  // namespace

namespace {

TEST(Filters, ScanlinesDarkenTheTwoRowsOfEachLine) {
    const int w = 5, h = 4;
    Picture p = randomPicture(w, h, 65536, 40);
    Picture out = p;
    kv::darkenScanlines(out.data(), w, h, w);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int keep = y % 2 == 0 ? 27 : 29;
            Channels c = split(p[(size_t)y * w + x]);
            EXPECT_EQ(out[(size_t)y * w + x], join(c.r * keep / 32, c.g * keep / 32, c.b * keep / 32)) << x << "," << y;
        }
}

}  // namespace

namespace {

// The filters' own scanline pass gives exactly the picture of filtering, then darkening: on random
// pictures of every kind of neighbourhood and on odd sizes.
TEST(Filters, ScanlinesInTheFilterPassEqualDarkeningAfterIt) {
    struct Case {
        int w, h, colours;
    } cases[] = {{37, 23, 3}, {31, 9, 65536}, {1, 1, 2}, {288, 16, 5}};
    for (const Case& c : cases) {
        Picture src = randomPicture(c.w, c.h, c.colours, 50 + c.w);
        const int ow = 2 * c.w, oh = 2 * c.h;
        Picture plain((size_t)ow * oh), fused((size_t)ow * oh);
        kv::hq2x(src.data(), c.w, c.h, c.w, plain.data(), ow);
        kv::darkenScanlines(plain.data(), ow, oh, ow);
        kv::hq2x(src.data(), c.w, c.h, c.w, fused.data(), ow, true);
        EXPECT_EQ(fused, plain) << "hq2x " << c.w << "x" << c.h;
        kv::doublePixels(src.data(), c.w, c.h, c.w, plain.data(), ow);
        kv::darkenScanlines(plain.data(), ow, oh, ow);
        kv::doublePixels(src.data(), c.w, c.h, c.w, fused.data(), ow, true);
        EXPECT_EQ(fused, plain) << "doubling " << c.w << "x" << c.h;
    }
}

// An n-bit channel widened to 8 bits the slow way: its bits written out and repeated from the top
// until there are eight.
int widenSlow(int value, int bits) {
    std::string pattern;
    for (int b = bits - 1; b >= 0; b--) pattern += (value >> b) & 1 ? '1' : '0';
    std::string wide;
    while (wide.size() < 8) wide += pattern;
    return std::stoi(wide.substr(0, 8), nullptr, 2);
}

// Every RGB565 colour against the slow widening, in one run (the fast path's blocks) and in runs
// of every length up to two blocks and a bit at odd places (its remainder), written nowhere else.
TEST(Filters, WideningTo32BitTexelsEqualsTheSlowVersionForEveryColour) {
    std::vector<uint16_t> all(65536);
    for (int i = 0; i < 65536; i++) all[i] = (uint16_t)i;
    std::vector<uint32_t> out(65536 + 1, 0x12345678u);
    kv::rgb565ToBGRA(all.data(), out.data(), 65536);
    for (int i = 0; i < 65536; i++) {
        const uint32_t want = 0xFF000000u | (uint32_t)widenSlow(i >> 11, 5) << 16 |
                              (uint32_t)widenSlow((i >> 5) & 63, 6) << 8 | (uint32_t)widenSlow(i & 31, 5);
        ASSERT_EQ(out[i], want) << "colour " << i;
    }
    EXPECT_EQ(out[65536], 0x12345678u);
    // The channels' ends: black stays black, full stays full.
    EXPECT_EQ(out[0x0000], 0xFF000000u);
    EXPECT_EQ(out[0xFFFF], 0xFFFFFFFFu);
    EXPECT_EQ(out[0xF800], 0xFFFF0000u);
    EXPECT_EQ(out[0x07E0], 0xFF00FF00u);
    EXPECT_EQ(out[0x001F], 0xFF0000FFu);
    for (int count = 0; count <= 70; count++) {
        std::vector<uint32_t> part(count + 2, 0xDEADBEEFu);
        kv::rgb565ToBGRA(all.data() + 1000 + count, part.data() + 1, count);
        EXPECT_EQ(part[0], 0xDEADBEEFu) << count;
        EXPECT_EQ(part[count + 1], 0xDEADBEEFu) << count;
        for (int k = 0; k < count; k++) ASSERT_EQ(part[k + 1], out[1000 + count + k]) << count;
    }
}

// The 32-bit forms write exactly the RGB565 forms' pixels widened, with and without scanlines, on
// both paths of hq2x, at sizes that leave a remainder beside the eight-pixel blocks; nothing is
// written beside a row (the output's rows are further apart than the picture is wide).
TEST(Filters, The32BitFormsAreTheRgb565FormsWidened) {
    struct Case {
        int w, h, colours;
    } cases[] = {{37, 23, 3}, {31, 9, 65536}, {1, 1, 2}, {288, 16, 5}, {13, 3, 2}, {8, 2, 65536}};
    const uint32_t guard = 0x5EADBEEFu;
    for (bool portable : kPortable) {
        FilterPath path(portable);
        for (const Case& c : cases)
            for (bool scanlines : {false, true}) {
                SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (scanlines ? " scanlines" : "") +
                             (portable ? " portable" : ""));
                Picture src = randomPicture(c.w, c.h, c.colours, 70 + c.w);
                const int ow = 2 * c.w, oh = 2 * c.h, pitch = ow + 3;
                Picture narrow((size_t)ow * oh);
                std::vector<uint32_t> want((size_t)ow * oh), wide((size_t)pitch * oh, guard);
                for (int filter : {2, 3}) {
                    if (filter == 3) {
                        kv::hq2x(src.data(), c.w, c.h, c.w, narrow.data(), ow, scanlines);
                        kv::hq2x(src.data(), c.w, c.h, c.w, wide.data(), pitch, scanlines);
                    } else {
                        kv::doublePixels(src.data(), c.w, c.h, c.w, narrow.data(), ow, scanlines);
                        kv::doublePixels(src.data(), c.w, c.h, c.w, wide.data(), pitch, scanlines);
                    }
                    kv::rgb565ToBGRA(narrow.data(), want.data(), ow * oh);
                    for (int y = 0; y < oh; y++) {
                        for (int x = 0; x < ow; x++)
                            ASSERT_EQ(wide[(size_t)y * pitch + x], want[(size_t)y * ow + x])
                                << "filter " << filter << " at " << x << "," << y;
                        for (int x = ow; x < pitch; x++) ASSERT_EQ(wide[(size_t)y * pitch + x], guard) << y;
                    }
                }
            }
    }
}

}  // namespace
