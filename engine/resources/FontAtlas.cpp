#include "engine/resources/FontAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void ParseFontColor(const char* text, unsigned char rgba[4]) {
    unsigned int c[4] = {255, 255, 255, 255};
    if (text) sscanf(text, "#%02x%02x%02x%02x", &c[0], &c[1], &c[2], &c[3]);
    for (int i = 0; i < 4; ++i) rgba[i] = (unsigned char)c[i];
}

int FontStyle::TexelBytes() const {
    if (premultiply) return 4;
    if (color[3] == 0) return 1;  // uncoloured: coverage, whatever the shadow says
    return memcmp(color, endColor, 3) == 0 && !HasShadow() ? 1 : 4;
}

int FontAtlas_NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

bool FontGlyph_Load(FT_Face face, unsigned int code, FontGlyphBitmap& out) {
    out = FontGlyphBitmap();
    if (!face) return false;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return false;
    FT_Glyph glyph = 0;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) return false;
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, 0, 1) != 0) {
        FT_Done_Glyph(glyph);
        return false;
    }
    FT_BitmapGlyph bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
    if (bg->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bg->bitmap.rows != 0 && bg->bitmap.width != 0) {
        // Only 8-bit coverage is placed; a mono or colour strike would be misread.
        FT_Done_Glyph(glyph);
        return false;
    }
    out.glyph = glyph;
    out.coverage = bg->bitmap.buffer;
    out.width = (int)bg->bitmap.width;
    out.rows = (int)bg->bitmap.rows;
    out.pitch = bg->bitmap.pitch;
    out.left = bg->left;
    out.top = bg->top;
    out.advance26_6 = face->glyph->advance.x;
    out.index = index;
    return true;
}

void FontGlyph_Release(FontGlyphBitmap& bitmap) {
    if (bitmap.glyph) FT_Done_Glyph(static_cast<FT_Glyph>(bitmap.glyph));
    bitmap = FontGlyphBitmap();
}

float FontAtlas_RasterFor(float pixelsPerUnit) {
    if (!(pixelsPerUnit > 0.0f)) return FontAtlas_DefaultRaster;
    return pixelsPerUnit < FontAtlas_MinRaster   ? FontAtlas_MinRaster
           : pixelsPerUnit > FontAtlas_MaxRaster ? FontAtlas_MaxRaster
                                                 : pixelsPerUnit;
}

bool FontAtlas_SizeFace(FT_Face face, const FontStyle& style, float rasterScale) {
    if (!face) return false;
    // In 1/64 pixels, so a size that is no whole number of pixels at this scale is kept exactly
    // and the text keeps its width in text units.
    const long size26_6 = lroundf(style.size * rasterScale * 64.0f);
    if (size26_6 < 64) return false;
    if (style.bold) face->style_flags |= FT_STYLE_FLAG_BOLD;
    return FT_Set_Char_Size(face, 0, (FT_F26Dot6)size26_6, 72, 72) == 0;
}

void FontGlyph_SetMetrics(Glyph_TextGL& glyph, const FontGlyphBitmap& bitmap, const FontStyle& style, float rasterScale,
                          int margin) {
    const float unit = 1.0f / rasterScale;
    glyph.left = bitmap.left * unit;
    glyph.top = (roundf((style.size - 1) * (2.0f / 3.0f) * rasterScale) - bitmap.top) * unit;
    glyph.advance = (float)bitmap.advance26_6 / 64.0f * unit;
    glyph.width = (bitmap.width + margin) * unit;
    glyph.height = (bitmap.rows + margin) * unit;
    glyph.index = (int)bitmap.index;
}

namespace {
struct Pen {
    int x = 0, y = 0, rowHeight = 0;
};

// Row r of n takes colour + (end − colour) × r/(n − 1); one row uses the start colour.
void RowColour(const FontStyle& s, int r, int n, unsigned char out[3]) {
    const float t = n > 1 ? (float)r / (float)(n - 1) : 0.0f;
    for (int k = 0; k < 3; ++k) out[k] = (unsigned char)(int)(s.color[k] + (s.endColor[k] - s.color[k]) * t);
}

void PutBaked(const FontStyle& s, const FontGlyphBitmap& b, FontAtlasImage& img, int px, int py) {
    if (s.HasShadow()) {
        const int o = s.shadowOffset;
        for (int r = 0; r < b.rows; ++r)
            for (int c = 0; c < b.width; ++c) {
                const unsigned int cov = b.coverage[r * b.pitch + c];
                if (!cov) continue;
                unsigned char* d = img.pixels + ((size_t)(py + o + r) * img.width + px + o + c) * 4;
                d[0] = s.shadow[0];
                d[1] = s.shadow[1];
                d[2] = s.shadow[2];
                d[3] = (unsigned char)((cov * s.shadow[3]) >> 8);
            }
    }
    for (int r = 0; r < b.rows; ++r) {
        unsigned char rgb[3];
        RowColour(s, r, b.rows, rgb);
        for (int c = 0; c < b.width; ++c) {
            const unsigned int cov = b.coverage[r * b.pitch + c];
            if (!cov) continue;
            unsigned char* d = img.pixels + ((size_t)(py + r) * img.width + px + c) * 4;
            if (!d[0] && !d[1] && !d[2] && !d[3]) {
                d[0] = rgb[0];
                d[1] = rgb[1];
                d[2] = rgb[2];
                d[3] = (unsigned char)cov;
            } else {
                for (int k = 0; k < 3; ++k) d[k] = (unsigned char)((d[k] * (255 - cov) + rgb[k] * cov) >> 8);
                if (cov > d[3]) d[3] = (unsigned char)cov;
            }
        }
    }
}

void PutCoverage(const FontGlyphBitmap& b, FontAtlasImage& img, int px, int py) {
    for (int r = 0; r < b.rows; ++r)
        memcpy(img.pixels + (size_t)(py + r) * img.width + px, b.coverage + r * b.pitch, (size_t)b.width);
}

// Places one glyph; false when it does not fit below the atlas height.
bool Place(const FontStyle& s, const FontGlyphBitmap& b, Glyph_TextGL& g, FontAtlasImage& img, Pen& pen) {
    const int extra = s.shadowOffset;
    const int cw = b.width + extra, ch = b.rows + extra;
    if (pen.x + cw >= img.width) {
        pen.x = 0;
        pen.y += pen.rowHeight + 4;
    }
    if (pen.x == 0) pen.rowHeight = 0;
    if (ch > pen.rowHeight) pen.rowHeight = ch;
    if (pen.y + ch >= img.height || cw >= img.width) return false;
    if (img.bytesPerTexel == 4)
        PutBaked(s, b, img, pen.x, pen.y);
    else
        PutCoverage(b, img, pen.x, pen.y);
    g.u0 = (float)pen.x / img.width;
    g.v0 = (float)pen.y / img.height;
    g.u1 = (float)(pen.x + cw) / img.width;
    g.v1 = (float)(pen.y + ch) / img.height;
    pen.x += cw + 4;
    return true;
}
}  // namespace

int FontAtlas_RowsUsed(FT_Face face, const FontStyle& style, int width) {
    const int extra = style.shadowOffset;
    Pen pen;
    int bottom = 0;
    for (int i = 0; i < FontAtlas_Glyphs; ++i) {
        FontGlyphBitmap b;
        if (!FontGlyph_Load(face, (unsigned int)(32 + i), b)) continue;
        const int cw = b.width + extra, ch = b.rows + extra;
        FontGlyph_Release(b);
        // The same walk as Place: a glyph that does not fit on the row starts the next one.
        if (pen.x + cw >= width) {
            pen.x = 0;
            pen.y += pen.rowHeight + 4;
        }
        if (pen.x == 0) pen.rowHeight = 0;
        if (ch > pen.rowHeight) pen.rowHeight = ch;
        if (cw >= width) return -1;
        if (pen.y + ch > bottom) bottom = pen.y + ch;
        pen.x += cw + 4;
    }
    return bottom;
}

bool FontAtlas_Build(FT_Face face, FontStyle& style, Glyph_TextGL glyphs[FontAtlas_Glyphs], FontAtlasImage& out,
                     float rasterScale) {
    out = FontAtlasImage();
    if (!face || style.size <= 0 || style.size > 4096) return false;
    if (!(rasterScale >= FontAtlas_MinRaster && rasterScale <= FontAtlas_MaxRaster)) return false;
    if (!FontAtlas_SizeFace(face, style, rasterScale)) return false;
    style.shadowOffset = style.HasShadow() ? (int)lroundf(2.0f * rasterScale / FontAtlas_DefaultRaster) : 0;
    if (style.HasShadow() && style.shadowOffset < 1) style.shadowOffset = 1;

    // Ten cells of the nominal size per row at the default scale; the width follows the scale.
    const int cells = (int)floor(sqrt((double)FontAtlas_Glyphs) + 1.0);
    const int side =
        FontAtlas_NextPowerOfTwo((int)ceil(cells * style.size * (double)rasterScale / FontAtlas_DefaultRaster - 1e-6));
    if (side > FontAtlas_MaxWidth) return false;
    if (style.Baked() && style.color[3] == 0) {
        memset(style.color, 255, 4);
        memset(style.endColor, 255, 4);
    }

    // Where glyphs go depends on the width alone, so a first pass finds how many rows they
    // take: the atlas is allocated (and kept by the driver) at the smallest power-of-two height
    // that holds them, not as a square.
    const int used = FontAtlas_RowsUsed(face, style, side);
    if (used <= 0) return false;

    out.width = side;
    out.bytesPerTexel = style.TexelBytes();
    for (int height = FontAtlas_NextPowerOfTwo(used + 1); height <= FontAtlas_MaxHeight; height *= 2) {
        out.height = height;
        free(out.pixels);
        out.pixels = static_cast<unsigned char*>(calloc((size_t)out.width * height, (size_t)out.bytesPerTexel));
        if (!out.pixels) break;
        Pen pen;
        bool fits = true;
        for (int i = 0; i < FontAtlas_Glyphs && fits; ++i) {
            Glyph_TextGL& g = glyphs[i];
            g = Glyph_TextGL();
            g.code = 32 + i;
            FontGlyphBitmap b;
            if (!FontGlyph_Load(face, (unsigned int)g.code, b))
                continue;  // no glyph: the record stays all zero but for its code
            FontGlyph_SetMetrics(g, b, style, rasterScale, style.shadowOffset);
            fits = Place(style, b, g, out, pen);
            FontGlyph_Release(b);
        }
        if (!fits) continue;
        // A face whose printable characters all come out without a single pixel (a file cut
        // short keeps its tables but loses its outlines) would draw every text invisibly.
        bool inked = false;
        for (int i = 1; i < FontAtlas_Glyphs && !inked; ++i) inked = glyphs[i].width > 0 && glyphs[i].height > 0;
        if (inked) return true;
        break;
    }
    free(out.pixels);
    out = FontAtlasImage();
    return false;
}
