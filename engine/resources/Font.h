#pragma once
// A font resource: a FreeType face whose 96 printable ASCII characters are rendered once into a
// glyph atlas texture; other characters are rendered on first use, each into a texture of its
// own. Text is drawn as textured quads batched in a vertex list, with pair kerning or a fixed
// character width, word wrapping and line feeds.
//
// Glyphs are rasterised at the nominal size times a raster scale and every metric is divided by it,
// so text keeps its size in text units. The scale follows the screen pixels a text unit covers
// where the text is drawn (MatchScale), so that text is drawn texel for pixel, sharp at every
// window size; a font made before any text was drawn takes the last scale asked for anywhere
// (SetRasterHint), 1.5 before that.

#include "engine/core/Array.h"
#include "engine/resources/FontAtlas.h"
#include "engine/resources/FontKerning.h"
#include "engine/resources/Texture.h"
#include "engine/resources/VertexList.h"

class FileData;

class Font : public GLObject {
public:
    explicit Font(uint32_t key);
    ~Font() override;

    // Frees everything a load made and leaves the font unloaded.
    void DestroyGL() override;
    bool IsValid() const override { return m_loaded; }
    bool CreateGL() override { return false; }
    void Bind() override {}
    void SetParameters(const ResourceParameter* params, int count) override;

    bool LoadFromData(FileData* data);
    bool LoadFromMemory(const unsigned char* bytes, unsigned int size);

    // Text is about to be drawn at `pixelsPerUnit` screen pixels a text unit in a viewport of
    // width × height pixels. The atlas is made again at that scale (FontAtlas_RasterFor) when it is
    // finer than the atlas's, or coarser once the viewport's size changed (a window resized);
    // differences under half a per cent are let be. Layouts of different scales drawn into one
    // viewport keep the finest, so the atlas is not made again frame after frame. Glyphs outside
    // ASCII are rendered again as they are met. When the atlas cannot be made at the new scale
    // the old one stays.
    void MatchScale(float pixelsPerUnit, int viewportWidth, int viewportHeight);
    float RasterScale() const { return m_rasterScale; }
    // The scale fonts loaded from now on are made at, with the viewport it was asked for in.
    static void SetRasterHint(float pixelsPerUnit, int viewportWidth, int viewportHeight);
    static void ClearRasterHint();

    // Draws (or with measureOnly only lays out) UTF-8 text from the origin; a wrap width or
    // maximum height ≤ 0 means none. Returns the height of the text block; widest, when given,
    // receives the widest line. Nothing is drawn and 0 returned without a loaded font or text.
    float DrawText(const char* text, float wrapWidth, bool measureOnly, float* widest, float maxHeight);

    // Width of the text up to its first blank, control byte or end (at most length bytes, or
    // 10000 when length is 0), times the text scale.
    float MeasureWord(const char* text, int length) const;

    // Set by the caller before drawing.
    float origin[3] = {0, 0, 0};
    float textScale = 1.0f;
    float charWidth = -1.0f;  // > 0: fixed advance per character instead of kerning
    // The screen's pixel grid in text units: where pixel (0, 0) starts, and the pixels a unit
    // covers across and down (0: unknown). Glyphs drawn at the text scale 1 start on a pixel, so
    // an atlas made for that many pixels a unit is drawn texel for pixel.
    float pixelGrid[4] = {0, 0, 0, 0};
    // The colour the text is drawn in, premultiplied for a premultiplied font. Where the texels
    // hold no colour of their own (a tinted atlas, glyphs outside ASCII) the font's colour is
    // multiplied in.
    float colour[4] = {1, 1, 1, 1};

    uint32_t Key() const { return m_key; }
    int NominalSize() const { return m_style.size; }
    float LineHeight() const { return m_lineHeight; }
    const FontStyle& Style() const { return m_style; }
    bool IsBold() const { return m_style.bold; }
    unsigned int AtlasTexture() const { return m_atlas; }
    int AtlasWidth() const { return m_atlasWidth; }
    int AtlasHeight() const { return m_atlasHeight; }
    bool AtlasIsAlphaOnly() const { return m_atlasTexelBytes == 1; }
    int AtlasTexelBytes() const { return m_atlasTexelBytes; }
    // The record of an ASCII character (32..127), or null.
    const Glyph_TextGL* AsciiGlyph(int code) const;
    // The record of any code point, rendering it on first use; null without a loaded font.
    const Glyph_TextGL* GlyphFor(unsigned int code, unsigned char lastByte);
    int NonAsciiGlyphCount() const;

private:
    float Kerning(int previousIndex, int index) const;
    const Glyph_TextGL* FindNonAscii(unsigned int code, unsigned char lastByte) const;
    void FlushQuads();
    // Renders the ASCII atlas at a raster scale and uploads it; the old atlas, glyph records and
    // glyphs outside ASCII stay unless this succeeds.
    bool MakeAtlas(float rasterScale);
    void DropNonAsciiGlyphs();
    // Sets the drawing colour for quads of the given texture.
    void ApplyColour(unsigned int texture) const;

    typedef Array<Glyph_TextGL*, DeletePolicy_Delete> GlyphBucket;

    uint32_t m_key;
    Glyph_TextGL* m_glyphs = nullptr;  // 96 records, made at load
    unsigned int m_atlas = 0;
    int m_atlasWidth = 0, m_atlasHeight = 0;
    int m_atlasTexelBytes = 1;
    FT_Face m_face = nullptr;
    unsigned char* m_fileCopy = nullptr;  // the face reads from this copy of the file
    bool m_loaded = false;
    GlyphBucket** m_buckets = nullptr;  // 256 buckets by a character's last UTF-8 byte
    VertexList_2D_Tex m_vertices;
    float m_lineHeight = 0.0f;
    float m_rasterScale = FontAtlas_DefaultRaster;
    int m_rasterViewport[2] = {0, 0};  // the viewport the scale was chosen for; 0 × 0: none
    FontKerning m_kerning;             // pair kerning from the kern table or GPOS
    FontStyle m_style;
};
