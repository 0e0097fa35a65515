#pragma once
// Kerning pairs read straight from a font's 'kern' table, for fonts whose table FreeType's own
// kerning call does not read: it understands only the Windows form (version 0), while many fonts
// (the Play font the game ships among them) carry the Apple form (version 1.0). Both forms are
// read here, with ordered pair lists (format 0) and class tables (format 2); vertical,
// cross-stream and variation subtables are skipped. Values are in font units.

#include <cstddef>
#include <cstdint>

class FontKerning {
public:
    FontKerning() = default;
    ~FontKerning() { Clear(); }
    FontKerning(const FontKerning&) = delete;
    FontKerning& operator=(const FontKerning&) = delete;

    // Reads the table bytes (as FT_Load_Sfnt_Table returns them). Returns whether any pair was
    // found; a damaged table keeps the pairs read before the damage.
    bool Load(const unsigned char* table, size_t size);
    void Clear();

    // The adjustment between two glyph indices in font units, 0 when the pair is not kerned.
    int Get(unsigned int left, unsigned int right) const;
    size_t PairCount() const { return m_count; }

private:
    struct Pair {
        uint32_t key;  // left << 16 | right
        int16_t value;
    };
    struct ClassTable {
        const unsigned char* subtable;
        size_t size;
    };

    bool AddPair(uint32_t key, int value);
    void LoadFormat0(const unsigned char* data, size_t size);
    void LoadFormat2(const unsigned char* sub, size_t size, size_t headerSize);

    Pair* m_pairs = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
};
