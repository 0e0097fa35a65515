#pragma once
// Pair kerning of a font, read by HarfBuzz: the 'kern' table in both its Windows form (version 0)
// and its Apple form (version 1.0, which the Play font the game ships carries and FreeType's own
// kerning call ignores), and GPOS pair positioning, where many current fonts keep their kerning.
//
// The renderer places glyphs itself, one pair at a time, so only the pair adjustment is asked of
// HarfBuzz: each pair of glyph indices is shaped on its own, with the font's substitution tables
// (GSUB, morx, mort) hidden so the two glyphs stay the two glyphs drawn. Results are cached.
// Values are in font units.

#include <cstddef>
#include <cstdint>

struct hb_face_t;
struct hb_font_t;
struct hb_buffer_t;

class FontKerning {
public:
    FontKerning() = default;
    ~FontKerning() { Clear(); }
    FontKerning(const FontKerning&) = delete;
    FontKerning& operator=(const FontKerning&) = delete;

    // Reads the font file; the bytes must stay unchanged and alive until Clear (the caller's copy
    // of the file is used in place). Returns whether the font has any kerning data at all.
    bool Load(const unsigned char* file, size_t size);
    void Clear();

    // The adjustment between two glyph indices in font units, 0 when the pair is not kerned.
    int Get(unsigned int left, unsigned int right) const;
    bool HasKerning() const { return m_font != nullptr; }

private:
    int Shape(unsigned int left, unsigned int right) const;

    struct Slot {
        uint32_t key;  // (left << 16 | right) + 1; 0 = empty
        int32_t value;
    };
    enum { CacheSlots = 4096 };

    hb_face_t* m_real = nullptr;  // the file's face
    hb_face_t* m_face = nullptr;  // the same without its substitution tables
    hb_font_t* m_parent = nullptr;
    hb_font_t* m_font = nullptr;  // glyph indices in, via private-use code points
    hb_buffer_t* m_buffer = nullptr;
    unsigned int m_glyphCount = 0;
    mutable Slot* m_cache = nullptr;
    mutable unsigned int m_cached = 0;
};
