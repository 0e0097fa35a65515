// Fonts with the font the game ships (Play), laid out and drawn through the render layer's
// recorder: atlas upload, parameters, wrapping, fixed widths, line feeds, non-ASCII glyphs and
// batching. Kerning is checked with DejaVu Sans (read by FreeType) and with Play (whose Apple-form
// table our own reader handles).

#include "engine/resources/Font.h"
#include "engine/resources/Mipmap.h"
#include "TestFiles.h"
#include "tests/platform/GLRecorder.h"
#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <string>
#include <vector>

namespace {
const char* const kPlay = "/usr/share/fonts/truetype/play/Play-Regular.ttf";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

ResourceParameter Param(const char* key, const char* value) {
    ResourceParameter p;
    p.Set(NameHash(key), value);
    return p;
}

class FontTest : public testing::Test {
protected:
    void SetUp() override {
        Font::ClearRasterHint();
        RAL::ResetModule();
        RAL::InitState();
        play = testfiles::Read(kPlay);
        ASSERT_FALSE(play.empty()) << "fonts-play is not installed";
    }
    void TearDown() override {
        Font::ClearRasterHint();
        RAL::ResetModule();
    }

    Font* Load(std::vector<ResourceParameter> params, const std::vector<unsigned char>& file) {
        Font* f = new Font(NameHash("test"));
        f->SetParameters(params.data(), (int)params.size());
        if (!f->LoadFromMemory(file.data(), (unsigned)file.size())) {
            f->Release();
            return nullptr;
        }
        return f;
    }

    // Keeps the vertices (x, y, u, v each) of the latest draw in `out`.
    void KeepLastDrawnVertices(std::vector<float>& out) {
        gl.hook = [this, &out](const GLCall& c) {
            if (c.name != "glDrawArrays") return;
            const GLCall* vp = gl.Last("glVertexPointer");
            if (vp && vp->pointer) {
                const float* p = static_cast<const float*>(vp->pointer);
                out.assign(p, p + 4 * (int)c.args[2]);
            }
        };
    }

    GLRecorder gl;
    std::vector<unsigned char> play;
};

std::vector<int> DrawCounts(const GLRecorder& gl) {
    std::vector<int> counts;
    for (const GLCall& c : gl.calls)
        if (c.name == "glDrawArrays") counts.push_back((int)c.args[2]);
    return counts;
}
}  // namespace

TEST_F(FontTest, LoadsTheAtlasAsAlphaWithMipmapsAtSize18) {
    std::vector<std::vector<unsigned char>> levels;
    gl.hook = [&](const GLCall& c) {
        if (c.name != "glTexImage2D" || !c.pointer) return;
        const size_t bytes = (size_t)c.args[3] * c.args[4];  // one byte a texel (alpha)
        const unsigned char* p = static_cast<const unsigned char*>(c.pointer);
        levels.emplace_back(p, p + bytes);
    };
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsValid());
    EXPECT_EQ(f->NominalSize(), 18);
    EXPECT_EQ(f->LineHeight(), 18.0f);
    EXPECT_EQ(f->AtlasWidth(), 256);
    EXPECT_TRUE(f->AtlasIsAlphaOnly());
    // Level 0 and every level below it down to 1 x 1, each made from the one above; the
    // driver's own generation stays off.
    std::vector<const GLCall*> ups;
    for (const GLCall& c : gl.calls) {
        if (c.name == "glTexImage2D" && c.pointer) ups.push_back(&c);
        EXPECT_FALSE(c.name == "glTexParameteri" && c.args[1] == GL_GENERATE_MIPMAP && c.args[2] == 1);
    }
    const int w = f->AtlasWidth(), h = f->AtlasHeight();
    int expected = 1;
    for (int s = w > h ? w : h; s > 1; s /= 2) expected++;
    ASSERT_EQ((int)ups.size(), expected);
    ASSERT_EQ(levels.size(), ups.size());
    int lw = w, lh = h, pw = 0, ph = 0;  // this level's size and the one above's
    for (size_t level = 0; level < ups.size(); ++level) {
        EXPECT_EQ(ups[level]->args[1], (double)level);
        EXPECT_EQ(ups[level]->args[2], GL_ALPHA);
        EXPECT_EQ(ups[level]->args[3], lw);
        EXPECT_EQ(ups[level]->args[4], lh);
        if (level > 0) {
            std::vector<unsigned char> made((size_t)lw * lh);
            Mipmap_Halve(levels[level - 1].data(), pw, ph, 1, made.data());
            EXPECT_EQ(made, levels[level]) << "level " << level;
        }
        pw = lw;
        ph = lh;
        lw = Mipmap_Half(lw);
        lh = Mipmap_Half(lh);
    }
    EXPECT_EQ(f->AsciiGlyph('A')->texture, f->AtlasTexture());
    const unsigned int atlas = f->AtlasTexture();
    f->Release();
    EXPECT_EQ(gl.Last("glDeleteTextures")->args[1], atlas);
}

// The atlas follows the screen pixels a text unit covers where the text is drawn: made again
// when that is finer, or coarser in a viewport of another size, never back and forth between
// layouts of two scales in one viewport. Text keeps its size in text units throughout.
TEST_F(FontTest, TheAtlasIsMadeAgainForTheScaleTextIsDrawnAt) {
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->RasterScale(), FontAtlas_DefaultRaster);
    EXPECT_EQ(f->AtlasWidth(), 256);
    float wide15 = 0;
    f->DrawText("Wide text", 0, true, &wide15, 0);
    f->DrawText("\xC3\xA9", 0, false, nullptr, 0);  // é, in a texture of its own
    const unsigned int firstAtlas = f->AtlasTexture(), firstE = f->GlyphFor(0xE9, 0xA9)->texture;
    ASSERT_NE(firstE, 0u);

    struct Step {
        float pixelsPerUnit;
        int w, h;
        float raster;  // the atlas's scale after the step
        bool made;     // a new atlas made by it
    };
    const float game = 960.0f / 1080.0f;  // the game's window: 1080 units across 960 pixels
    const Step steps[] = {
        {game, 960, 640, game, true},
        {0.75f, 960, 640, game, false},                // another layout, coarser, same viewport: kept
        {game, 960, 640, game, false},                 // and back: nothing to do
        {game * 1.004f, 960, 640, game, false},        // within half a per cent: let be
        {1.2f, 960, 640, 1.2f, true},                  // finer in the same viewport: made again
        {0.75f, 960, 640, 1.2f, false},                // coarser again: kept
        {0.75f, 1280, 720, 0.75f, true},               // the window resized: coarser is taken now
        {-1.0f, 1280, 720, 0.75f, false},              // no scale known: nothing changes
        {9.0f, 1280, 720, FontAtlas_MaxRaster, true},  // within the bounds
        {0.75f, 960, 640, 0.75f, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pixelsPerUnit);
        gl.Clear();
        const unsigned int before = f->AtlasTexture();
        f->MatchScale(s.pixelsPerUnit, s.w, s.h);
        EXPECT_EQ(f->RasterScale(), s.raster);
        EXPECT_EQ(f->AtlasTexture() != before, s.made);
        EXPECT_EQ(gl.Count("glDeleteTextures") > 0, s.made);
        float wide = 0;
        f->DrawText("Wide text", 0, true, &wide, 0);
        // Hinting rounds every advance to whole pixels of the raster: a few per cent at 13 pixels.
        EXPECT_NEAR(wide, wide15, wide15 * 0.06f) << "text keeps its size in text units";
        EXPECT_FLOAT_EQ(f->LineHeight(), 18.0f);
    }
    EXPECT_NE(f->AtlasTexture(), firstAtlas);
    // At 0.75, 18 units are 13.5 pixels: an atlas half the width of 1.5's.
    EXPECT_EQ(f->AtlasWidth(), 128);
    // é was rendered at the first scale: dropped with it, rendered again when met.
    gl.Clear();
    f->DrawText("\xC3\xA9", 0, false, nullptr, 0);
    EXPECT_EQ(gl.Count("glGenTextures"), 1u);
    f->Release();
}

// A font loaded once text has been drawn somewhere is made at that scale straight away.
TEST_F(FontTest, ANewFontIsMadeAtTheScaleLastAskedFor) {
    Font::SetRasterHint(0.889f, 960, 640);
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->RasterScale(), 0.889f);
    size_t atlases = 0;
    for (const GLCall& c : gl.calls) atlases += c.name == "glTexImage2D" && c.args[1] == 0;
    EXPECT_EQ(atlases, 1u) << "made once, at its scale";
    // The viewport came with the hint: a coarser layout in it keeps the atlas.
    f->MatchScale(0.75f, 960, 640);
    EXPECT_EQ(f->RasterScale(), 0.889f);
    f->Release();
}

// A scale at which the atlas cannot be made (too wide) leaves the old atlas in use, and is not
// tried again in the same viewport.
TEST_F(FontTest, AScaleTooLargeForTheAtlasKeepsTheOldOne) {
    Font* f = Load({Param("size", "150")}, play);
    ASSERT_NE(f, nullptr);
    const unsigned int atlas = f->AtlasTexture();
    const float advance = f->AsciiGlyph('W')->advance;
    f->MatchScale(3.0f, 1920, 1080);
    EXPECT_EQ(f->AtlasTexture(), atlas);
    EXPECT_EQ(f->RasterScale(), FontAtlas_DefaultRaster);
    EXPECT_FLOAT_EQ(f->AsciiGlyph('W')->advance, advance);
    gl.Clear();
    f->MatchScale(3.0f, 1920, 1080);
    EXPECT_EQ(gl.Count("glGenTextures"), 0u);
    // Glyphs made afterwards come out at the atlas's scale, not at the refused one.
    f->DrawText("\xC3\x89", 0, false, nullptr, 0);  // É
    const Glyph_TextGL* e = f->GlyphFor(0xC9, 0x89);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->height, f->AsciiGlyph('E')->height, 0.34f * f->AsciiGlyph('E')->height);
    f->Release();
}

TEST_F(FontTest, AtlasRefusedWithMipmapsIsUploadedAgainPlainly) {
    int uploads = 0;
    gl.hook = [&](const GLCall& c) {
        if (c.name == "glTexImage2D" && c.pointer && ++uploads == 1) gl.errors.push_back(GL_INVALID_OPERATION);
    };
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    // The last upload is the full image again, as the only level, sampled without mipmaps.
    const GLCall* last = gl.Last("glTexImage2D");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->args[1], 0);
    EXPECT_EQ(last->args[3], f->AtlasWidth());
    const GLCall* filter = nullptr;
    for (const GLCall& c : gl.calls)
        if (c.name == "glTexParameteri" && c.args[1] == GL_TEXTURE_MIN_FILTER) filter = &c;
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->args[2], GL_LINEAR);
    f->Release();
}

// Colours are baked into the texels only where one colour a font cannot say what a texel shows;
// otherwise the atlas holds coverage and the colour is multiplied in when drawing, in the atlas
// and in the textures of glyphs outside ASCII alike.
TEST_F(FontTest, TheAtlasHoldsOnlyWhatTheColourCannotSay) {
    struct Case {
        const char* what;
        std::vector<ResourceParameter> params;
        int bytes;
        GLenum format;
        float atlasRgb[3], glyphRgb[3];  // the drawing colour's factors for each kind of texture
    };
    const Case cases[] = {
        {"no colour", {}, 1, GL_ALPHA, {1, 1, 1}, {1, 1, 1}},
        {"one colour", {Param("color", "#ff8000ff")}, 1, GL_ALPHA, {1, 128 / 255.f, 0}, {1, 128 / 255.f, 0}},
        {"end colour equal",
         {Param("color", "#ff8000ff"), Param("end_color", "#ff8000ff")},
         1,
         GL_ALPHA,
         {1, 128 / 255.f, 0},
         {1, 128 / 255.f, 0}},
        {"shadow",
         {Param("color", "#ff8000ff"), Param("shadow", "#00000090")},
         4,
         GL_RGBA,
         {1, 1, 1},
         {1, 128 / 255.f, 0}},
        {"gradient",
         {Param("color", "#ff8000ff"), Param("end_color", "#0000ffff")},
         4,
         GL_RGBA,
         {1, 1, 1},
         {1, 128 / 255.f, 0}},
        {"premultiplied",
         {Param("color", "#ff8000ff"), Param("premultiply", "true")},
         4,
         GL_RGBA,
         {1, 1, 1},
         {1, 128 / 255.f, 0}},
        // Without a colour a shadow was never drawn; it still is not.
        {"shadow alone", {Param("shadow", "#00000090")}, 1, GL_ALPHA, {1, 1, 1}, {1, 1, 1}},
    };
    float alpha = 0.25f;  // a new one each case, so the first draw's colour is always sent
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alpha += 0.05f;
        gl.Clear();
        Font* f = Load(c.params, play);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->AtlasTexelBytes(), c.bytes);
        EXPECT_EQ(f->Style().TexelBytes(), c.bytes);
        EXPECT_EQ(gl.Last("glTexImage2D")->args[2], c.format);
        EXPECT_EQ(f->Style().Tinted(), c.bytes < 4 && f->Style().color[3] != 0);
        // "A" from the atlas, then é in its own texture, then "B" from the atlas again.
        gl.Clear();
        f->colour[0] = 0.5f;
        f->colour[1] = 1.0f;
        f->colour[2] = 1.0f;
        f->colour[3] = alpha;
        f->DrawText(
            "A\xC3\xA9"
            "B",
            0, false, nullptr, 0);
        std::vector<std::vector<double>> colours;  // the colour current at each draw
        std::vector<double> current;
        for (const GLCall& call : gl.calls) {
            if (call.name == "glColor4f") current = call.args;
            if (call.name == "glDrawArrays") colours.push_back(current);
        }
        ASSERT_EQ(colours.size(), 3u);
        const float* want[3] = {c.atlasRgb, c.glyphRgb, c.atlasRgb};
        for (int d = 0; d < 3; ++d) {
            ASSERT_EQ(colours[d].size(), 4u) << "draw " << d;
            EXPECT_NEAR(colours[d][0], 0.5f * want[d][0], 1e-6) << "draw " << d;
            EXPECT_NEAR(colours[d][1], want[d][1], 1e-6) << "draw " << d;
            EXPECT_NEAR(colours[d][2], want[d][2], 1e-6) << "draw " << d;
            EXPECT_NEAR(colours[d][3], alpha, 1e-6) << "draw " << d;
        }
        f->Release();
    }
}

TEST_F(FontTest, PremultipliedAtlasHoldsColourTimesCoverage) {
    std::vector<unsigned char> atlas;
    int w = 0, h = 0;
    gl.hook = [&](const GLCall& c) {
        if (c.name == "glTexImage2D" && c.pointer && c.args[1] == 0 && c.args[2] == GL_RGBA) {  // level 0
            w = (int)c.args[3];
            h = (int)c.args[4];
            const unsigned char* p = static_cast<const unsigned char*>(c.pointer);
            atlas.assign(p, p + (size_t)w * h * 4);
        }
    };
    Font* f = Load({Param("premultiply", "true"), Param("color", "#ffc040ff")}, play);
    ASSERT_NE(f, nullptr);
    ASSERT_FALSE(atlas.empty());
    int partial = 0;
    for (size_t i = 0; i < atlas.size(); i += 4) {
        const int a = atlas[i + 3];
        if (a == 0) {
            ASSERT_EQ(atlas[i], 0);  // transparent texels are all zero
            continue;
        }
        if (a == 255) continue;
        ++partial;
        EXPECT_EQ(atlas[i], (255 * (a + 1)) >> 8);
        EXPECT_EQ(atlas[i + 1], (0xC0 * (a + 1)) >> 8);
        EXPECT_EQ(atlas[i + 2], (0x40 * (a + 1)) >> 8);
    }
    EXPECT_GT(partial, 100);  // the glyphs' anti-aliased edges
    f->Release();
}

TEST_F(FontTest, ParametersAndSizeLimits) {
    Font* f = Load({Param("size", "30"), Param("bold", "true"), Param("char_width", "12.5"),
                    Param("end_color", "#00ff00"), Param("shadow", "#00000080")},
                   play);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->NominalSize(), 30);
    EXPECT_TRUE(f->IsBold());
    EXPECT_EQ(f->charWidth, 12.5f);
    EXPECT_EQ(f->Style().shadow[3], 0x80);
    EXPECT_EQ(f->AtlasWidth(), 512);
    f->Release();

    EXPECT_EQ(Load({Param("size", "220")}, play), nullptr);  // 2200 → 4096 wide: refused
    std::vector<unsigned char> junk(1000, 7);
    EXPECT_EQ(Load({}, junk), nullptr);
}

TEST_F(FontTest, FixedCharacterWidthAdvancesTwiceAfterTheFirstCharacter) {
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    f->charWidth = 10;
    float widest = -1;
    const float h = f->DrawText("abc", 0, true, &widest, 0);
    EXPECT_FLOAT_EQ(widest, 10 + 20 + 20);
    EXPECT_FLOAT_EQ(h, 18);
    EXPECT_FLOAT_EQ(f->MeasureWord("abc def", 0), 30);
    EXPECT_FLOAT_EQ(f->MeasureWord("abcdef", 2), 20);
    f->textScale = 2;
    EXPECT_FLOAT_EQ(f->MeasureWord("abc", 0), 60);
    f->Release();
}

TEST_F(FontTest, ProportionalWidthsFollowTheGlyphAdvances) {
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    const float a = f->AsciiGlyph('W')->advance, b = f->AsciiGlyph('i')->advance;
    EXPECT_GT(a, b);
    float widest = 0;
    f->DrawText("Wi", 0, true, &widest, 0);
    EXPECT_FLOAT_EQ(widest, a + b);  // Play does not kern W-i: nothing between the two
    EXPECT_FLOAT_EQ(f->MeasureWord("Wi", 0), a + b);
    f->Release();
}

TEST_F(FontTest, KerningPairsMoveGlyphsTogether) {
    std::vector<unsigned char> dejavu = testfiles::Read(kDejaVu);
    ASSERT_FALSE(dejavu.empty()) << "fonts-dejavu-core is not installed";
    Font* f = Load({Param("size", "40")}, dejavu);
    ASSERT_NE(f, nullptr);
    const float a = f->AsciiGlyph('A')->advance, v = f->AsciiGlyph('V')->advance;
    float widest = 0;
    f->DrawText("AV", 0, true, &widest, 0);
    // DejaVu Sans kerns A-V by -131 font units of 2048 per em: at 60 pixels per em (40 × 1.5)
    // that is -131 × 60 / 2048 pixels, scaled by 2/3 like every metric.
    EXPECT_LT(widest, a + v);
    EXPECT_NEAR(widest, a + v + (-131.0f * 60.0f / 2048.0f) * (2.0f / 3.0f), 0.02);
    // A-A is kerned apart (+57 units); H-H not at all.
    float pair = 0;
    f->DrawText("AA", 0, true, &pair, 0);
    EXPECT_NEAR(pair, 2 * a + (57.0f * 60.0f / 2048.0f) * (2.0f / 3.0f), 0.02);
    const float h = f->AsciiGlyph('H')->advance;
    f->DrawText("HH", 0, true, &pair, 0);
    EXPECT_FLOAT_EQ(pair, 2 * h);
    // Measuring a word counts the same kerning.
    EXPECT_NEAR(f->MeasureWord("AV", 0), a + v + (-131.0f * 60.0f / 2048.0f) * (2.0f / 3.0f), 0.02);
    // A fixed character width replaces kerning.
    f->charWidth = 20;
    f->DrawText("AV", 0, true, &widest, 0);
    EXPECT_FLOAT_EQ(widest, 60);
    f->Release();
}

TEST_F(FontTest, ShippedFontKernsThroughItsAppleFormTable) {
    // Play keeps its kerning in an Apple-form 'kern' table (a pair subtable and a class subtable),
    // which FreeType's kerning call ignores. The values below were read from the font file by a
    // separate reader of that table (units of 1000 per em); at the default size 18 the em is 27
    // pixels (18 × 1.5), and every metric is scaled by 2/3.
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    struct Case {
        const char* text;
        float units;
    } cases[] = {{"LT", -150}, {"AV", -50}, {"Te", -100}, {"Yo", -90},  {"AT", -80}, {"P,", -100},
                 {"To", -100}, {"Wa", -50}, {"VA", -76},  {"r.", -100}, {"y.", -60}, {"AY", -70},
                 {"LY", -120}, {"ff", -22}, {"T-", -100}, {"HH", 0},    {"Fo", 0},   {"11", 0}};
    for (const Case& c : cases) {
        const float a = f->AsciiGlyph(c.text[0])->advance, b = f->AsciiGlyph(c.text[1])->advance;
        const float want = a + b + c.units * 27.0f / 1000.0f * (2.0f / 3.0f);
        float widest = 0;
        f->DrawText(c.text, 0, true, &widest, 0);
        EXPECT_NEAR(widest, want, 0.02) << c.text;
        EXPECT_NEAR(f->MeasureWord(c.text, 0), want, 0.02) << c.text;
    }
    // The same reader found 202 kerned pairs among the printable ASCII characters.
    int kerned = 0;
    for (int x = 33; x < 127; ++x)
        for (int y = 33; y < 127; ++y) {
            const char word[3] = {(char)x, (char)y, 0};
            kerned +=
                std::fabs(f->MeasureWord(word, 0) - f->AsciiGlyph(x)->advance - f->AsciiGlyph(y)->advance) > 1e-4f;
        }
    EXPECT_EQ(kerned, 202);
    f->Release();
}

TEST_F(FontTest, KerningKeptOnlyInGposIsUsed) {
    // DejaVu Sans with its 'kern' table renamed in the table directory (to "kerN", which keeps the
    // directory sorted): its kerning is then only in GPOS. A-V and A-A come out as in the 'kern'
    // table that FreeType reads from the untouched file (-131 and +57 units of 2048 per em).
    std::vector<unsigned char> dejavu = testfiles::Read(kDejaVu);
    ASSERT_GT(dejavu.size(), 12u);
    const unsigned tables = dejavu[4] << 8 | dejavu[5];
    bool renamed = false;
    for (unsigned i = 0; i < tables && 12 + 16 * i + 4 <= dejavu.size(); ++i)
        if (std::memcmp(&dejavu[12 + 16 * i], "kern", 4) == 0) {
            dejavu[12 + 16 * i + 3] = 'N';
            renamed = true;
        }
    ASSERT_TRUE(renamed);
    Font* f = Load({Param("size", "40")}, dejavu);
    ASSERT_NE(f, nullptr);
    const float a = f->AsciiGlyph('A')->advance, v = f->AsciiGlyph('V')->advance, h = f->AsciiGlyph('H')->advance;
    const float unit = 60.0f / 2048.0f * (2.0f / 3.0f);
    EXPECT_NEAR(f->MeasureWord("AV", 0), a + v - 131 * unit, 0.02);
    EXPECT_NEAR(f->MeasureWord("AA", 0), 2 * a + 57 * unit, 0.02);
    EXPECT_FLOAT_EQ(f->MeasureWord("HH", 0), 2 * h);
    f->Release();
}

// Damaged font files are refused, each in a block of exactly its length, and a refused font
// has no glyphs to draw with.
TEST_F(FontTest, DamagedFontFilesAreRefused) {
    std::string header(reinterpret_cast<const char*>(play.data()), 12);
    std::string scrambled(reinterpret_cast<const char*>(play.data()), 4096);
    for (size_t i = 12; i < scrambled.size(); i += 7) scrambled[i] = char(scrambled[i] ^ 0x5A);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"one byte", std::string(1, '\0')},
                 {"the header alone", header},
                 {"text", "this is not a font"},
                 {"the tables' directory scrambled", scrambled}};
    for (const auto& c : cases) {
        const testbytes::ExactBytes bytes(c.bytes);
        Font f(1);
        EXPECT_FALSE(f.LoadFromMemory(bytes.data(), (unsigned)bytes.size())) << c.what;
        EXPECT_EQ(f.AsciiGlyph('A'), nullptr) << c.what;
    }
    Font none(1);
    EXPECT_FALSE(none.LoadFromMemory(play.data(), 0));
    EXPECT_FALSE(none.LoadFromMemory(nullptr, 100));
}

// The atlas holds characters 32 to 127: the first and the last have glyphs, their neighbours
// outside have none.
TEST_F(FontTest, AsciiGlyphsAreTheAtlasRangeExactly) {
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->AsciiGlyph(31), nullptr);
    EXPECT_NE(f->AsciiGlyph(32), nullptr);
    EXPECT_NE(f->AsciiGlyph(127), nullptr);
    EXPECT_EQ(f->AsciiGlyph(128), nullptr);
    f->Release();
}

TEST_F(FontTest, AFontWhosePrintableGlyphsAreAllEmptyIsRefused) {
    // Play cut short: the table directory and the small tables at the front survive, the glyph
    // outlines do not, so FreeType opens the face and renders every character as nothing.
    ASSERT_GT(play.size(), 100000u);
    int refused = 0;
    for (size_t keep : {play.size() / 2, play.size() * 3 / 4, play.size() - 4096}) {
        std::vector<unsigned char> cut(play.begin(), play.begin() + keep);
        Font f(1);
        if (f.LoadFromMemory(cut.data(), (unsigned)cut.size())) {
            // Whatever loads must show something.
            bool inked = false;
            for (int c = 33; c < 127; ++c) inked |= f.AsciiGlyph(c)->width > 0;
            EXPECT_TRUE(inked) << "cut at " << keep;
        } else
            ++refused;
    }
    EXPECT_GT(refused, 0);
}

TEST_F(FontTest, WrappingBreaksBeforeWordsThatDoNotFitButNeverInsideOne) {
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    const float word = f->MeasureWord("mmmm", 0);
    const float space = f->AsciiGlyph(' ')->advance;
    float widest = 0;
    // Two words fit side by side in a wide box: one line.
    EXPECT_FLOAT_EQ(f->DrawText("mmmm mmmm", 3 * word, true, &widest, 0), 18);
    EXPECT_FLOAT_EQ(widest, 2 * word + space);
    // Narrower than both: the second word moves to a new line.
    EXPECT_FLOAT_EQ(f->DrawText("mmmm mmmm", 1.5f * word, true, &widest, 0), 36);
    EXPECT_FLOAT_EQ(widest, word + space);
    // One word longer than the box stays whole on its line.
    EXPECT_FLOAT_EQ(f->DrawText("mmmmmmmmmmmm", word, true, &widest, 0), 18);
    EXPECT_FLOAT_EQ(widest, 3 * word);
    // Line feeds start lines; a maximum height stops the text.
    EXPECT_FLOAT_EQ(f->DrawText("a\nb\nc", 0, true, nullptr, 0), 54);
    EXPECT_FLOAT_EQ(f->DrawText("a\nb\nc\nd", 0, true, nullptr, 36), 54);
    // The text block starts at the origin: heights do not depend on where it is drawn.
    f->origin[1] = 500;
    EXPECT_FLOAT_EQ(f->DrawText("a\nb\nc\nd", 0, true, nullptr, 36), 54);
    // A scaled text keeps its line spacing in proportion.
    f->origin[1] = 0;
    f->textScale = 2;
    EXPECT_FLOAT_EQ(f->DrawText("a\nb", 0, true, nullptr, 0), 72);
    f->Release();
}

TEST_F(FontTest, NonAsciiGlyphsAreRenderedOnceIntoTheirOwnTextures) {
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    gl.Clear();
    EXPECT_FLOAT_EQ(f->MeasureWord("\xC3\xA9", 0), 0);  // é not rendered yet: not counted
    float w1 = 0;
    f->DrawText("\xC3\xA9\xE2\x82\xAC\xD0\x96", 0, false, &w1, 0);  // é € Ж
    EXPECT_EQ(f->NonAsciiGlyphCount(), 3);
    EXPECT_EQ(gl.Count("glGenTextures"), 3u);
    size_t alphaUploads = 0;
    for (const GLCall& c : gl.calls) alphaUploads += c.name == "glTexImage2D" && c.args[2] == GL_ALPHA;
    EXPECT_EQ(alphaUploads, 3u);
    EXPECT_GT(w1, 0);
    EXPECT_GT(f->MeasureWord("\xC3\xA9", 0), 0);  // now it exists
    // Each glyph has its own texture, so each quad is drawn on its own.
    EXPECT_EQ(DrawCounts(gl), (std::vector<int>{6, 6, 6}));
    gl.Clear();
    float w2 = 0;
    f->DrawText("\xC3\xA9\xE2\x82\xAC\xD0\x96", 0, false, &w2, 0);
    EXPECT_EQ(gl.Count("glGenTextures"), 0u);
    EXPECT_FLOAT_EQ(w1, w2);
    // A character the font lacks is cached as an empty record: no quad, no texture.
    gl.Clear();
    f->DrawText("\xE4\xB8\xAD", 0, false, nullptr, 0);  // a CJK ideograph Play does not have
    EXPECT_EQ(f->NonAsciiGlyphCount(), 4);
    // A sequence cut off by the end of the text does not read past it.
    f->DrawText("ab\xE2\x82", 0, true, nullptr, 0);
    f->Release();
}

TEST_F(FontTest, EveryBatchIsDrawnWithTheTextureItsQuadsWereMadeFor) {
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    gl.Clear();
    // "ab" is collected for the atlas when é is met for the first time and rendered, which
    // binds é's new texture: "ab" must still be drawn with the atlas.
    f->DrawText(
        "ab\xC3\xA9"
        "cd",
        0, false, nullptr, 0);
    std::vector<std::pair<unsigned int, int>> draws;  // bound texture, vertex count
    unsigned int bound = 0;
    for (const GLCall& c : gl.calls)
        if (c.name == "glBindTexture")
            bound = (unsigned int)c.args[1];
        else if (c.name == "glDrawArrays")
            draws.push_back({bound, (int)c.args[2]});
    const unsigned int atlas = f->AtlasTexture();
    const unsigned int own = f->GlyphFor(0xE9, 0xA9)->texture;
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0], std::make_pair(atlas, 12));
    EXPECT_EQ(draws[1], std::make_pair(own, 6));
    EXPECT_EQ(draws[2], std::make_pair(atlas, 12));
    f->Release();
}

TEST_F(FontTest, AsciiTextDrawsOneBatchPerThousandQuads) {
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    gl.Clear();
    f->origin[0] = 10;
    f->origin[1] = 20;
    f->DrawText("Hi", 0, false, nullptr, 0);
    EXPECT_EQ(gl.Count("glBindTexture", GL_TEXTURE_2D), 1u);
    ASSERT_EQ(DrawCounts(gl), std::vector<int>{12});
    EXPECT_EQ(gl.Count("glEnable", GL_BLEND), 1u);

    std::string longText(1500, 'x');
    gl.Clear();
    f->DrawText(longText.c_str(), 0, false, nullptr, 0);
    EXPECT_EQ(DrawCounts(gl), (std::vector<int>{1024 * 6, 476 * 6}));
    EXPECT_EQ(gl.Count("glBindTexture", GL_TEXTURE_2D), 1u);
    f->Release();
}

TEST_F(FontTest, QuadsSitAtThePenWithTheGlyphOffsets) {
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    f->origin[0] = 100;
    f->origin[1] = 50;
    f->textScale = 2;
    std::vector<float> verts;
    KeepLastDrawnVertices(verts);
    f->DrawText("T", 0, false, nullptr, 0);
    ASSERT_EQ(verts.size(), 24u);
    const Glyph_TextGL* g = f->AsciiGlyph('T');
    EXPECT_FLOAT_EQ(verts[0], 100 + g->left * 2);
    EXPECT_FLOAT_EQ(verts[1], 50 + g->top * 2);
    EXPECT_FLOAT_EQ(verts[2], g->u0);
    EXPECT_FLOAT_EQ(verts[3], g->v0);
    // Second vertex: bottom-left; sixth: bottom-right with (u1, v1).
    EXPECT_FLOAT_EQ(verts[5], 50 + (g->top + g->height) * 2);
    EXPECT_FLOAT_EQ(verts[20], 100 + (g->left + g->width) * 2);
    EXPECT_FLOAT_EQ(verts[22], g->u1);
    EXPECT_FLOAT_EQ(verts[23], g->v1);
    f->Release();
}

// With the screen's pixel grid known, each glyph starts on a pixel of it at the text scale 1
// (an atlas made for that grid is then drawn texel for pixel); scaled text is left where it is.
TEST_F(FontTest, GlyphsStartOnThePixelGridWhenItIsKnown) {
    Font::SetRasterHint(2.0f, 960, 640);
    Font* f = Load({}, play);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->RasterScale(), 2.0f);
    std::vector<float> verts;
    KeepLastDrawnVertices(verts);
    struct Case {
        float scale;
        float grid[4];
        bool snapped;
    };
    for (const Case& c : {Case{1, {0.3f, 0.1f, 2, 2}, true}, Case{1, {0, 0, 2, 3}, true}, Case{1, {0, 0, 0, 0}, false},
                          Case{1.5f, {0.3f, 0.1f, 2, 2}, false}}) {
        SCOPED_TRACE(c.scale);
        std::copy(c.grid, c.grid + 4, f->pixelGrid);
        f->textScale = c.scale;
        f->origin[0] = 100.37f;
        f->origin[1] = 50.21f;
        verts.clear();
        f->DrawText("Tavy", 0, false, nullptr, 0);
        ASSERT_EQ(verts.size(), 4u * 6 * 4);
        for (int q = 0; q < 4; ++q) {
            const Glyph_TextGL* g = f->AsciiGlyph("Tavy"[q]);
            const float x0 = verts[q * 24], y0 = verts[q * 24 + 1];
            // The quad keeps its size.
            EXPECT_NEAR(verts[q * 24 + 20] - x0, g->width * c.scale, 1e-3) << q;
            EXPECT_NEAR(verts[q * 24 + 5] - y0, g->height * c.scale, 1e-3) << q;
            const float px = (x0 - c.grid[0]) * c.grid[2], py = (y0 - c.grid[1]) * c.grid[3];
            if (c.snapped) {
                EXPECT_NEAR(px, std::round(px), 1e-3) << q;
                EXPECT_NEAR(py, std::round(py), 1e-3) << q;
            }
        }
        if (!c.snapped) {
            const Glyph_TextGL* t = f->AsciiGlyph('T');
            EXPECT_FLOAT_EQ(verts[0], 100.37f + t->left * c.scale);
            EXPECT_FLOAT_EQ(verts[1], 50.21f + t->top * c.scale);
        }
    }
    f->Release();
}

// Kerning grows with the text scale as the advances do.
TEST_F(FontTest, ScaledTextIsKernedToScale) {
    std::vector<unsigned char> dejavu = testfiles::Read(kDejaVu);
    ASSERT_FALSE(dejavu.empty()) << "fonts-dejavu-core is not installed";
    Font* f = Load({Param("size", "40")}, dejavu);
    ASSERT_NE(f, nullptr);
    float one = 0, two = 0;
    f->DrawText("AVAV", 0, true, &one, 0);
    f->textScale = 2;
    f->DrawText("AVAV", 0, true, &two, 0);
    EXPECT_LT(one, 4 * f->AsciiGlyph('A')->advance);  // kerned
    EXPECT_NEAR(two, 2 * one, 1e-3);
    EXPECT_NEAR(f->MeasureWord("AVAV", 0), two, 1e-3);
    f->Release();
}

TEST_F(FontTest, UnloadedFontDrawsNothing) {
    Font f(1);
    EXPECT_EQ(f.DrawText("text", 0, false, nullptr, 0), 0.0f);
    EXPECT_EQ(f.MeasureWord("text", 0), 0.0f);
    EXPECT_EQ(gl.Count("glDrawArrays"), 0u);
    Font* g = Load({}, play);
    ASSERT_NE(g, nullptr);
    g->ReleaseGL();
    EXPECT_FALSE(g->IsValid());
    EXPECT_EQ(g->DrawText("text", 0, false, nullptr, 0), 0.0f);
    // Reloading brings it back.
    ASSERT_TRUE(g->LoadFromMemory(play.data(), (unsigned)play.size()));
    EXPECT_GT(g->DrawText("text", 0, true, nullptr, 0), 0.0f);
    g->Release();
}
