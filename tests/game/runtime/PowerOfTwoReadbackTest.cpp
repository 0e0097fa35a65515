// The picture on a context without non-power-of-two textures, drawn by real OpenGL (Mesa under
// Xvfb) with the render layer told to answer "no" to its probe, against the same picture on the
// same context with the answer "yes". The picture then goes into the corner of a larger texture
// (512 x 256 or 1,024 x 512), and so does sharp scaling's intermediate; what the player sees must
// not change, also where linear sampling reaches past the picture's last column.
#include "game/core/Core.h"
#include "game/runtime/Manager.h"
#include "tests/game/runtime/DrawWhole.h"
#include "tests/support/GLWindow.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const int kW = 960, kH = 840;
testgl::GLWindow s_gl;

class PowerOfTwoReadback : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(s_gl.Open(kW, kH, "power of two")); }
    static void TearDownTestSuite() { s_gl.Close(); }
    void TearDown() override {
        RAL::ForceNPOTSupport(-1);
        kv::setFrameMode(kv::frameWide);
    }

    struct Shown {
        std::vector<unsigned char> screen;
        int textureWidth, textureHeight, pictureWidth;
    };

    // A picture of many colours (every core pixel differs from its neighbours somewhere) shown
    // with the given NPOT answer, filter and scaling into the destination, read back. `width` is
    // the picture's width when given (0: the frame-width rule decides).
    Shown Show(int npot, int filter, int scaling, int x0, int y0, int w, int h, int width = 0) {
        RAL::ForceNPOTSupport(npot);
        kv::setFrameMode(kv::frameWide);
        kv::Manager m(nullptr, kv::screenDemo, (std::string(KORVANE_BIN_DIR) + "/res/").c_str());
        EXPECT_TRUE(m.isLoaded());
        Shown shown{};
        shown.pictureWidth = kv::frameWidth;
        if (width) kv::frameWidth = width;
        m.applyOptions(false, false, filter, false, false);
        m.setScaling(scaling);
        std::vector<uint16_t> picture((size_t)kv::frameWidth * kv::frameHeight);
        for (int y = 0; y < kv::frameHeight; y++)
            for (int x = 0; x < kv::frameWidth; x++)
                picture[(size_t)y * kv::frameWidth + x] = (uint16_t)((x * 2654435761u ^ y * 40503u) >> 7);
        kv::world.openingCountdown = 0;
        // Two pictures, as in play: the second goes up as the scaling decided at the first draw.
        for (int i = 0; i < 2; i++) {
            m.showPicture(picture.data());
            DrawWhole(m, s_gl, x0, y0, w, h);
        }
        shown.screen = s_gl.ReadBack();
        shown.textureWidth = m.textureWidth();
        shown.textureHeight = m.textureHeight();
        kv::frameWidth = kv::frameMaxWidth;
        return shown;
    }
};

TEST_F(PowerOfTwoReadback, WideModeShowsTheNarrowPictureInPowerOfTwoTextures) {
    // Without NPOT the wide mode's picture is 256 wide, and every texture is a power of two.
    const struct { int filter, width, height; } cases[] = {{1, 256, 256}, {2, 512, 512}, {3, 512, 512}};
    for (const auto& c : cases) {
        Shown s = Show(0, c.filter, kv::scalingNearest, 0, 0, 720, 640);
        EXPECT_EQ(s.pictureWidth, 256) << "filter " << c.filter;
        EXPECT_EQ(s.textureWidth, c.width) << "filter " << c.filter;
        EXPECT_EQ(s.textureHeight, c.height) << "filter " << c.filter;
    }
}

TEST_F(PowerOfTwoReadback, PictureInALargerTextureLooksTheSame) {
    // A 288-wide picture goes into 512 x 256 (filters 0 and 1) or 1,024 x 512 (2 and 3). The
    // destinations magnify 2.5, 3 and 3.125 times: sharp scaling's intermediate (864 or 576 wide)
    // is a power of two too then; smooth and sharp sample linearly up to the last column. Nearest
    // sampling is compared at a whole factor: at 2.5 times half the columns' edges fall on pixel
    // centres, where either neighbour is as right as the other. Sharp scaling at a whole factor
    // of 2 over core pixels doubles the picture on the CPU (a 576-wide upload).
    const struct {
        int filter, scaling, x0, y0, w, h, uploaded;
    } cases[] = {
        {1, kv::scalingNearest, 17, 9, 864, 768, 288},  {1, kv::scalingSmooth, 17, 9, 720, 640, 288},
        {1, kv::scalingSharp, 30, 20, 900, 800, 288},   {1, kv::scalingInteger, 30, 20, 900, 800, 288},
        {3, kv::scalingSmooth, 17, 9, 720, 640, 576},   {3, kv::scalingSharp, 17, 9, 720, 640, 576},
        {2, kv::scalingInteger, 30, 20, 901, 800, 576}, {1, kv::scalingSharp, 17, 9, 720, 640, 576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("filter " + std::to_string(c.filter) + " scaling " + kv::scalingNames[c.scaling] + " " +
                     std::to_string(c.w) + " x " + std::to_string(c.h));
        Shown exact = Show(1, c.filter, c.scaling, c.x0, c.y0, c.w, c.h, 288);
        Shown fallback = Show(0, c.filter, c.scaling, c.x0, c.y0, c.w, c.h, 288);
        EXPECT_EQ(exact.textureWidth, c.uploaded);
        EXPECT_EQ(fallback.textureWidth, c.uploaded == 288 ? 512 : 1024);
        EXPECT_EQ(fallback.textureHeight, c.uploaded == 288 ? 256 : 512);
        // Pixel for pixel the same, but for the rounding of linear blends (texture coordinates
        // scaled by 288/512 interpolate a little differently); the first few differences name where.
        int differ = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const unsigned char *a = s_gl.At(exact.screen, x, y), *b = s_gl.At(fallback.screen, x, y);
                if (std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2) continue;
                if (differ++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << (int)a[0] << " " << (int)a[1] << " "
                                  << (int)a[2] << " against " << (int)b[0] << " " << (int)b[1] << " " << (int)b[2];
            }
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
