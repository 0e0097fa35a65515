// Both resamplers against slow, obvious references over a grid of sizes.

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

int Clamp(int v, int hi) {
    return v < hi ? v : hi - 1;
}

std::vector<unsigned char> ReferenceSimple(const std::vector<unsigned char>& src, int sw, int sh, int dw, int dh) {
    std::vector<unsigned char> out((size_t)dw * dh * 4);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            int sx, sy;
            if (dw == 2 * sw && dh == 2 * sh) {
                sx = x / 2;
                sy = y / 2;
            } else {
                sx = Clamp((int)std::floor(x * ((float)sw / dw) + 0.5f), sw);
                sy = Clamp((int)std::floor(y * ((float)sh / dh) + 0.5f), sh);
            }
            std::memcpy(&out[((size_t)y * dw + x) * 4], &src[((size_t)sy * sw + sx) * 4], 4);
        }
    return out;
}

std::vector<unsigned char> ReferenceBox(const std::vector<unsigned char>& src, int sw, int sh, int dw, int dh) {
    const float sx = (float)sw / dw, sy = (float)sh / dh;
    int bw = (int)(sx + 0.5f), bh = (int)(sy + 0.5f);
    if (bw < 2) bw = 2;
    if (bh < 2) bh = 2;
    std::vector<unsigned char> out((size_t)dw * dh * 4);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            const int x0 = Clamp((int)(x * sx + 0.5f), sw), y0 = Clamp((int)(y * sy + 0.5f), sh);
            long sum[4] = {0, 0, 0, 0};
            long n = 0;
            for (int yy = y0; yy < y0 + bh; ++yy)
                for (int xx = x0; xx < x0 + bw; ++xx)
                    if (xx < sw && yy < sh) {
                        for (int k = 0; k < 4; ++k) sum[k] += src[((size_t)yy * sw + xx) * 4 + k];
                        ++n;
                    }
            for (int k = 0; k < 4; ++k) sum[k] += src[((size_t)y0 * sw + x0) * 4 + k];
            ++n;
            for (int k = 0; k < 4; ++k) out[((size_t)y * dw + x) * 4 + k] = (unsigned char)(sum[k] / n);
        }
    return out;
}

const int kSizes[][4] = {
    // source w, h → destination w, h
    {16, 16, 32, 32}, {100, 60, 128, 64}, {512, 256, 256, 128}, {256, 64, 256, 256}, {7, 5, 3, 2},     {3, 3, 17, 11},
    {1, 1, 4, 4},     {64, 64, 1, 1},     {300, 17, 97, 33},    {129, 65, 128, 64},  {40, 40, 40, 40}, {1024, 4, 16, 4},
};
}  // namespace

TEST(ImageScaler, SimpleMatchesTheReferenceOnEveryGridSize) {
    for (auto& s : kSizes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3]);
        std::vector<unsigned char> src = Noise(s[0], s[1], s[0] * 7 + s[1]);
        unsigned char* dst = nullptr;
        ImageScaler_Simple scaler;
        ASSERT_TRUE(scaler.Scale(dst, s[2], s[3], src.data(), s[0], s[1]));
        ASSERT_NE(dst, nullptr);
        std::vector<unsigned char> want = ReferenceSimple(src, s[0], s[1], s[2], s[3]);
        EXPECT_EQ(0, std::memcmp(dst, want.data(), want.size()));
        std::free(dst);
    }
}

TEST(ImageScaler, BoxAverageMatchesTheReferenceOnEveryGridSize) {
    for (auto& s : kSizes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3]);
        std::vector<unsigned char> src = Noise(s[0], s[1], s[0] * 5 + s[1]);
        unsigned char* dst = nullptr;
        ImageScaler_BoxAvg scaler;
        ASSERT_TRUE(scaler.Scale(dst, s[2], s[3], src.data(), s[0], s[1]));
        std::vector<unsigned char> want = ReferenceBox(src, s[0], s[1], s[2], s[3]);
        EXPECT_EQ(0, std::memcmp(dst, want.data(), want.size()));
        std::free(dst);
    }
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
    EXPECT_EQ(out, ReferenceBox(src, 8, 8, 4, 4));

    unsigned char* none = nullptr;
    EXPECT_FALSE(box.Scale(none, 0, 4, src.data(), 8, 8));
    EXPECT_FALSE(box.Scale(none, 4, 4, src.data(), 0, 8));
    EXPECT_FALSE(box.Scale(none, 4, 4, nullptr, 8, 8));
    EXPECT_EQ(none, nullptr);
}
