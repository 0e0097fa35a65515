// The wide picture (32-bit texels widened on the CPU, drawn through the texel program) read back
// from real OpenGL (Mesa under Xvfb), against the narrow one (an RGB565 texture modulated by
// white). The player must not see a difference: the colours are widened as OpenGL widens RGB565,
// and white modulates to the texel itself. Where linear sampling blends two texels, Mesa's fast
// path for the program's rectangles weighs them with fewer bits than its general code, so a pixel
// may differ by up to three steps of 255.
#include "game/core/Core.h"
#include "game/runtime/Manager.h"
#include "tests/game/runtime/DrawWhole.h"
#include "tests/support/GLWindow.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const int kW = 960, kH = 840;
testgl::GLWindow s_gl;
const std::string kRes = std::string(KORVANE_BIN_DIR) + "/res/";

class PictureReadback : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(s_gl.Open(kW, kH, "picture")); }
    static void TearDownTestSuite() { s_gl.Close(); }

    // `picture` (a wide core picture) shown with the filter and scaling into the destination, with
    // wide or narrow, read back.
    std::vector<unsigned char> Show(const std::vector<uint16_t>& picture, bool wide, int filter, int scaling, int x0,
                                    int y0, int w, int h) {
        kv::Manager m(nullptr, kv::screenDemo, kRes.c_str());
        EXPECT_TRUE(m.isLoaded());
        m.setWidePicture(wide);
        m.applyOptions(false, false, filter, false, false);
        m.setScaling(scaling);
        kv::world.openingCountdown = 0;
        // Two pictures, as in play: the second goes up as the scaling decided at the first draw.
        for (int i = 0; i < 2; i++) {
            m.showPicture(picture.data());
            DrawWhole(m, s_gl, x0, y0, w, h);
        }
        EXPECT_EQ(m.frameTextureIsBGRA(), wide);
        return s_gl.ReadBack();
    }
};

// Every RGB565 colour once (the rest of the picture repeats the first ones), so the widening of
// each is seen; and a picture of the attract demo, with the game's own edges and colours.
std::vector<uint16_t> EveryColour() {
    std::vector<uint16_t> p((size_t)kv::frameMaxWidth * kv::frameHeight);
    for (size_t i = 0; i < p.size(); i++) p[i] = (uint16_t)(i * 40503u);  // odd: a permutation of 0..65535
    return p;
}

std::vector<uint16_t> DemoPicture() {
    kv::Manager m(nullptr, kv::screenDemo, kRes.c_str());
    EXPECT_TRUE(m.isLoaded());
    m.startDemo();
    for (int i = 0; i < 400; i++) m.step();
    EXPECT_NE(m.lastPicture(), nullptr);
    if (!m.lastPicture()) return {};
    return std::vector<uint16_t>(m.lastPicture(), m.lastPicture() + (size_t)kv::frameWidth * kv::frameHeight);
}

TEST_F(PictureReadback, TheWidePictureLooksLikeTheNarrowOne) {
    ASSERT_EQ(kv::frameWidth, kv::frameMaxWidth);
    const std::vector<uint16_t> pictures[] = {EveryColour(), DemoPicture()};
    struct Case {
        const char* name;
        int filter, scaling, x0, y0, w, h;
        bool linear;  // whether texels are blended on the way to the screen
    } cases[] = {
        // The game at 960 x 640 with hq2x: 576 x 512 texels linearly to 720 x 640 pixels.
        {"hq2x, sharp at 1.25", 3, kv::scalingSharp, 120, 0, 720, 640, true},
        // Whole texels: every pixel one texel's colour, so the widening alone is compared.
        {"as is, nearest at 2", 1, kv::scalingNearest, 30, 20, 576, 512, false},
        {"as is, smooth at 2.5", 1, kv::scalingSmooth, 17, 9, 720, 640, true},
        // Sharp through the intermediate (three times, nearest) and then linearly by 1.04.
        {"as is, sharp at 3.125", 1, kv::scalingSharp, 30, 20, 900, 800, true},
    };
    for (size_t p = 0; p < 2; p++) {
        ASSERT_EQ(pictures[p].size(), (size_t)kv::frameMaxWidth * kv::frameHeight);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p ? "demo picture, " : "every colour, ") + c.name);
            const std::vector<unsigned char> wide = Show(pictures[p], true, c.filter, c.scaling, c.x0, c.y0, c.w, c.h);
            const std::vector<unsigned char> narrow =
                Show(pictures[p], false, c.filter, c.scaling, c.x0, c.y0, c.w, c.h);
            ASSERT_EQ(wide.size(), narrow.size());
            int worst = 0;
            size_t differing = 0, lit = 0;
            for (size_t i = 0; i < narrow.size(); i += 4) {
                int d = 0;
                for (int k = 0; k < 3; k++) d = std::max(d, std::abs(wide[i + k] - narrow[i + k]));
                worst = std::max(worst, d);
                differing += d != 0;
                lit += narrow[i] | narrow[i + 1] | narrow[i + 2] ? 1 : 0;
            }
            // The picture is there at all (not two black screens).
            EXPECT_GT(lit, (size_t)c.w * c.h / 2);
            EXPECT_LE(worst, c.linear ? 3 : 0);
            std::printf("%s, %s: %zu of %d pixels differ (at most %d)\n", p ? "demo" : "every colour", c.name,
                        differing, c.w * c.h, worst);
        }
    }
}

}  // namespace
