// The polygon path drawn by real OpenGL (Mesa under Xvfb) and read back, against the software
// picture of the same step of the same demo. They may differ only where the paths cannot be the
// same: shadows are black at half alpha rather than halved channels (an odd channel value then
// differs by one step of its own), and shadows and sprites go in by atlas, not in the core's order.
#include "game/core/Core.h"
#include "game/runtime/Manager.h"
#include "game/session/CoreSession.h"
#include "game/runtime/PolygonRenderer.h"
#include "tests/support/GLWindow.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const int kW = 576, kH = 512;  // the picture at twice its size
testgl::GLWindow s_gl;

// Runs the demo for `steps` steps in the given mode and returns the window's pixels (RGBA, bottom
// row first) and the core's last picture. With `scanlines` the picture is doubled by the filter
// (gfxfilter 2) and the scanlines are on.
void RunDemo(int mode, int steps, std::vector<unsigned char>& screen, std::vector<uint16_t>& picture,
             bool scanlines = false) {
    kv::setFrameMode(mode);
    kv::Manager m(nullptr, kv::screenDemo, (std::string(KORVANE_BIN_DIR) + "/res/").c_str());
    ASSERT_TRUE(m.isLoaded());
    m.applyOptions(scanlines, true, scanlines ? 2 : 1, false, false);
    m.startDemo();
    for (int i = 0; i < steps; i++) m.step();
    picture.assign(m.lastPicture(), m.lastPicture() + kv::frameMaxWidth * kv::frameHeight);
    s_gl.PrepareFrame();
    float u0, v0, u1, v1;
    m.pictureTextureRect(u0, v0, u1, v1);
    m.setTextureRect(u0, v0, u1, v1);
    m.setDestination(0, 0, kW, kH);
    m.draw();
    screen = s_gl.ReadBack();
    kv::setFrameMode(kv::frameWide);
}

int Widen(int v, int bits) {
    return bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4);
}

// Early in the demo (the first screen's background drawn by the core's start, before any step)
// and later on.
TEST(PolygonReadback, MatchesTheSoftwarePictureOfTheSameStep) {
    ASSERT_TRUE(s_gl.Open(kW, kH, "polygon"));

    for (const int steps : {10, 700}) {
        SCOPED_TRACE(std::to_string(steps) + " steps");
        std::vector<unsigned char> soft, poly;
        std::vector<uint16_t> softPicture, polyPicture;
        RunDemo(kv::frameWide, steps, soft, softPicture);
        RunDemo(kv::framePolygon, steps, poly, polyPicture);

        // The software path shows the core's picture exactly (nearest filtering, 2 x 2 blocks).
        // Agreement is counted over the whole view and over its lowest quarter.
        int softWrong = 0, same = 0, total = 0, sameLow = 0, totalLow = 0;
        for (int py = 0; py < 256; py++)
            for (int px = 0; px < 288; px++) {
                const size_t at = ((size_t)(kH - 1 - (2 * py + 1)) * kW + 2 * px + 1) * 4;
                const uint16_t c = softPicture[(size_t)py * 288 + px];
                const int want[3] = {Widen(c >> 11, 5), Widen((c >> 5) & 63, 6), Widen(c & 31, 5)};
                bool exact = true, near = true;
                for (int k = 0; k < 3; k++) {
                    exact = exact && std::abs(soft[at + k] - want[k]) <= 4;
                    near = near && std::abs(poly[at + k] - soft[at + k]) <= 24;
                }
                softWrong += !exact;
                same += near;
                total++;
                if (py >= 192) {
                    sameLow += near;
                    totalLow++;
                }
            }
        EXPECT_EQ(softWrong, 0);
        const double share = double(same) / total, low = double(sameLow) / totalLow;
        EXPECT_GT(share, 0.995) << "polygon and software pictures agree on " << share * 100 << " % of the pixels";
        EXPECT_GT(low, 0.995) << "and on " << low * 100 << " % of the lowest quarter";
        std::printf(
            "after %d steps the polygon picture agrees with the software picture on %.1f %% of the pixels, "
            "%.1f %% of the lowest quarter\n",
            steps, share * 100, low * 100);
    }

    s_gl.Close();
}

// Scanlines at twice the picture's size: the polygon path darkens the rows of its intermediate as
// the software filter darkens a doubled picture's (the first row of a line by 5/32, the second by
// 3/32), so the two agree row for row, and each row is its unlit pixel darkened by its own share.
TEST(PolygonReadback, ScanlinesDarkenTheSameRowsAsTheSoftwarePictures) {
    ASSERT_TRUE(s_gl.Open(kW, kH, "polygon scanlines"));
    std::vector<unsigned char> soft, poly, plain;
    std::vector<uint16_t> softPicture, polyPicture, plainPicture;
    RunDemo(kv::frameWide, 300, soft, softPicture, true);
    RunDemo(kv::framePolygon, 300, poly, polyPicture, true);
    RunDemo(kv::framePolygon, 300, plain, plainPicture, false);
    long same = 0, darker[2] = {0, 0}, lit[2] = {0, 0};
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const size_t at = ((size_t)(kH - 1 - y) * kW + x) * 4;
            bool near = true;
            // The software picture darkens its RGB565 channels and drops what falls below a step
            // of their depth; the blended rows keep 8 bits: one 5-bit step (8) apart at most.
            for (int k = 0; k < 3; k++) near = near && std::abs(poly[at + k] - soft[at + k]) <= 8;
            same += near;
            // Bright pixels only, where a darkening of 3/32 is several steps.
            if (plain[at + 1] >= 160) {
                lit[y % 2]++;
                const int want = plain[at + 1] * (y % 2 == 0 ? 27 : 29) / 32;
                darker[y % 2] += std::abs(poly[at + 1] - want) <= 2;
            }
        }
    const double share = double(same) / (kW * kH);
    std::printf("with scanlines the polygon picture agrees with the software one on %.2f %% of the pixels\n",
                share * 100);
    EXPECT_GE(share, 0.995);
    for (int row = 0; row < 2; row++) {
        ASSERT_GT(lit[row], 1000);
        EXPECT_GE(double(darker[row]) / lit[row], 0.99) << (row ? "second" : "first") << " row of each line";
    }
    s_gl.Close();
}

// The frame tour: the demo and a played game (moving, firing, losing its ships) in both paths, the
// polygon read-back compared with the software picture of the same step at every checkpoint,
// 3/255 per channel. Over the whole tour nearly every pixel must agree, and no single frame may
// lose a sprite (a sprite the polygon path leaves out costs a frame more than its edges do).
struct TourFrame {
    std::vector<uint16_t> picture;  // the core's own picture, the same in both paths
    std::vector<unsigned char> screen;
};

// Checkpoints at which the polygon path showed pictures the core made that step, by layer
// (flying objects: hit blinks, cloaked flyers; ships: flames, the dissolve, coloured glyphs).
int s_madeShown[2];

void RunTour(int mode, bool game, std::vector<TourFrame>& frames) {
    kv::setFrameMode(mode);
    {
        kv::Manager m(nullptr, kv::screenGame, (std::string(KORVANE_BIN_DIR) + "/res/").c_str());
        ASSERT_TRUE(m.isLoaded());
        m.applyOptions(false, true, 1, false, false);
        if (game)
            m.startGame(false);
        else
            m.startDemo();
        const int steps = 2600;
        for (int i = 1; i <= steps; i++) {
            if (game) {
                // A pilot that weaves and fires, and so gets hit now and then.
                m.input().setFireHeld(0, i % 40 < 30 ? i % 40 : 0);
                m.input().moveBy(0, (i / 60) % 2 ? 1.5f : -1.5f, (i / 90) % 2 ? 0.7f : -0.7f, true);
            }
            m.step();
            if (i % 37 != 5 || !m.lastPicture()) continue;
            TourFrame f;
            f.picture.assign(m.lastPicture(), m.lastPicture() + kv::frameMaxWidth * kv::frameHeight);
            s_gl.PrepareFrame();
            m.setDestination(0, 0, kW, kH);
            m.draw();
            f.screen = s_gl.ReadBack();
            const kv::PolygonRenderer* r = m.polygonRenderer();
            for (int layer = 0; layer < 2; layer++) {
                bool shown = false;
                for (int a = 0; r && r->atlas(a); a++)
                    shown = shown || (r->atlas(a)->group() == 5 + layer && r->atlas(a)->quadCount() > 0);
                s_madeShown[layer] += shown;
            }
            frames.push_back(std::move(f));
        }
    }
    kv::setFrameMode(kv::frameWide);
}

TEST(PolygonReadback, AgreesWithTheSoftwarePictureOverTheFrameTour) {
    ASSERT_TRUE(s_gl.Open(kW, kH, "polygon tour"));
    s_madeShown[0] = s_madeShown[1] = 0;
    long same = 0, total = 0;
    double worst = 1.0;
    int worstFrame = -1, frameIndex = 0;
    for (const bool game : {false, true}) {
        std::vector<TourFrame> soft, poly;
        RunTour(kv::frameWide, game, soft);
        RunTour(kv::framePolygon, game, poly);
        ASSERT_EQ(soft.size(), poly.size());
        for (size_t f = 0; f < soft.size(); f++, frameIndex++) {
            // A replay's last-picture check reads the core's picture: the polygon path paints it too.
            EXPECT_TRUE(soft[f].picture == poly[f].picture) << "tour frame " << frameIndex;
            long frameSame = 0;
            for (int py = 0; py < 256; py++)
                for (int px = 0; px < 288; px++) {
                    bool near = true;
                    for (int k = 0; k < 4; k++) {
                        const size_t at = ((size_t)(kH - 1 - (2 * py + k / 2)) * kW + 2 * px + k % 2) * 4;
                        for (int ch = 0; ch < 3; ch++)
                            near = near && std::abs(poly[f].screen[at + ch] - soft[f].screen[at + ch]) <= 3;
                    }
                    frameSame += near;
                }
            const double share = frameSame / (288.0 * 256.0);
            if (share < worst) worst = share, worstFrame = frameIndex;
            same += frameSame;
            total += 288 * 256;
        }
    }
    const double share = double(same) / total;
    std::printf("over %d tour frames the polygon picture agrees on %.2f %% of the pixels; worst frame %d: %.2f %%\n",
                frameIndex, share * 100, worstFrame, worst * 100);
    EXPECT_GE(share, 0.999);
    EXPECT_GE(worst, 0.995);
    EXPECT_GT(s_madeShown[0], 0);
    EXPECT_GT(s_madeShown[1], 0);
    s_gl.Close();
}

}  // namespace
