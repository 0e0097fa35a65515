#include "engine/resources/Font.h"

#include "engine/core/FileData.h"
#include "engine/resources/ImageDecode.h"
#include "engine/resources/Mipmap.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>

namespace {
// One FreeType library for all fonts, made by the first load and released with the last.
FT_Library s_library = nullptr;
int s_loadedFonts = 0;

const int kVertexRoom = 6144;  // 1024 quads of two triangles
const int kQuadsPerDraw = 1024;
const int kWordLimit = 10000;

// The scale asked for last, by any font's drawing; new fonts are made at it.
struct RasterHint {
    float pixelsPerUnit = 0.0f;  // 0: none yet
    int viewport[2] = {0, 0};
};
RasterHint s_hint;

bool AcquireLibrary() {
    if (!s_library && FT_Init_FreeType(&s_library) != 0) {
        s_library = nullptr;
        return false;
    }
    ++s_loadedFonts;
    return true;
}

void ReleaseLibrary() {
    if (s_loadedFonts > 0 && --s_loadedFonts == 0 && s_library) {
        FT_Done_FreeType(s_library);
        s_library = nullptr;
    }
}

// Decodes one UTF-8 sequence (2, 3 or 4 bytes by the lead byte's high bits). The sequence is
// not validated, but it never runs past the terminating zero. Returns the bytes consumed.
int DecodeUtf8(const unsigned char* p, unsigned int& code, unsigned char& last) {
    int n;
    if ((p[0] & 0xE0) == 0xC0) {
        n = 2;
        code = p[0] & 0x1F;
    } else if ((p[0] & 0xF0) == 0xE0) {
        n = 3;
        code = p[0] & 0x0F;
    } else if ((p[0] & 0xF8) == 0xF0) {
        n = 4;
        code = p[0] & 0x07;
    } else {
        // A stray continuation byte or a lead of five and more: take it alone.
        code = p[0];
        last = p[0];
        return 1;
    }
    int i = 1;
    for (; i < n && p[i]; ++i) code = (code << 6) | (p[i] & 0x3F);
    last = p[i - 1];
    return i;
}
}  // namespace

Font::Font(uint32_t key) : m_key(key) {}

Font::~Font() {
    DestroyGL();
}

void Font::DropNonAsciiGlyphs() {
    if (!m_buckets) return;
    for (int b = 0; b < 256; ++b)
        if (GlyphBucket* bucket = m_buckets[b]) {
            for (uint32_t i = 0; i < bucket->Count(); ++i)
                if (bucket->Get(i) && bucket->Get(i)->texture) RAL::DeleteTextures(1, &bucket->Get(i)->texture);
            delete bucket;
        }
    free(m_buckets);
    m_buckets = nullptr;
}

void Font::DestroyGL() {
    DropNonAsciiGlyphs();
    if (m_atlas) RAL::DeleteTextures(1, &m_atlas);
    m_atlas = 0;
    delete[] m_glyphs;
    m_glyphs = nullptr;
    if (m_face) FT_Done_Face(m_face);
    m_face = nullptr;
    m_kerning.Clear();  // before the file copy it reads from goes
    free(m_fileCopy);
    m_fileCopy = nullptr;
    if (m_loaded) ReleaseLibrary();
    m_loaded = false;
}

void Font::SetParameters(const ResourceParameter* params, int count) {
    for (int i = 0; params && i < count; ++i) {
        const ResourceParameter& p = params[i];
        switch (p.key) {
        case NameHash("size"): m_style.size = p.value.ToInt(); break;
        case NameHash("bold"): m_style.bold = p.valueHash == NameHash("true"); break;
        case NameHash("color"):
            ParseFontColor(p.value.CStr(), m_style.color);
            memcpy(m_style.endColor, m_style.color, 4);
            break;
        case NameHash("end_color"): ParseFontColor(p.value.CStr(), m_style.endColor); break;
        case NameHash("shadow"): ParseFontColor(p.value.CStr(), m_style.shadow); break;
        case NameHash("char_width"): charWidth = (float)p.value.ToFloat(); break;
        case NameHash("premultiply"): m_style.premultiply = p.valueHash == NameHash("true"); break;
        default: break;
        }
    }
}

bool Font::LoadFromData(FileData* data) {
    if (!data || !data->Data() || data->Size() == 0) return false;
    return LoadFromMemory(static_cast<const unsigned char*>(data->Data()), (unsigned int)data->Size());
}

bool Font::LoadFromMemory(const unsigned char* bytes, unsigned int size) {
    DestroyGL();
    if (!bytes || size == 0) return false;
    if (!m_vertices.Reserve(kVertexRoom)) return false;
    if (!AcquireLibrary()) return false;
    m_loaded = true;  // from here on DestroyGL also gives the library back
    m_fileCopy = static_cast<unsigned char*>(malloc(size));
    if (!m_fileCopy) {
        DestroyGL();
        return false;
    }
    memcpy(m_fileCopy, bytes, size);
    if (FT_New_Memory_Face(s_library, m_fileCopy, (FT_Long)size, 0, &m_face) != 0) {
        m_face = nullptr;
        DestroyGL();
        return false;
    }

    m_kerning.Load(m_fileCopy, size);

    m_lineHeight = (float)m_style.size;
    m_rasterScale = FontAtlas_DefaultRaster;
    m_rasterViewport[0] = m_rasterViewport[1] = 0;
    float scale = FontAtlas_DefaultRaster;
    if (s_hint.pixelsPerUnit > 0.0f) {
        scale = FontAtlas_RasterFor(s_hint.pixelsPerUnit);
        m_rasterViewport[0] = s_hint.viewport[0];
        m_rasterViewport[1] = s_hint.viewport[1];
    }
    // A font too large for its atlas at a fine scale still loads at the default one.
    if (!MakeAtlas(scale) && (scale == FontAtlas_DefaultRaster || !MakeAtlas(FontAtlas_DefaultRaster))) {
        DestroyGL();
        return false;
    }
    return true;
}

bool Font::MakeAtlas(float rasterScale) {
    Glyph_TextGL* glyphs = new (std::nothrow) Glyph_TextGL[FontAtlas_Glyphs];
    if (!glyphs) return false;
    FontStyle style = m_style;
    FontAtlasImage image;
    if (!FontAtlas_Build(m_face, style, glyphs, image, rasterScale)) {
        delete[] glyphs;
        // The face is left at the failed size: back to the atlas's own for glyphs made later.
        FontAtlas_SizeFace(m_face, m_style, m_rasterScale);
        return false;
    }
    unsigned int atlas = 0;
    RAL::GenTextures(1, &atlas);
    RAL::BindTexture(atlas);
    RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
    RAL::SetTextureFilter(RAL::Filter_LinearMipmapNearest);
    if (style.premultiply && image.bytesPerTexel == 4)
        PremultiplyAlpha(image.pixels, (unsigned int)(image.width * image.height));
    // Text drawn smaller than its scale (an item's own scale, a layout finer than another) samples
    // the smaller levels. They are made here rather than by the driver (see Mipmap.h).
    RAL::GetError();
    const bool levels = Mipmap_UploadLevels(image.bytesPerTexel, image.width, image.height, image.pixels);
    if (!levels || RAL::GetError() != 0) {
        // No memory for the levels, or an implementation that refuses one: the full image alone.
        RAL::SetTextureFilter(RAL::Filter_Linear);
        RAL::SetGenerateMipmap(false);
        RAL::TexImage2D(Mipmap_FormatFor(image.bytesPerTexel), image.width, image.height, RAL::PixelType_UnsignedByte,
                        image.pixels);
    }
    free(image.pixels);
    for (int i = 0; i < FontAtlas_Glyphs; ++i) glyphs[i].texture = atlas;
    if (m_atlas) RAL::DeleteTextures(1, &m_atlas);
    delete[] m_glyphs;
    // Glyphs outside ASCII were rendered at the old scale.
    DropNonAsciiGlyphs();
    m_atlas = atlas;
    m_glyphs = glyphs;
    m_style = style;
    m_rasterScale = rasterScale;
    m_atlasWidth = image.width;
    m_atlasHeight = image.height;
    m_atlasTexelBytes = image.bytesPerTexel;
    return true;
}

void Font::MatchScale(float pixelsPerUnit, int viewportWidth, int viewportHeight) {
    if (!m_loaded || !(pixelsPerUnit > 0.0f)) return;
    const float wanted = FontAtlas_RasterFor(pixelsPerUnit);
    const bool sameViewport = m_rasterViewport[0] == viewportWidth && m_rasterViewport[1] == viewportHeight;
    const bool near = fabsf(wanted - m_rasterScale) <= m_rasterScale * 0.005f;
    if (near || (wanted < m_rasterScale && sameViewport)) {
        m_rasterViewport[0] = viewportWidth;
        m_rasterViewport[1] = viewportHeight;
        return;
    }
    // Tried once per viewport even when it fails, so a refused scale is not retried every frame.
    m_rasterViewport[0] = viewportWidth;
    m_rasterViewport[1] = viewportHeight;
    MakeAtlas(wanted);
}

void Font::SetRasterHint(float pixelsPerUnit, int viewportWidth, int viewportHeight) {
    s_hint.pixelsPerUnit = pixelsPerUnit;
    s_hint.viewport[0] = viewportWidth;
    s_hint.viewport[1] = viewportHeight;
}

void Font::ClearRasterHint() {
    s_hint = RasterHint();
}

const Glyph_TextGL* Font::AsciiGlyph(int code) const {
    if (!m_glyphs || code < 32 || code >= 32 + FontAtlas_Glyphs) return nullptr;
    return &m_glyphs[code - 32];
}

const Glyph_TextGL* Font::FindNonAscii(unsigned int code, unsigned char lastByte) const {
    if (!m_buckets || !m_buckets[lastByte]) return nullptr;
    const GlyphBucket& bucket = *m_buckets[lastByte];
    for (uint32_t i = 0; i < bucket.Count(); ++i)
        if (bucket[i]->code == (int)code) return bucket[i];
    return nullptr;
}

const Glyph_TextGL* Font::GlyphFor(unsigned int code, unsigned char lastByte) {
    if (!m_loaded) return nullptr;
    if (code >= 32 && code < 32u + FontAtlas_Glyphs) return AsciiGlyph((int)code);
    if (const Glyph_TextGL* known = FindNonAscii(code, lastByte)) return known;
    if (!m_buckets) {
        m_buckets = static_cast<GlyphBucket**>(calloc(256, sizeof(GlyphBucket*)));
        if (!m_buckets) return nullptr;
    }
    if (!m_buckets[lastByte]) m_buckets[lastByte] = new GlyphBucket;
    Glyph_TextGL* g = new Glyph_TextGL;
    if (!m_buckets[lastByte]->Add(g)) {
        delete g;
        return nullptr;
    }
    g->code = (int)code;
    FontGlyphBitmap b;
    if (!FontGlyph_Load(m_face, code, b)) return g;  // cached as an empty record so it is not tried again
    FontGlyph_SetMetrics(*g, b, m_style, m_rasterScale, 0);
    g->u0 = g->v0 = 0.0f;
    g->u1 = g->v1 = 1.0f;
    if (b.width > 0 && b.rows > 0) {
        // A tight copy: FreeType may pad its rows, the upload expects width bytes per row.
        unsigned char* tight = static_cast<unsigned char*>(malloc((size_t)b.width * b.rows));
        if (tight) {
            for (int r = 0; r < b.rows; ++r)
                memcpy(tight + (size_t)r * b.width, b.coverage + r * b.pitch, (size_t)b.width);
            RAL::GenTextures(1, &g->texture);
            RAL::BindTexture(g->texture);
            RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
            RAL::SetTextureFilter(RAL::Filter_Linear);
            RAL::SetGenerateMipmap(false);
            RAL::TexImage2D(RAL::Format_Alpha, b.width, b.rows, RAL::PixelType_UnsignedByte, tight);
            free(tight);
        }
    }
    FontGlyph_Release(b);
    return g;
}

int Font::NonAsciiGlyphCount() const {
    int n = 0;
    if (m_buckets)
        for (int b = 0; b < 256; ++b)
            if (m_buckets[b]) n += (int)m_buckets[b]->Count();
    return n;
}

float Font::Kerning(int previousIndex, int index) const {
    if (!m_face) return 0.0f;
    // Font units scaled to the face's pixel size, in 1/64 pixels, without rounding to whole pixels
    // (drawing puts each glyph on the pixel grid).
    const int units = m_kerning.Get((unsigned)previousIndex, (unsigned)index);
    if (units == 0 || !m_face->size) return 0.0f;
    return (float)FT_MulFix(units, m_face->size->metrics.x_scale) / m_rasterScale / 64.0f;
}

float Font::MeasureWord(const char* text, int length) const {
    if (!m_loaded || !text) return 0.0f;
    const int limit = length > 0 ? length : kWordLimit;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + limit;
    float sum = 0.0f;
    int previous = 0;
    while (p<end&& * p> 32) {
        const Glyph_TextGL* g = nullptr;
        if (*p >= 0x80) {
            unsigned int code = 0;
            unsigned char last = 0;
            p += DecodeUtf8(p, code, last);
            g = FindNonAscii(code, last);  // only glyphs that already exist count
        } else {
            if (*p != 127) g = AsciiGlyph(*p);
            ++p;
        }
        if (!g) continue;
        if (charWidth > 0)
            sum += charWidth;
        else {
            if (previous) sum += Kerning(previous, g->index);
            sum += g->advance;
        }
        previous = g->index;
    }
    return sum * textScale;
}

void Font::ApplyColour(unsigned int texture) const {
    float c[4] = {colour[0], colour[1], colour[2], colour[3]};
    if (m_style.color[3] != 0 && (texture != m_atlas || !m_style.Baked()))
        for (int k = 0; k < 3; ++k) c[k] *= m_style.color[k] / 255.0f;
    RAL::Color4f(c[0], c[1], c[2], c[3]);
}

void Font::FlushQuads() {
    if (m_vertices.Count() > 0) {
        m_vertices.SetPointers();
        m_vertices.Draw();
    }
    m_vertices.Clear();
}

float Font::DrawText(const char* text, float wrapWidth, bool measureOnly, float* widest, float maxHeight) {
    if (widest) *widest = 0.0f;
    if (!m_loaded || !text || !*text) return 0.0f;
    if (!measureOnly) {
        m_vertices.Clear();
        RAL::Enable(RAL::Cap_Blend);
    }
    float penX = origin[0], penY = origin[1];
    const float lineStart = origin[0];
    // Lines advance by the scaled line height, so text drawn at a scale keeps its spacing.
    const float lineStep = m_lineHeight * textScale;
    int previous = 0;
    bool wordCheck = false;
    bool haveTexture = false;
    unsigned int currentTexture = 0;
    int quads = 0;
    float widestLine = 0.0f;
    const bool snap = pixelGrid[2] > 0.0f && pixelGrid[3] > 0.0f && textScale == 1.0f;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        if (wordCheck) {
            wordCheck = false;
            if (wrapWidth > 0 && penX + MeasureWord(reinterpret_cast<const char*>(p), 0) - lineStart >= wrapWidth) {
                penX = lineStart;
                penY += lineStep;
                previous = 0;
                if (maxHeight > 0 && penY - origin[1] >= maxHeight) break;
            }
        }

        const Glyph_TextGL* g = nullptr;
        const unsigned char c = *p;
        if (c >= 0x80) {
            unsigned int code = 0;
            unsigned char last = 0;
            p += DecodeUtf8(p, code, last);
            if (!measureOnly && !FindNonAscii(code, last)) {
                // Rendering a new glyph binds its new texture: the quads collected so far are
                // drawn first, with the texture they were made for.
                FlushQuads();
                quads = 0;
                haveTexture = false;
            }
            g = GlyphFor(code, last);
        } else if (c >= 32 && c < 127) {
            g = AsciiGlyph(c);
            if (c == ' ') wordCheck = true;
            ++p;
        } else if (c == '\n') {
            penX = lineStart;
            penY += lineStep;
            previous = 0;
            ++p;
            if (maxHeight > 0 && penY - origin[1] >= maxHeight) break;
            continue;
        } else {
            ++p;
            continue;
        }
        if (!g) continue;

        if (previous) penX += textScale * (charWidth > 0 ? charWidth : Kerning(previous, g->index));
        previous = g->index;

        if (!measureOnly && g->width > 0 && g->height > 0) {
            if (!haveTexture || g->texture != currentTexture) {
                FlushQuads();
                quads = 0;
                RAL::BindTexture(g->texture);
                if (!haveTexture || (g->texture == m_atlas) != (currentTexture == m_atlas)) ApplyColour(g->texture);
                currentTexture = g->texture;
                haveTexture = true;
            }
            if (quads == kQuadsPerDraw) {
                FlushQuads();
                quads = 0;
            }
            ++quads;
            float x0 = penX + g->left * textScale, y0 = penY + g->top * textScale;
            if (snap) {
                x0 = pixelGrid[0] + roundf((x0 - pixelGrid[0]) * pixelGrid[2]) / pixelGrid[2];
                y0 = pixelGrid[1] + roundf((y0 - pixelGrid[1]) * pixelGrid[3]) / pixelGrid[3];
            }
            const float x1 = x0 + g->width * textScale, y1 = y0 + g->height * textScale;
            m_vertices.AddVertex2D(x0, y0, g->u0, g->v0);
            m_vertices.AddVertex2D(x0, y1, g->u0, g->v1);
            m_vertices.AddVertex2D(x1, y0, g->u1, g->v0);
            m_vertices.AddVertex2D(x1, y0, g->u1, g->v0);
            m_vertices.AddVertex2D(x0, y1, g->u0, g->v1);
            m_vertices.AddVertex2D(x1, y1, g->u1, g->v1);
        }

        penX += textScale * (charWidth > 0 ? charWidth : g->advance);
        if (penX - lineStart > widestLine) widestLine = penX - lineStart;
    }
    if (!measureOnly) FlushQuads();
    if (widest) *widest = widestLine;
    return penY - origin[1] + m_lineHeight * textScale;
}
