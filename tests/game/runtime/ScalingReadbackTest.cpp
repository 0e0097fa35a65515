// The picture's scaling drawn by real OpenGL (Mesa under Xvfb) and read back. A checkerboard
// picture (white and red core pixels) makes every core column and line a run of one colour on
// screen, so the runs' widths are the widths the player sees: all equal in integer scaling, at
// most one pixel apart and none missing in sharp scaling, which fills the whole destination. The
// polygon path is held to the same: its background grid filled with one checkerboard tile shows
// the same picture through the quads.
#include "game/core/Core.h"
#include "game/runtime/Manager.h"
#include "game/runtime/PolygonRenderer.h"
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

enum Shade { Black, White, Red, Other };

// The colour class of a read-back pixel: a blend of white and red counts by its green half.
bool Pure(const unsigned char* p) {
    const bool white = p[0] > 247 && p[1] > 247 && p[2] > 247, red = p[0] > 247 && p[1] < 8 && p[2] < 8;
    return white || red;
}

Shade Classify(const unsigned char* p) {
    // The polygon path's atlases widen RGB565 without repeating the top bits (white's blue is
    // 248), so blue may trail green a little in a white.
    if (p[1] >= 128) return p[0] >= 128 && p[2] + 16 >= p[1] ? White : Other;
    if (p[0] >= 128) return Red;
    return p[0] < 32 && p[1] < 32 && p[2] < 32 ? Black : Other;
}

struct Span {
    Shade shade;
    int start, length;
};

std::vector<Span> Runs(const std::vector<Shade>& line) {
    std::vector<Span> runs;
    for (int i = 0; i < (int)line.size(); i++) {
        if (!runs.empty() && runs.back().shade == line[i])
            runs.back().length++;
        else
            runs.push_back({line[i], i, 1});
    }
    return runs;
}

class ScalingReadback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(s_gl.Open(kW, kH, "scaling"));
        ASSERT_TRUE(RAL::IsRenderTargetSupported()) << "Mesa draws into textures";
    }
    static void TearDownTestSuite() { s_gl.Close(); }

    // Draws the checkerboard with `filter` and `scaling` into the destination (window pixels,
    // top-left origin) and reads the window back (bottom row first). With `polygon` the picture is
    // the polygon path's background: every grid cell the same 16 x 16 checkerboard tile.
    // `sharpPasses` receives how often the intermediate texture was drawn.
    void Draw(int filter, int scaling, bool polygon, int x0, int y0, int w, int h, std::vector<unsigned char>& screen,
              long& sharpPasses) {
        kv::setFrameMode(polygon ? kv::framePolygon : kv::frameWide);
        kv::Manager m(nullptr, kv::screenDemo, (std::string(KORVANE_BIN_DIR) + "/res/").c_str());
        ASSERT_TRUE(m.isLoaded());
        m.applyOptions(false, false, filter, false, false);
        m.setScaling(scaling);
        std::vector<uint16_t> picture((size_t)kv::frameWidth * kv::frameHeight);
        for (int y = 0; y < kv::frameHeight; y++)
            for (int x = 0; x < kv::frameWidth; x++)
                picture[(size_t)y * kv::frameWidth + x] = (x + y) & 1 ? 0xF800 : 0xFFFF;
        static uint16_t tile[16 * 16];
        if (polygon) {
            kv::PolygonRenderer* p = m.polygonRenderer();
            ASSERT_NE(p, nullptr);
            p->resetAtlases();
            for (int i = 0; i < 16 * 16; i++) tile[i] = (i % 16 + i / 16) & 1 ? 0xF800 : 0xFFFF;
            p->startNewAtlasFor(0);
            ASSERT_TRUE(p->registerImage(tile, 16, 16, 0, 0, nullptr, false));
            // Line 15 of column 0 starts a grid row: 18 rows of 24 tiles.
            for (int row = 0; row < kv::PolygonRenderer::gridRows; row++)
                for (int c = 0; c < kv::PolygonRenderer::gridColumns; c++) p->drawTileRow(c, 15, tile);
            // The grid's columns 3 to 20 fill the visible window, its top row starts at its top.
            kv::world.cameraX = 304;
            kv::world.tileLine = 0;
            kv::world.demoPlaying = true;  // no opening curtain
        }
        kv::world.openingCountdown = 0;
        for (int pass = 0; pass < 2; pass++) {
            // The second picture goes up as the scaling decided at the first draw (doubled on the
            // CPU for sharp scaling at exactly twice the size), and that second drawing is read.
            if (polygon)
                kv::polygonMode = true;
            else
                m.showPicture(picture.data());
            DrawWhole(m, s_gl, x0, y0, w, h);
        }
        kv::polygonMode = false;
        kv::world.demoPlaying = false;
        kv::setFrameMode(kv::frameWide);
        sharpPasses = m.sharpPasses();
        screen = s_gl.ReadBack();
    }
};

struct Case {
    int filter, scaling, x0, y0, w, h;
    bool polygon;
};
// 720 x 640 is 2.5 times the picture, 900 x 800 3.125 times; the destinations start off the
// window's origin. With pixel doubling the uploaded picture is 576 x 512, magnified 1 or 1.5625.
const Case kCases[] = {
    {1, kv::scalingSharp, 17, 9, 720, 640, false},
    {1, kv::scalingSharp, 30, 20, 900, 800, false},
    {2, kv::scalingSharp, 17, 9, 720, 640, false},
    {2, kv::scalingSharp, 30, 20, 900, 800, false},
    {1, kv::scalingInteger, 17, 9, 720, 640, false},
    {1, kv::scalingInteger, 30, 20, 900, 800, false},
    {2, kv::scalingInteger, 17, 9, 720, 640, false},
    {2, kv::scalingInteger, 30, 20, 901, 800, false},
    // The polygon path: its quads magnified by the same rules (the filter plays no part).
    {1, kv::scalingSharp, 17, 9, 720, 640, true},
    {1, kv::scalingSharp, 30, 20, 900, 800, true},
    {1, kv::scalingInteger, 17, 9, 720, 640, true},
    {1, kv::scalingInteger, 30, 20, 901, 800, true},
};

TEST_F(ScalingReadback, ColumnAndLineWidths) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.polygon ? "polygon path" : "filter " + std::to_string(c.filter)) + " scaling " +
                     kv::scalingNames[c.scaling] + " " + std::to_string(c.w) + " x " + std::to_string(c.h));
        std::vector<unsigned char> screen;
        long sharpPasses = 0;
        Draw(c.filter, c.scaling, c.polygon, c.x0, c.y0, c.w, c.h, screen, sharpPasses);
        // The polygon path's quads go into the intermediate on every draw at a whole factor of 2
        // or more (nearest sampling straight to the screen would pass the width checks too).
        if (c.polygon && c.scaling == kv::scalingSharp) {
            EXPECT_EQ(sharpPasses, 2);
        }
        // One row and one column through the middle of the destination, from its left and top.
        const int midY = c.y0 + c.h / 2, midX = c.x0 + c.w / 2;
        std::vector<Shade> row, column;
        for (int x = c.x0; x < c.x0 + c.w; x++)
            row.push_back(Classify(&screen[((size_t)(kH - 1 - midY) * kW + x) * 4]));
        // Sharp scaling blends only where two columns meet, over less than two pixels (the
        // linear step magnifies by less than two), so each core column keeps pixels of exactly
        // its colour; smooth scaling at 2.5 times blends nearly every pixel. Rows where two core
        // lines meet blend vertically, so the cleanest of a few rows counts.
        bool crisp = false;
        for (int y = midY; y < midY + 8 && !crisp; y++) {
            int pureRuns = 0, softStreak = 0, longestSoft = 0;
            Shade lastPure = Black;  // the colour of the pure run the scan is in (Black: none)
            for (int x = c.x0; x < c.x0 + c.w; x++) {
                const unsigned char* p = &screen[((size_t)(kH - 1 - y) * kW + x) * 4];
                if (Classify(p) == Black) continue;  // integer scaling's border
                const bool pure = Pure(p);
                pureRuns += pure && Classify(p) != lastPure;
                lastPure = pure ? Classify(p) : Black;
                softStreak = pure ? 0 : softStreak + 1;
                longestSoft = std::max(longestSoft, softStreak);
            }
            crisp = pureRuns == kv::frameWidth && longestSoft <= (c.scaling == kv::scalingSharp ? 2 : 0);
        }
        EXPECT_TRUE(crisp) << "every core column shows its own colour, blends at most two pixels wide";
        for (int y = c.y0; y < c.y0 + c.h; y++)
            column.push_back(Classify(&screen[((size_t)(kH - 1 - y) * kW + midX) * 4]));
        // Outside the destination nothing is drawn.
        EXPECT_EQ(Classify(&screen[((size_t)(kH - 1 - midY) * kW + c.x0 - 1) * 4]), Black);
        EXPECT_EQ(Classify(&screen[((size_t)(kH - 1 - midY) * kW + c.x0 + c.w) * 4]), Black);

        struct Axis {
            const std::vector<Shade>* line;
            int count, size;
        } axes[] = {{&row, kv::frameWidth, c.w}, {&column, kv::frameHeight, c.h}};
        for (const Axis& a : axes) {
            std::vector<Span> runs = Runs(*a.line);
            ASSERT_FALSE(runs.empty());
            int borderBefore = 0, borderAfter = 0;
            if (runs.front().shade == Black) {
                borderBefore = runs.front().length;
                runs.erase(runs.begin());
            }
            if (!runs.empty() && runs.back().shade == Black) {
                borderAfter = runs.back().length;
                runs.pop_back();
            }
            ASSERT_EQ((int)runs.size(), a.count) << "every core column and line shows";
            int low = a.size, high = 0;
            for (const Span& r : runs) {
                EXPECT_NE(r.shade, Black);
                EXPECT_NE(r.shade, Other);
                low = std::min(low, r.length);
                high = std::max(high, r.length);
            }
            if (c.scaling == kv::scalingSharp) {
                EXPECT_EQ(borderBefore + borderAfter, 0) << "sharp fills the destination";
                EXPECT_LE(high - low, 1);
            } else {
                EXPECT_EQ(low, high) << "integer: every column and line equally wide";
                EXPECT_EQ(high * a.count + borderBefore + borderAfter, a.size);
                EXPECT_LE(std::abs(borderBefore - borderAfter), 1) << "centred";
                // The largest whole factor: one more would not fit.
                const int texels = c.filter >= 2 ? 2 : 1;
                EXPECT_EQ(high % texels, 0);
                EXPECT_GT((high / texels + 1) * texels * a.count, a.size);
            }
        }
    }
}

}  // namespace
