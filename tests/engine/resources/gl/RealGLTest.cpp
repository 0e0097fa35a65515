// Textures and text on a real OpenGL context (Mesa under Xvfb): a packaged image drawn as a
// textured quad and a line of text in the shipped font, read back, checked, and saved as a PNG
// screenshot in the build's bin/screenshots folder for a person to look at.

#include "engine/resources/Font.h"
#include "engine/resources/ImageDecode.h"
#include "engine/resources/Mipmap.h"
#include "engine/resources/Texture.h"
#include "engine/resources/VertexList.h"
#include "platform/RAL.h"
#include "tests/engine/resources/TestFiles.h"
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
const int kW = 480, kH = 200;
const char* const kPlay = "/usr/share/fonts/truetype/play/Play-Regular.ttf";

// The window, its context and the leak checker's pause while it is open: tests/support/GLWindow.h.
// The same texture and font code runs leak-checked in the recorder tests of this program.
testgl::GLWindow s_gl;

class RealGLResources : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(s_gl.Open(kW, kH, "resources"));
        EXPECT_EQ(testgl::GLWindow::Boxes(), 0) << "llvmpipe is usable: no message box";
    }

    static void TearDownTestSuite() { s_gl.Close(); }

    void SetUp() override {
        ASSERT_TRUE(RAL::HasContext());
        s_gl.PrepareFrame();
    }

    // The whole back buffer, top row first, RGBA.
    static std::vector<unsigned char> ReadBack() {
        std::vector<unsigned char> px((size_t)kW * kH * 4);
        std::vector<unsigned char> flipped(px.size());
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        for (int y = 0; y < kH; ++y)
            std::memcpy(&flipped[(size_t)y * kW * 4], &px[(size_t)(kH - 1 - y) * kW * 4], (size_t)kW * 4);
        return flipped;
    }

    static bool SavePNG(const std::string& path, const std::vector<unsigned char>& rgba) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = kW;
        img.height = kH;
        img.format = PNG_FORMAT_RGBA;
        return png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
    }
};
}  // namespace

TEST_F(RealGLResources, TexturedQuadAndTextReachTheScreen) {
    std::vector<unsigned char> png = testfiles::Read(testfiles::Data("images/rgb8.png"));  // 61 × 45
    ASSERT_FALSE(png.empty());
    std::vector<unsigned char> font = testfiles::Read(kPlay);
    ASSERT_FALSE(font.empty());

    // The image at 2× with nearest filtering, so every screen pixel maps to one image pixel.
    Texture2D* tex = new Texture2D(NameHash("rose"));
    tex->filter = RAL::Filter_Nearest;
    ASSERT_TRUE(tex->LoadFromMemory(png.data(), (unsigned)png.size(), 1));
    ASSERT_EQ(tex->Width(), 61);
    ASSERT_EQ(tex->Height(), 45);
    ASSERT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));

    Font* text = new Font(NameHash("play"));
    ResourceParameter size;
    size.Set(NameHash("size"), "32");
    text->SetParameters(&size, 1);
    ASSERT_TRUE(text->LoadFromMemory(font.data(), (unsigned)font.size()));

    RAL::ClearColor(0.05f, 0.05f, 0.2f, 1);
    RAL::Clear(RAL::Clear_All);
    const float qx = 20, qy = 20, qw = 122, qh = 90;
    VertexList_2D_Tex quad;
    ASSERT_TRUE(quad.Reserve(6));
    quad.AddVertex2D(qx, qy, 0, 0);
    quad.AddVertex2D(qx, qy + qh, 0, 1);
    quad.AddVertex2D(qx + qw, qy, 1, 0);
    quad.AddVertex2D(qx + qw, qy, 1, 0);
    quad.AddVertex2D(qx, qy + qh, 0, 1);
    quad.AddVertex2D(qx + qw, qy + qh, 1, 1);
    RAL::Color4f(1, 1, 1, 1);
    tex->Bind();
    quad.SetPointers();
    quad.Draw();

    // White text, blended over the background.
    RAL::BlendFunc(RAL::Blend_SrcAlpha, RAL::Blend_OneMinusSrcAlpha);
    RAL::Color4f(1, 1, 1, 1);
    text->origin[0] = 20;
    text->origin[1] = 130;
    const char* line = "Korvane \xE2\x80\x94 Play 0123 \xC3\xA9t\xC3\xA9";
    float widest = 0;
    const float height = text->DrawText(line, 0, false, &widest, 0);
    EXPECT_FLOAT_EQ(height, 32);
    EXPECT_GT(widest, 200);
    EXPECT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));

    std::vector<unsigned char> screen = ReadBack();
    mkdir(KORVANE_BIN_DIR "/screenshots", 0755);
    const std::string shot = std::string(KORVANE_BIN_DIR) + "/screenshots/resources_quad_text.png";
    EXPECT_TRUE(SavePNG(shot, screen)) << shot;

    // The quad shows the image: each image pixel covers a 2 × 2 block.
    unsigned char* img = nullptr;
    int iw = 0, ih = 0;
    ASSERT_EQ(DecodePNG(png.data(), (unsigned)png.size(), img, iw, ih), 0);
    int mismatches = 0;
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x) {
            const unsigned char* want = img + (y * iw + x) * 4;
            const unsigned char* got = &screen[((size_t)(qy + 2 * y + 1) * kW + (size_t)(qx + 2 * x + 1)) * 4];
            for (int k = 0; k < 3; ++k)
                if (std::abs((int)want[k] - (int)got[k]) > 2) {
                    ++mismatches;
                    break;
                }
        }
    std::free(img);
    EXPECT_EQ(mismatches, 0);

    // The text: bright pixels only in the line's band, spread over the measured width.
    int lit = 0, minX = kW, maxX = -1, outside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const unsigned char* p = &screen[((size_t)y * kW + x) * 4];
            const bool bright = p[0] > 200 && p[1] > 200 && p[2] > 200;
            if (!bright || (x >= qx && x < qx + qw && y >= qy && y < qy + qh)) continue;
            if (y < 125 || y >= 130 + 40) {
                ++outside;
                continue;
            }
            ++lit;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(lit, 300);
    EXPECT_LE(minX, 24);
    EXPECT_NEAR(maxX, 20 + widest, 6);
    // Between the words the background shows through.
    const unsigned char* gap = &screen[((size_t)150 * kW + 20 + (int)text->MeasureWord("Korvane", 0) + 3) * 4];
    EXPECT_LT(gap[0], 100);

    text->Release();
    tex->Release();
}

// The mipmap levels the fonts make themselves are the ones the driver would make with
// GL_GENERATE_MIPMAP: read back level by level from two textures, one filled each way. On
// Mesa's llvmpipe (where the game and these tests run) they are equal bit for bit; another
// driver may round its own levels differently, by at most one.
TEST_F(RealGLResources, MipmapLevelsMadeHereEqualTheDriversOwn) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const int tolerance = renderer && std::strstr(renderer, "llvmpipe") ? 0 : 1;
    struct Case {
        int bpp;
        int w, h;
    };
    for (const Case c : {Case{1, 256, 512}, Case{4, 128, 32}, Case{1, 4, 64}}) {
        const int bpp = c.bpp;
        const GLenum format = bpp == 1 ? GL_ALPHA : GL_RGBA;
        std::vector<unsigned char> px((size_t)c.w * c.h * bpp);
        unsigned int seed = (unsigned)(c.w * 7 + c.h);
        for (auto& b : px) {
            seed = seed * 1664525u + 1013904223u;
            b = (unsigned char)(seed >> 24);
        }
        unsigned int tex[2] = {0, 0};
        RAL::GenTextures(2, tex);
        RAL::BindTexture(tex[0]);
        RAL::SetTextureFilter(RAL::Filter_LinearMipmapNearest);
        ASSERT_TRUE(Mipmap_UploadLevels(bpp, c.w, c.h, px.data()));
        RAL::BindTexture(tex[1]);
        RAL::SetTextureFilter(RAL::Filter_LinearMipmapNearest);
        RAL::SetGenerateMipmap(true);
        RAL::TexImage2D(Mipmap_FormatFor(bpp), c.w, c.h, RAL::PixelType_UnsignedByte, px.data());
        RAL::SetGenerateMipmap(false);
        ASSERT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        int w = c.w, h = c.h, level = 0, differing = 0, worst = 0;
        for (;; ++level) {
            std::vector<unsigned char> ours((size_t)w * h * bpp), theirs(ours.size());
            RAL::BindTexture(tex[0]);
            glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, ours.data());
            RAL::BindTexture(tex[1]);
            glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, theirs.data());
            for (size_t i = 0; i < ours.size(); ++i) {
                differing += ours[i] != theirs[i];
                worst = std::max(worst, std::abs(ours[i] - theirs[i]));
            }
            if (w == 1 && h == 1) break;
            w = Mipmap_Half(w);
            h = Mipmap_Half(h);
        }
        EXPECT_LE(worst, tolerance) << c.w << "x" << c.h << ", " << bpp << " bytes a texel";
        if (tolerance == 0) {
            EXPECT_EQ(differing, 0);
        }
        EXPECT_GT(level, 4);
        RAL::DeleteTextures(2, tex);
    }
    RAL::BindTexture(0);
}
