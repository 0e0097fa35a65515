// DATA's font, the random table, the word tables of the Nova blast and the
// first boss's path, and the stand-in demo recording.
#include "game/core/Decode.h"
#include "game/core/Palettes.h"
#include "tools/forge/Forge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace forge;

namespace {

const std::vector<uint8_t>& file(const char* name) {
    static const Forged f = forgeAll();
    return f.files.at(name);
}

// The font decoded as the game does: 64 glyphs of 8 x 10, 1 plane, from byte 1,680.
std::vector<uint16_t> glyphs() {
    std::vector<uint16_t> palette(2), out(64 * 80);
    convertPalette(fontPalette, 2, palette.data());
    const std::vector<uint8_t>& data = file("DATA");
    EXPECT_EQ(decodeSheet(data.data() + 1680, 640, out.data(), palette.data(), 64, 8, 10, 1), 64);
    return out;
}

}  // namespace

TEST(ForgeData, FontGlyphsAreDistinctAndLeaveRoomForTheShadow) {
    const std::vector<uint16_t> g = glyphs();
    const uint16_t set = colourWordToRgb565(0xEEE);
    std::set<std::vector<uint16_t>> distinct;
    for (int c = 0; c < 64; ++c) {
        std::vector<uint16_t> glyph(g.begin() + c * 80, g.begin() + (c + 1) * 80);
        int pixels = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint16_t v = glyph[size_t(y) * 8 + x];
                ASSERT_TRUE(v == 0 || v == set);
                if (v) {
                    ++pixels;
                    // The drop shadow goes one pixel right and down, inside 8 x 9.
                    EXPECT_LT(x, 7) << "glyph " << c + 32;
                    EXPECT_LT(y, 8) << "glyph " << c + 32;
                }
            }
        if (c == 0) {
            EXPECT_EQ(pixels, 0) << "space is empty";
        } else {
            EXPECT_GT(pixels, 3) << "glyph " << char(c + 32);
        }
        distinct.insert(glyph);
    }
    EXPECT_EQ(distinct.size(), 64u);
    // Bytes outside the font are not used; they are zero.
    const std::vector<uint8_t>& data = file("DATA");
    for (size_t i = 0; i < data.size(); ++i)
        if (i < 1680 || i >= 2320) {
            ASSERT_EQ(data[i], 0) << i;
        }
}

TEST(ForgeData, LettersReadAsLetters) {
    // A few shapes checked pixel by pixel: 'I' is a centred bar, 'L' has its
    // foot, '0' is closed, '-' is one row.
    const std::vector<uint16_t> g = glyphs();
    auto on = [&](char ch, int x, int y) { return g[size_t(ch - 32) * 80 + y * 8 + x] != 0; };
    for (int y = 2; y <= 6; ++y) EXPECT_TRUE(on('I', 3, y) && on('I', 4, y) && !on('I', 1, y));
    for (int x = 1; x <= 6; ++x) EXPECT_TRUE(on('L', x, 7));
    EXPECT_FALSE(on('L', 5, 3));
    EXPECT_TRUE(on('0', 1, 4) && on('0', 6, 4) && on('0', 3, 1) && on('0', 3, 7));
    int dashRows = 0;
    for (int y = 0; y < 10; ++y) dashRows += on('-', 3, y);
    EXPECT_EQ(dashRows, 1);
}

TEST(ForgeData, RandomTableIsAPermutation) {
    const std::vector<uint8_t>& rnd = file("RND");
    ASSERT_EQ(rnd.size(), 256u);
    std::set<uint8_t> values(rnd.begin(), rnd.end());
    EXPECT_EQ(values.size(), 256u);
    // Well mixed: consecutive draws are not mostly ascending, and low bits vary.
    int ascending = 0, oddRuns = 0;
    for (int i = 0; i < 255; ++i) {
        ascending += rnd[size_t(i) + 1] > rnd[size_t(i)];
        oddRuns += (rnd[size_t(i)] & 1) == (rnd[size_t(i) + 1] & 1);
    }
    EXPECT_GT(ascending, 100);
    EXPECT_LT(ascending, 155);
    EXPECT_GT(oddRuns, 100);
    EXPECT_LT(oddRuns, 155);
}

TEST(ForgeData, NovaBlastTables) {
    const std::vector<uint8_t>& outin = file("OUTIN");
    const std::vector<uint8_t>& circle = file("CIRKEL");
    ASSERT_EQ(outin.size(), 202u);
    ASSERT_EQ(circle.size(), 256u);
    // 64 points on one circle.
    double radius = 0;
    for (int k = 0; k < 64; ++k) {
        const double x = tableWord(circle.data(), circle.size(), size_t(2 * k));
        const double y = tableWord(circle.data(), circle.size(), size_t(2 * k + 1));
        const double r = std::hypot(x, y);
        if (k == 0) radius = r;
        EXPECT_NEAR(r, radius, 1.5) << k;
    }
    EXPECT_GT(radius, 1000);
    // Divisors: positive until the last word, which is negative; the ring
    // (radius / divisor) goes out to about 100 pixels and comes back in.
    int largest = 0;
    for (int i = 0; i < 100; ++i) {
        const int d = tableWord(outin.data(), outin.size(), size_t(i));
        ASSERT_GT(d, 0) << i;
        largest = std::max(largest, int(radius / d));
    }
    EXPECT_LT(tableWord(outin.data(), outin.size(), 100), 0);
    EXPECT_GE(largest, 90);
    EXPECT_LE(largest, 110);
    EXPECT_LE(int(radius / tableWord(outin.data(), outin.size(), 0)), 12);
    EXPECT_LE(int(radius / tableWord(outin.data(), outin.size(), 99)), 12);
    // After the loader's byte swap the words read in host order (little-endian hosts).
    std::vector<uint8_t> swapped = outin;
    swapBytePairs(swapped.data(), swapped.size());
    int16_t last;
    std::memcpy(&last, swapped.data() + 200, 2);
    EXPECT_EQ(last, tableWord(outin.data(), outin.size(), 100));
}

TEST(ForgeData, BossPathIsAClosedLoop) {
    const std::vector<uint8_t>& ellipse = file("ELLIPSE");
    ASSERT_EQ(ellipse.size(), 1600u);
    long x = 0, y = 0, minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int t = 0; t < 400; ++t) {
        const int dx = tableWord(ellipse.data(), ellipse.size(), size_t(2 * t));
        const int dy = tableWord(ellipse.data(), ellipse.size(), size_t(2 * t + 1));
        // The game moves by 16 x the pair in 16.16: at most 2 pixels per half.
        EXPECT_LE(std::abs(dx) * 16, 2 << 16);
        EXPECT_LE(std::abs(dy) * 16, 2 << 16);
        x += dx * 16;
        y += dy * 16;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // A wide sweep across the arena, not too tall.
    EXPECT_GT((maxX - minX) >> 16, 100);
    EXPECT_LT((maxX - minX) >> 16, 200);
    EXPECT_GT((maxY - minY) >> 16, 20);
    EXPECT_LT((maxY - minY) >> 16, 60);
}

TEST(ForgeData, DemoRecordingUsesOnlyInputBits) {
    const std::vector<uint8_t>& demo = file("AUTO.PAL");
    ASSERT_EQ(demo.size(), 3000u);
    int fire = 0, moves = 0, novas = 0;
    for (size_t i = 0; i < demo.size(); ++i) {
        EXPECT_EQ(demo[i] & 0xC0, 0) << i;
        EXPECT_NE(demo[i] & 5, 5) << "up and down at once at " << i;
        EXPECT_NE(demo[i] & 10, 10) << "left and right at once at " << i;
        fire += (demo[i] & 16) != 0;
        moves += (demo[i] & 15) != 0;
        novas += (demo[i] & 32) != 0;
    }
    EXPECT_GT(fire, 1000);
    EXPECT_GT(moves, 1000);
    EXPECT_EQ(novas, 2);
}
