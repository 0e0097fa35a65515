// Both resamplers against cases worked out by hand.

#include "engine/resources/ImageScaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
std::vector<unsigned char> Noise(int w, int h, unsigned int seed) {
    std::vector<unsigned char> v((size_t)w * h * 4);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = (unsigned char)(seed >> 24);
    }
    return v;
}

// A one-row or small image whose pixel i is (r[i], 1, 2, 3), scaled; returns the red values.
std::vector<int> Reds(ImageScaler& scaler, const std::vector<int>& r, int sw, int sh, int dw, int dh) {
    std::vector<unsigned char> src;
    for (int v : r) src.insert(src.end(), {(unsigned char)v, 1, 2, 3});
    unsigned char* dst = nullptr;
    std::vector<int> out;
    if (!scaler.Scale(dst, dw, dh, src.data(), sw, sh)) return out;
    for (int i = 0; i < dw * dh; ++i) out.push_back(dst[i * 4]);
    std::free(dst);
    return out;
}
}  // namespace

// Each case worked out by hand from the rule: destination pixel x takes source pixel
// ⌊x · sw/dw + 0.5⌋, held inside the source.
TEST(ImageScaler, SimplePicksTheNearestSourcePixel) {
    struct Case {
        const char* what;
        int sw, sh, dw, dh;
        std::vector<int> want;  // red of each destination pixel; source pixel i has red 10 + i
    } cases[] = {
        {"4 -> 2: every second pixel", 4, 1, 2, 1, {10, 12}},
        {"3 -> 2: x 1 reads 1.5 + 0.5 = 2", 3, 1, 2, 1, {10, 12}},
        {"2 -> 3: 0, 0.67 + 0.5, 1.33 + 0.5", 2, 1, 3, 1, {10, 11, 11}},
        {"2 -> 5: x 4 reads 2.1, held at 1", 2, 1, 5, 1, {10, 10, 11, 11, 11}},
        {"5 -> 1: the first pixel", 5, 1, 1, 1, {10}},
        {"3x3 -> 2x2: the corners", 3, 3, 2, 2, {10, 12, 16, 18}},
        {"1x3 -> 1x2: rows 0 and 2", 1, 3, 1, 2, {10, 12}},
    };
    for (const Case& c : cases) {
        std::vector<int> red;
        for (int i = 0; i < c.sw * c.sh; ++i) red.push_back(10 + i);
        ImageScaler_Simple scaler;
        EXPECT_EQ(Reds(scaler, red, c.sw, c.sh, c.dw, c.dh), c.want) << c.what;
    }
}

// Each case worked out by hand from the rule: a box of ⌊sw/dw + 0.5⌋ × ⌊sh/dh + 0.5⌋ pixels (at
// least 2 × 2) from the nearest source pixel, the parts inside the source, plus that first pixel
// once more, averaged with integer division per channel.
TEST(ImageScaler, BoxAverageAveragesTheBoxWithItsFirstPixelTwice) {
    struct Case {
        const char* what;
        int sw, sh, dw, dh;
        std::vector<int> red;
        std::vector<int> want;
    } cases[] = {
        // box 2 × 2, row 1 outside: (10 + 40 + 10) / 3 and (70 + 100 + 70) / 3
        {"4x1 -> 2x1", 4, 1, 2, 1, {10, 40, 70, 100}, {20, 80}},
        // x 1 starts at 2: only pixel 2 is inside, plus itself: (70 + 70) / 2
        {"3x1 -> 2x1, box cut at the edge", 3, 1, 2, 1, {10, 40, 70}, {20, 70}},
        // box 3 wide: (10 + 20 + 30 + 10) / 4 = 17.5 and (40 + 50 + 60 + 40) / 4 = 47.5, rounded down
        {"6x1 -> 2x1", 6, 1, 2, 1, {10, 20, 30, 40, 50, 60}, {17, 47}},
        // (0 + 1 + 1 + 1 + 0) / 5 rounds down to 0
        {"2x2 -> 1x1, integer division", 2, 2, 1, 1, {0, 1, 1, 1}, {0}},
        // enlarging: the box start is held inside the source
        {"1x1 -> 2x2", 1, 1, 2, 2, {7}, {7, 7, 7, 7}},
        // 4 × 4 → 2 × 2: box 2 × 2 at (0,0), (2,0), (0,2), (2,2)
        {"4x4 -> 2x2",
         4,
         4,
         2,
         2,
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150},
         {(0 + 10 + 40 + 50 + 0) / 5, (20 + 30 + 60 + 70 + 20) / 5, (80 + 90 + 120 + 130 + 80) / 5,
          (100 + 110 + 140 + 150 + 100) / 5}},
    };
    for (const Case& c : cases) {
        ImageScaler_BoxAvg scaler;
        EXPECT_EQ(Reds(scaler, c.red, c.sw, c.sh, c.dw, c.dh), c.want) << c.what;
    }
    // Channels are averaged separately: alpha 255, 0, 0, 0 with the first twice is 510 / 5.
    unsigned char src[16] = {9, 0, 0, 255, 9, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0};
    unsigned char* dst = nullptr;
    ImageScaler_BoxAvg scaler;
    ASSERT_TRUE(scaler.Scale(dst, 1, 1, src, 2, 2));
    EXPECT_EQ(dst[0], 9);
    EXPECT_EQ(dst[3], 102);
    std::free(dst);
}

TEST(ImageScaler, DoublingWritesEverySourcePixelToATwoByTwoBlock) {
    std::vector<unsigned char> src = Noise(16, 16, 3);
    unsigned char* dst = nullptr;
    ImageScaler_Simple scaler;
    ASSERT_TRUE(scaler.Scale(dst, 32, 32, src.data(), 16, 16));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(0, std::memcmp(dst + (y * 32 + x) * 4, &src[((y / 2) * 16 + x / 2) * 4], 4)) << x << "," << y;
    std::free(dst);
}

TEST(ImageScaler, HalvingAveragesTheBoxWithItsFirstPixelCountedTwice) {
    // 2 × 2 → 1 × 1: red values 10, 20, 30, 40 plus the first once more: (10+20+30+40+10)/5 = 22.
    unsigned char src[16] = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
    unsigned char* dst = nullptr;
    ImageScaler_BoxAvg scaler;
    ASSERT_TRUE(scaler.Scale(dst, 1, 1, src, 2, 2));
    EXPECT_EQ(dst[0], 22);
    EXPECT_EQ(dst[3], 255);
    std::free(dst);
}

TEST(ImageScaler, ReductionsOfSixteenAndMoreAverageTheWholeBox) {
    // A 64 × 64 → 2 × 2 box is 32 × 32 = 1024 pixels, well past a fixed gathering buffer of 255.
    std::vector<unsigned char> src(64 * 64 * 4, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) src[(y * 64 + x) * 4] = (unsigned char)(x < 32 ? 0 : 200);
    unsigned char* dst = nullptr;
    ImageScaler_BoxAvg scaler;
    ASSERT_TRUE(scaler.Scale(dst, 2, 2, src.data(), 64, 64));
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[4], 200);
    std::free(dst);
}

TEST(ImageScaler, WritesIntoAGivenBufferAndRefusesEmptySizes) {
    std::vector<unsigned char> src = Noise(8, 8, 11);
    std::vector<unsigned char> out(4 * 4 * 4, 0xEE);
    unsigned char* dst = out.data();
    ImageScaler_BoxAvg box;
    ASSERT_TRUE(box.Scale(dst, 4, 4, src.data(), 8, 8));
    EXPECT_EQ(dst, out.data());
    unsigned char* fresh = nullptr;
    ASSERT_TRUE(box.Scale(fresh, 4, 4, src.data(), 8, 8));
    EXPECT_EQ(0, std::memcmp(fresh, out.data(), out.size()));  // the same as into a buffer of its own
    std::free(fresh);

    unsigned char* none = nullptr;
    EXPECT_FALSE(box.Scale(none, 0, 4, src.data(), 8, 8));
    EXPECT_FALSE(box.Scale(none, 4, 4, src.data(), 0, 8));
    EXPECT_FALSE(box.Scale(none, 4, 4, nullptr, 8, 8));
    EXPECT_EQ(none, nullptr);
}
