// Layouts drawn on a real OpenGL context (Mesa under Xvfb) and read back: a tinted quad, a crop,
// a clip rectangle, a radial sweep, a rotated item and text alignments. The picture is also saved
// as bin/screenshots/layout_readback.png for a person to look at.
#include "engine/core/NameHash.h"
#include "engine/layout/Layout.h"
#include "engine/resources/Font.h"
#include "engine/resources/Resources.h"
#include "platform/RAL.h"
#include "tests/support/GLWindow.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
const int kW = 480, kH = 320;
const char* const kPlay = "/usr/share/fonts/truetype/play/Play-Regular.ttf";

testgl::GLWindow s_gl;

struct Pixel {
    int r, g, b;
};

class LayoutRealGL : public testing::Test {
protected:
    std::vector<unsigned char> pixels;

    static void SetUpTestSuite() {
        ASSERT_TRUE(s_gl.Open(kW, kH, "layout"));
        EXPECT_EQ(testgl::GLWindow::Boxes(), 0) << "llvmpipe is usable: no message box";
        const std::string data = std::string(KORVANE_TEST_DATA) + "/layout/";
        Resources::Get().Add("quads", (data + "quads.png").c_str(), Resource_Texture2D);
        Resources::Get().Add("white", (data + "white.png").c_str(), Resource_Texture2D);
        Resources::Get().Add("play", kPlay, Resource_Font);
        if (Resource* font = Resources::Get().Find(NameHash("play"))) font->SetParameter(NameHash("size"), "24");
        for (const char* name : {"quads", "white"})
            if (Resource* r = Resources::Get().Find(NameHash(name))) r->SetParameter(NameHash("filter"), "nearest");
    }

    static void TearDownTestSuite() {
        Resources::Get().Clear();
        s_gl.Close();
    }

    void SetUp() override {
        ASSERT_TRUE(RAL::HasContext());
        s_gl.PrepareFrame();
    }

    void Show(const char* xml) {
        Layout L(nullptr, nullptr, nullptr);
        L.LoadFromText(xml);
        L.GotoAnimation("main");
        L.Update(0.0f, nullptr);
        ASSERT_TRUE(L.Draw());
        pixels = s_gl.ReadBack();
        ASSERT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));
    }
    // Layout coordinates equal window pixels here (area 480 x 320, top-left origin).
    Pixel At(int x, int y) const {
        const unsigned char* p = &pixels[((size_t)(kH - 1 - y) * kW + x) * 4];
        return Pixel{p[0], p[1], p[2]};
    }
    bool Lit(int x, int y) const {
        Pixel p = At(x, y);
        return p.r + p.g + p.b > 96;
    }
    void Save(const char* name) const {
        std::vector<unsigned char> flipped(pixels.size());
        for (int y = 0; y < kH; ++y)
            std::memcpy(&flipped[(size_t)y * kW * 4], &pixels[(size_t)(kH - 1 - y) * kW * 4], (size_t)kW * 4);
        mkdir((std::string(KORVANE_BIN_DIR) + "/screenshots").c_str(), 0755);
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = kW;
        img.height = kH;
        img.format = PNG_FORMAT_RGBA;
        png_image_write_to_file(&img, (std::string(KORVANE_BIN_DIR) + "/screenshots/" + name).c_str(), 0,
                                flipped.data(), 0, nullptr);
    }
};

#define EXPECT_RGB(p, R, G, B)  \
    do {                        \
        Pixel q = (p);          \
        EXPECT_NEAR(q.r, R, 3); \
        EXPECT_NEAR(q.g, G, 3); \
        EXPECT_NEAR(q.b, B, 3); \
    } while (0)
}  // namespace

TEST_F(LayoutRealGL, QuadCropClipSweepAndRotation) {
    Show(R"(<layout>
      <item id="quad"><image value="white"/><position value="10,10"/><size value="20,20"/><color value="#ff0000ff"/><alpha value="0.5"/></item>
      <item id="crop"><image value="quads"/><position value="60,10"/><crop value="16,0,32,16"/><scale value="2"/><alpha value="1"/></item>
      <item id="clip"><image value="white"/><position value="120,10"/><size value="40,40"/><clip value="120,10,20,40"/><alpha value="1"/></item>
      <item id="sweep"><image value="quads"/><position value="200,10"/><size value="40,40"/><sweep value="90"/><alpha value="1"/></item>
      <item id="rot"><image value="white"/><position value="100,150"/><size value="40,10"/><pivot value="20,5"/><rotation value="90"/><alpha value="1"/></item>
      <item id="uv"><image value="quads"/><position value="300,10"/><size value="32,32"/><uv value="0,0.5,0.5,1"/><alpha value="1"/></item>
      <animation><item value="quad"/><item value="crop"/><item value="clip"/><item value="sweep"/><item value="rot"/><item value="uv"/></animation>
    </layout>)");
    Save("layout_readback.png");
    EXPECT_RGB(At(20, 20), 128, 0, 0);  // red at half alpha over black
    EXPECT_RGB(At(5, 5), 0, 0, 0);
    // Crop: only the green quadrant (16..32, 0..16), at scale 2, where it lies in the whole image.
    EXPECT_RGB(At(60 + 32 + 4, 10 + 4), 0, 255, 0);
    EXPECT_RGB(At(60 + 32 + 24, 10 + 28), 0, 255, 0);
    EXPECT_RGB(At(60 + 28, 10 + 4), 0, 0, 0);
    EXPECT_RGB(At(60 + 4, 10 + 4), 0, 0, 0);
    // Clip: the left half only.
    EXPECT_RGB(At(125, 30), 255, 255, 255);
    EXPECT_RGB(At(150, 30), 0, 0, 0);
    // Sweep of 90 degrees from the top: the top-right quarter (green in this image).
    EXPECT_RGB(At(230, 20), 0, 255, 0);
    EXPECT_RGB(At(210, 20), 0, 0, 0);
    EXPECT_RGB(At(230, 40), 0, 0, 0);
    // Rotated by 90 degrees about its centre: a vertical bar.
    EXPECT_RGB(At(100, 134), 255, 255, 255);
    EXPECT_RGB(At(84, 150), 0, 0, 0);
    // A texture rectangle: the bottom-left quadrant (blue) stretched over the whole item.
    EXPECT_RGB(At(302, 12), 0, 0, 255);
    EXPECT_RGB(At(329, 39), 0, 0, 255);
}

TEST_F(LayoutRealGL, TextAlignmentsPlaceTheTextAroundThePosition) {
    Show(R"(<layout>
      <item id="l"><font value="play"/><text value="WWWW"/><position value="240,40"/><alpha value="1"/></item>
      <item id="r"><font value="play"/><text value="WWWW"/><position value="240,120"/><textalign value="right"/><alpha value="1"/></item>
      <item id="c"><font value="play"/><text value="WWWW"/><position value="240,200"/><textalign value="center"/>
        <textvalign value="bottom"/><alpha value="1"/></item>
      <animation><item value="l"/><item value="r"/><item value="c"/></animation></layout>)");
    Save("layout_text.png");
    auto Span = [&](int y0, int y1, int& first, int& last) {
        first = kW;
        last = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kW; ++x)
                if (Lit(x, y)) {
                    if (x < first) first = x;
                    if (x > last) last = x;
                }
    };
    int f, l;
    Span(40, 70, f, l);
    EXPECT_GE(f, 239);
    EXPECT_GT(l, 270);
    Span(120, 150, f, l);
    EXPECT_LE(l, 241);
    EXPECT_LT(f, 210);
    // Centred and bottom-aligned: the text sits above y 200, spread on both sides of x 240.
    Span(170, 200, f, l);
    EXPECT_LT(f, 225);
    EXPECT_GT(l, 255);
    EXPECT_NEAR((f + l) / 2.0, 240.0, 4.0);
    int below0, below1;
    Span(202, 230, below0, below1);
    EXPECT_EQ(below1, -1) << "nothing drawn below the bottom-aligned text";
}

TEST_F(LayoutRealGL, KeepEndShowsTheEndOfALongTextWhereOtherTextsWrap) {
    Show(R"(<layout>
      <item id="k"><font value="play"/><text value="WWWWWWWWWW"/><position value="200,40"/><size value="60,30"/>
        <textalign value="keepend"/><alpha value="1"/></item>
      <item id="w"><font value="play"/><text value="WWW WWW WWW WWW"/><position value="200,120"/><size value="60,30"/><alpha value="1"/></item>
      <animation><item value="k"/><item value="w"/></animation></layout>)");
    Save("layout_keepend.png");
    int first = kW, last = -1;
    for (int y = 40; y < 70; ++y)
        for (int x = 0; x < kW; ++x)
            if (Lit(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    EXPECT_LE(last, 262) << "the end of the text stays at the right edge of the field";
    EXPECT_GT(last, 250);
    EXPECT_LT(first, 150) << "the start moves out to the left instead of wrapping";
    // Without keepend a text of words wraps inside the 60-wide box onto several lines.
    int lines = 0;
    bool inLine = false;
    for (int y = 115; y < 300; ++y) {
        bool lit = false;
        for (int x = 195; x < 270 && !lit; ++x) lit = Lit(x, y);
        if (lit && !inLine) ++lines;
        inLine = lit;
    }
    EXPECT_GE(lines, 3);
}

// Text is rasterised for the screen pixels a layout unit covers where it is drawn, so its glyphs
// meet the pixel grid texel for texel: here one pixel a unit. The same text from an atlas made
// for a finer scale (kept, as a finer one is, within one viewport) is sampled down and comes out
// softer: fewer of its pixels reach full white.
TEST_F(LayoutRealGL, TextIsRasterisedForThePixelsAUnitCovers) {
    const char* xml = R"(<layout>
      <item id="t"><font value="play"/><text value="Illuminated lilies still fill it"/><position value="20,40"/>
        <alpha value="1"/></item>
      <animation><item value="t"/></animation></layout>)";
    Font* font = Resources::Get().GetFont(NameHash("play"));
    ASSERT_NE(font, nullptr);
    auto fullWhite = [&] {
        int n = 0;
        for (int y = 30; y < 80; ++y)
            for (int x = 0; x < kW; ++x) n += At(x, y).r >= 250;
        return n;
    };
    Show(xml);
    EXPECT_EQ(font->RasterScale(), 1.0f);
    const int sharp = fullWhite();
    Save("text_sharp.png");
    font->MatchScale(1.5f, kW, kH);
    ASSERT_EQ(font->RasterScale(), 1.5f);
    s_gl.PrepareFrame();
    Show(xml);
    EXPECT_EQ(font->RasterScale(), 1.5f) << "a coarser layout in the same viewport keeps the finer atlas";
    const int soft = fullWhite();
    Save("text_soft.png");
    EXPECT_GT(sharp, soft + soft / 2) << "sharp " << sharp << ", from the finer atlas " << soft;
    // A viewport of another size takes the layout's own scale again.
    font->MatchScale(1.0f, kW + 1, kH);
    EXPECT_EQ(font->RasterScale(), 1.0f);
}

// The bound on what one layout file may make, from both sides: a page of exactly that many objects
// (9,600 image items tiling the window, each in the animation, and spare items) is drawn whole,
// the last item included; one object more and the page is refused with a message naming the
// bound, instead of a page cut short or a black screen without a word.
TEST_F(LayoutRealGL, APageAtTheObjectBoundDrawsWholeAndOnePastItIsRefusedWithAMessage) {
    const int tiles = (kW / 4) * (kH / 4);
    auto page = [&](int objects) {
        std::string items, animation;
        for (int i = 0; i < tiles; ++i) {
            items += "<item id='t" + std::to_string(i) + "'><image value='white'/><position value='" +
                     std::to_string(i % (kW / 4) * 4) + "," + std::to_string(i / (kW / 4) * 4) +
                     "'/><size value='4,4'/><color value='#ff0000ff'/><alpha value='1'/></item>";
            animation += "<item value='t" + std::to_string(i) + "'/>";
        }
        for (int i = 2 * tiles + 1; i < objects; ++i) items += "<item id='s" + std::to_string(i) + "'/>";
        return "<layout>" + items + "<animation>" + animation + "</animation></layout>";
    };
    for (int objects : {int(Layout::MaxObjects), int(Layout::MaxObjects) + 1}) {
        const bool fits = objects <= int(Layout::MaxObjects);
        s_gl.PrepareFrame();
        Layout L(nullptr, nullptr, nullptr);
        testing::internal::CaptureStderr();
        const bool loaded = L.LoadFromText(page(objects).c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, fits) << objects;
        L.GotoAnimation("main");
        L.Update(0.0f, nullptr);
        L.Draw();
        pixels = s_gl.ReadBack();
        ASSERT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));
        if (fits) {
            EXPECT_TRUE(said.empty()) << said;
            int red = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) red += At(x, y).r > 250 && At(x, y).g < 5;
            EXPECT_EQ(red, kW * kH) << "every item drawn";
        } else {
            EXPECT_EQ(L.ItemCount(), 0u);
            EXPECT_NE(said.find("is not shown"), std::string::npos) << said;
            EXPECT_NE(said.find(std::to_string(int(Layout::MaxObjects))), std::string::npos) << said;
        }
    }
}
