#pragma once
// A font resource: a FreeType face whose 96 printable ASCII characters are rendered once into a
// glyph atlas texture; other characters are rendered on first use, each into a texture of its
// own. Text is drawn as textured quads batched in a vertex list, with pair kerning or a fixed
// character width, word wrapping and line feeds.
//
// Glyphs are rasterised at 1.5 times the nominal size and every metric is scaled by 2/3, so text
// comes out at the nominal size with smoother edges. Drawing uses the current RAL colour: it tints
// a coverage-only atlas and multiplies baked colours.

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
    float m_glyphScale = 2.0f / 3.0f;
    FontKerning m_kerning;  // pair kerning from the kern table or GPOS
    FontStyle m_style;
};
