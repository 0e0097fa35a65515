// The glyph atlas built from the font the game ships (Play, from the fonts-play package).

#include "engine/resources/FontAtlas.h"
#include "TestFiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
const char* const kPlay = "/usr/share/fonts/truetype/play/Play-Regular.ttf";

class FontAtlasTest : public testing::Test {
protected:
    void SetUp() override {
        // FreeType must start before the face can be opened. A nonzero return is a FreeType error,
        // so each later step stops the test right away.
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        bytes = testfiles::Read(kPlay);
        ASSERT_FALSE(bytes.empty()) << "fonts-play is not installed";
        // FT_New_Memory_Face reads straight from `bytes` and does not copy it, so `bytes` must
        // outlive `face` until FT_Done_Face in TearDown.
        ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), (FT_Long)bytes.size(), 0, &face), 0);
    }
    void TearDown() override {
        // Tests that build more than once free and reset `image` between builds, so this releases
        // only the last atlas.
        std::free(image.pixels);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    // Maps a character to its cell: glyphs[0] is the space, 32, so c must be 32 or above.
    const Glyph_TextGL& G(char c) const { return glyphs[c - 32]; }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<unsigned char> bytes;
    Glyph_TextGL glyphs[FontAtlas_Glyphs];
    FontAtlasImage image;
};

// The atlas is the smallest power of two taller than its lowest glyph (one free row below it).
void ExpectTightHeight(const Glyph_TextGL* glyphs, const FontAtlasImage& image) {
    int bottom = 0;
    for (int i = 0; i < FontAtlas_Glyphs; ++i)
        bottom = std::max(bottom, (int)(glyphs[i].v1 * (float)image.height + 0.5f));
    EXPECT_LT(bottom, image.height);
    EXPECT_GE(bottom, image.height / 2) << "a power of two half as tall would hold the glyphs";
}

bool Overlap(const Glyph_TextGL& a, const Glyph_TextGL& b) {
    // The comparisons are strict, so two cells that only share an edge (a.u1 == b.u0) do not count
    // as overlapping.
    return a.u0 < b.u1 && b.u0 < a.u1 && a.v0 < b.v1 && b.v0 < a.v1;
}
}  // namespace

TEST_F(FontAtlasTest, Size18RastersAt27PixelsIntoA256WideCoverageAtlas) {
    FontStyle style;
    style.size = 18;
    ASSERT_TRUE(FontAtlas_Build(face, style, glyphs, image));
    // 27 pixels per em is 18 × 1.5, the default raster scale.
    EXPECT_EQ(face->size->metrics.x_ppem, 27);
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.bytesPerTexel, 1);
    EXPECT_EQ(image.height, 256);
    ExpectTightHeight(glyphs, image);
    // Every printable character of Play has a glyph; cells never overlap and stay inside.
    for (int c = 33; c < 127; ++c) {
        SCOPED_TRACE(c);
        const Glyph_TextGL& g = glyphs[c - 32];
        EXPECT_EQ(g.code, c);
        EXPECT_NE(g.index, 0);
        EXPECT_GT(g.advance, 0.0f);
        EXPECT_GE(g.u0, 0.0f);
        EXPECT_LE(g.u1, 1.0f);
        EXPECT_LE(g.v1, 1.0f);
        // Only d > c is compared, so each pair of characters is tested once.
        for (int d = c + 1; d < 127; ++d) EXPECT_FALSE(Overlap(g, glyphs[d - 32])) << "with " << d;
    }
}

// At every raster scale a cell holds FreeType's own render at that pixel size, and the metrics are
// its pixels divided by the scale: the same text units.
TEST_F(FontAtlasTest, CellsHoldExactlyWhatFreeTypeRendersAtTheRasterScale) {
    for (float scale : {FontAtlas_DefaultRaster, 1.0f, 2.25f}) {
        SCOPED_TRACE(scale);
        FontStyle style;
        style.size = 24;
        // Freeing and resetting `image` before each build keeps earlier atlases from being left
        // unfreed.
        std::free(image.pixels);
        image = FontAtlasImage();
        ASSERT_TRUE(FontAtlas_Build(face, style, glyphs, image, scale));
        // The pixel size is truncated: 24 × 2.25 = 54 exactly, and 24 × 1.5 = 36.
        EXPECT_EQ(face->size->metrics.y_ppem, (int)(24 * scale));
        for (char c : {'A', 'g', 'W', '@', '|'}) {
            SCOPED_TRACE(c);
            // An independent render of the same character at the same pixel size.
            ASSERT_EQ(FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER), 0);
            const FT_Bitmap& bm = face->glyph->bitmap;
            const Glyph_TextGL& g = G(c);
            const int x0 = (int)(g.u0 * image.width + 0.5f), y0 = (int)(g.v0 * image.height + 0.5f);
            EXPECT_EQ((int)((g.u1 - g.u0) * image.width + 0.5f), (int)bm.width);
            EXPECT_EQ((int)((g.v1 - g.v0) * image.height + 0.5f), (int)bm.rows);
            long inked = 0;
            for (unsigned int r = 0; r < bm.rows; ++r)
                for (unsigned int k = 0; k < bm.width; ++k) {
                    // FreeType rows are `pitch` bytes apart, which may be more than the width, so
                    // pitch is the row stride here.
                    const unsigned char want = bm.buffer[r * bm.pitch + k];
                    ASSERT_EQ(image.pixels[(y0 + r) * image.width + x0 + k], want) << r << "," << k;
                    inked += want;
                }
            EXPECT_GT(inked, 0);
            // advance.x is 26.6 fixed point. An advance of 1152 is 18 pixels, and at scale 2.25
            // that is 8 text units.
            EXPECT_NEAR(g.advance, face->glyph->advance.x / 64.0f / scale, 1e-4);
            EXPECT_NEAR(g.left, face->glyph->bitmap_left / scale, 1e-4);
            // The baseline two thirds of (size − 1) down, on a whole pixel of the raster.
            EXPECT_NEAR(g.top, (std::round((24 - 1) * (2.0f / 3.0f) * scale) - face->glyph->bitmap_top) / scale, 1e-4);
            EXPECT_NEAR(g.width, bm.width / scale, 1e-4);
        }
        // A blank has no ink but a real advance.
        EXPECT_EQ(G(' ').width, 0.0f);
        EXPECT_GT(G(' ').advance, 2.0f);
    }
}

TEST_F(FontAtlasTest, AtlasSizeLimits) {
    FontStyle huge;
    huge.size = 220;  // 10 × 220 = 2200 → 4096 wide: refused
    EXPECT_FALSE(FontAtlas_Build(face, huge, glyphs, image));
    EXPECT_EQ(image.pixels, nullptr);

    FontStyle big;
    big.size = 200;  // 10 × 200 = 2000 → the widest atlas allowed, 2048
    ASSERT_TRUE(FontAtlas_Build(face, big, glyphs, image));
    EXPECT_EQ(image.width, 2048);
    ExpectTightHeight(glyphs, image);
    for (int c = 33; c < 127; ++c) EXPECT_LE(glyphs[c - 32].v1, 1.0f);
    // A value that is already a power of two is returned as it is.
    EXPECT_EQ(FontAtlas_NextPowerOfTwo(180), 256);
    EXPECT_EQ(FontAtlas_NextPowerOfTwo(256), 256);
    EXPECT_EQ(FontAtlas_NextPowerOfTwo(2200), 4096);
}

TEST(FontColor, TextFormKeepsMissingFieldsAt255) {
    unsigned char c[4];
    ParseFontColor("#ff0000", c);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 255);
    // Each call overwrites all four bytes, so the 255s after "red" cannot be left over from this
    // 0x10..0x40 result.
    ParseFontColor("#10203040", c);
    EXPECT_EQ(c[0], 0x10);
    EXPECT_EQ(c[1], 0x20);
    EXPECT_EQ(c[2], 0x30);
    EXPECT_EQ(c[3], 0x40);
    ParseFontColor("red", c);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[3], 255);
}

TEST_F(FontAtlasTest, BakedColoursRunFromTopToBottomOfEachGlyph) {
    FontStyle style;
    style.size = 30;
    ParseFontColor("#ff0000ff", style.color);
    ParseFontColor("#0000ffff", style.endColor);
    // The style counts as baked because endColor differs from color, which is why the atlas below
    // has four bytes a texel.
    ASSERT_TRUE(style.Baked());
    ASSERT_TRUE(FontAtlas_Build(face, style, glyphs, image));
    ASSERT_EQ(image.bytesPerTexel, 4);
    const Glyph_TextGL& g = G('I');  // a straight stem: ink on the first and the last row
    const int x0 = (int)(g.u0 * image.width + 0.5f), y0 = (int)(g.v0 * image.height + 0.5f);
    const int w = (int)((g.u1 - g.u0) * image.width + 0.5f), h = (int)((g.v1 - g.v0) * image.height + 0.5f);
    ASSERT_GT(h, 2);
    // Each texel is four bytes, RGBA. The size_t cast keeps the offset from overflowing int in a
    // large atlas.
    auto px = [&](int x, int y) { return image.pixels + ((size_t)(y0 + y) * image.width + x0 + x) * 4; };
    bool top = false, bottom = false;
    for (int x = 0; x < w; ++x) {
        // Fresh pixels take the row colour whatever their coverage.
        if (px(x, 0)[3]) {
            top = true;
            EXPECT_EQ(px(x, 0)[0], 255);
            EXPECT_EQ(px(x, 0)[2], 0);
        }
        if (px(x, h - 1)[3]) {
            bottom = true;
            EXPECT_EQ(px(x, h - 1)[0], 0);
            EXPECT_EQ(px(x, h - 1)[2], 255);
        }
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
    // Row r is colour + (end − colour) × r/(h − 1), truncated.
    const int r = h / 2;
    for (int x = 0; x < w; ++x)
        if (px(x, r)[3]) {
            // With h = 30 and r = 15, the factor is 15/29. Red is (int)(255 − 131.9) = 123 and
            // blue is (int)131.9 = 131.
            EXPECT_EQ(px(x, r)[0], (int)(255 + (0 - 255) * ((float)r / (h - 1))));
            EXPECT_EQ(px(x, r)[2], (int)(0 + 255 * ((float)r / (h - 1))));
        }
}

TEST_F(FontAtlasTest, PremultiplyWithoutColourBakesOpaqueWhite) {
    FontStyle style;
    style.size = 18;
    style.premultiply = true;
    ASSERT_TRUE(FontAtlas_Build(face, style, glyphs, image));
    EXPECT_EQ(image.bytesPerTexel, 4);
    // Build writes the chosen colour back into `style`, so the caller sees the opaque white it
    // used.
    EXPECT_EQ(style.color[0], 255);
    EXPECT_EQ(style.color[3], 255);
    long white = 0;
    for (int i = 0; i < image.width * image.height; ++i)
        if (image.pixels[i * 4 + 3] == 255) {
            EXPECT_EQ(image.pixels[i * 4], 255);
            ++white;
        }
    EXPECT_GT(white, 100);
}

TEST_F(FontAtlasTest, ShadowGrowsTheCellAndSitsTwoPixelsDownRight) {
    FontStyle plain;
    plain.size = 24;
    ParseFontColor("#ffffff", plain.color);
    ASSERT_TRUE(FontAtlas_Build(face, plain, glyphs, image));
    // Copied by value, because the second build overwrites `glyphs`.
    const Glyph_TextGL noShadow = G('L');
    std::free(image.pixels);
    image = FontAtlasImage();

    FontStyle shadowed = plain;
    ParseFontColor("#400000ff", shadowed.shadow);
    ASSERT_TRUE(FontAtlas_Build(face, shadowed, glyphs, image));
    ASSERT_EQ(image.bytesPerTexel, 4);
    const Glyph_TextGL& g = G('L');
    // The shadow adds 2 raster pixels on each axis. At the default scale of 1.5 that is 2 / 1.5 =
    // 4/3 text units.
    EXPECT_FLOAT_EQ(g.width, noShadow.width + 2 * (2.0f / 3.0f));
    EXPECT_FLOAT_EQ(g.height, noShadow.height + 2 * (2.0f / 3.0f));
    // The bottom-right corner of the cell holds only shadow: its colour with alpha.
    const int x1 = (int)(g.u1 * image.width + 0.5f) - 1, y1 = (int)(g.v1 * image.height + 0.5f) - 1;
    bool shadowSeen = false;
    // Scans the last four texels of the cell's bottom row, where the glyph itself leaves no ink.
    for (int x = x1 - 3; x <= x1; ++x) {
        const unsigned char* p = image.pixels + ((size_t)y1 * image.width + x) * 4;
        if (p[3]) {
            shadowSeen = true;
            // The shadow colour's red byte and zero green show up here, with no glyph colour mixed
            // in.
            EXPECT_EQ(p[0], 0x40);
            EXPECT_EQ(p[1], 0);
        }
    }
    EXPECT_TRUE(shadowSeen);
}
