// Mipmap levels made on the CPU, against blocks worked out by hand. That they equal the levels
// Mesa makes itself is checked on a real context (gl/RealGLTest.cpp).

#include "engine/resources/Mipmap.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Mipmap, EachTexelAveragesItsBlockAcrossThenDownRoundingHalfUp) {
    struct Case {
        const char* what;
        int w, h, bpp;
        std::vector<unsigned char> src, want;
    };
    const std::vector<Case> cases = {
        // Across: (0+1+1)/2 = 1 and (0+0+1)/2 = 0; down: (1+0+1)/2 = 1.
        {"2x2 rounds each mean half up", 2, 2, 1, {0, 1, 0, 0}, {1}},
        // A plain (0+1+0+0+2)/4 would give 0: the two rounding steps give 1.
        {"2x2 pairs, not a sum of four", 2, 2, 1, {1, 0, 0, 0}, {1}},
        {"2x2 of equal texels", 2, 2, 1, {200, 200, 200, 200}, {200}},
        {"2x2 extremes", 2, 2, 1, {255, 255, 0, 0}, {128}},
        {"4x1 row: pairs across only", 4, 1, 1, {10, 20, 255, 254}, {15, 255}},
        {"1x4 column: pairs down only", 1, 4, 1, {10, 21, 3, 3}, {16, 3}},
        {"4x2 two blocks", 4, 2, 1, {0, 2, 100, 101, 4, 6, 50, 52}, {3, 76}},
        // Each channel on its own.
        {"2x2 RGBA channels apart", 2, 2, 4, {0, 10, 255, 1, 1, 20, 255, 3, 2, 30, 0, 5, 3, 40, 0, 7}, {2, 25, 128, 4}},
        {"1x1 stays", 1, 1, 1, {77}, {77}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out((size_t)Mipmap_Half(c.w) * Mipmap_Half(c.h) * c.bpp, 0xEE);
        Mipmap_Halve(c.src.data(), c.w, c.h, c.bpp, out.data());
        EXPECT_EQ(out, c.want) << c.what;
    }
}

TEST(Mipmap, UploadRefusesSidesThatAreNoPowersOfTwoAndOddTexelSizes) {
    const std::vector<unsigned char> px(12 * 8 * 4, 1);
    EXPECT_FALSE(Mipmap_UploadLevels(4, 12, 8, px.data()));
    EXPECT_FALSE(Mipmap_UploadLevels(1, 8, 0, px.data()));
    EXPECT_FALSE(Mipmap_UploadLevels(1, 8, 8, nullptr));
    EXPECT_FALSE(Mipmap_UploadLevels(2, 8, 8, px.data()));
    EXPECT_FALSE(Mipmap_UploadLevels(0, 8, 8, px.data()));
}
