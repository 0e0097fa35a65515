// Pair kerning through HarfBuzz on small 'kern' tables built here byte by byte, in the Apple and
// the Windows form, each wrapped in the least font HarfBuzz reads (head, hhea, maxp, hmtx, kern).

#include "engine/resources/FontKerning.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Bytes {
    std::vector<unsigned char> b;
    void U16(unsigned v) {
        b.push_back((unsigned char)(v >> 8));
        b.push_back((unsigned char)v);
    }
    void U32(unsigned v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void S16(int v) { U16((unsigned)(v & 0xFFFF)); }
    void Put16(size_t at, unsigned v) {
        b[at] = (unsigned char)(v >> 8);
        b[at + 1] = (unsigned char)v;
    }
    void Put32(size_t at, unsigned v) {
        Put16(at, v >> 16);
        Put16(at + 2, v & 0xFFFF);
    }
};

struct KernPair {
    unsigned left, right;
    int value;
};

// Format 0 data: count, three search fields, records.
void Format0(Bytes& t, const std::vector<KernPair>& pairs) {
    t.U16((unsigned)pairs.size());
    t.U16(0);
    t.U16(0);
    t.U16(0);
    for (const KernPair& p : pairs) {
        t.U16(p.left);
        t.U16(p.right);
        t.S16(p.value);
    }
}

// An Apple table: format 0 pairs (sorted, as the format requires), then a format 2 class
// subtable in which glyphs 10..11 form left classes 0 and 1 and glyphs 20..22 right classes 1, 2,
// 2; right class 0, the glyphs the class table does not list, is a column of zeros.
std::vector<unsigned char> AppleTable(unsigned secondCoverageFlags = 0) {
    Bytes t;
    t.U32(0x00010000);
    t.U32(2);
    // Subtable 1, format 0.
    size_t start = t.b.size();
    t.U32(0);
    t.U16(0x0000);
    t.U16(0);
    Format0(t, {{3, 4, 12}, {5, 7, -40}, {10, 21, -3}});
    t.Put32(start, (unsigned)(t.b.size() - start));
    // Subtable 2, format 2 (offsets from the subtable's start).
    start = t.b.size();
    t.U32(0);
    t.U16(0x0002 | secondCoverageFlags);
    t.U16(0);
    const size_t header = t.b.size();
    t.U16(6);  // row width: three 16-bit values per row
    t.U16(0);
    t.U16(0);
    t.U16(0);
    const size_t leftTable = t.b.size() - start;
    t.U16(10);
    t.U16(2);
    const size_t leftOffsetsAt = t.b.size();
    t.U16(0);
    t.U16(0);
    const size_t rightTable = t.b.size() - start;
    t.U16(20);
    t.U16(3);
    t.U16(2);
    t.U16(4);
    t.U16(4);
    const size_t array = t.b.size() - start;
    t.S16(0);
    t.S16(-10);
    t.S16(-20);  // row of left class 0
    t.S16(0);
    t.S16(-30);
    t.S16(0);  // row of left class 1
    t.Put16(header + 2, (unsigned)leftTable);
    t.Put16(header + 4, (unsigned)rightTable);
    t.Put16(header + 6, (unsigned)array);
    t.Put16(leftOffsetsAt, (unsigned)array);
    t.Put16(leftOffsetsAt + 2, (unsigned)(array + 6));
    t.Put32(start, (unsigned)(t.b.size() - start));
    return t.b;
}

// A font of 30 glyphs, each 500 units wide in 1000 per em, holding the given 'kern' table.
std::vector<unsigned char> FontWith(const std::vector<unsigned char>& kern) {
    const unsigned glyphs = 30;
    Bytes head, hhea, maxp, hmtx;
    head.U32(0x00010000);                     // version
    head.U32(0x00010000);                     // font revision
    head.U32(0);                              // checksum adjustment
    head.U32(0x5F0F3CF5);                     // magic
    head.U16(0);                              // flags
    head.U16(1000);                           // units per em
    for (int i = 0; i < 8; ++i) head.U32(0);  // created, modified
    for (int i = 0; i < 4; ++i) head.U16(0);  // bounding box
    head.U16(0);                              // mac style
    head.U16(8);                              // smallest readable size
    head.U16(2);                              // direction hint
    head.U16(0);                              // short loca offsets
    head.U16(0);                              // glyph data format
    hhea.U32(0x00010000);
    hhea.S16(800);
    hhea.S16(-200);
    hhea.S16(0);
    hhea.U16(500);                                          // widest advance
    for (int i = 0; i < 11; ++i) hhea.U16(i == 4 ? 1 : 0);  // bearings, caret, reserved, format
    hhea.U16(glyphs);                                       // advances in hmtx
    maxp.U32(0x00005000);
    maxp.U16(glyphs);
    for (unsigned g = 0; g < glyphs; ++g) {
        hmtx.U16(500);
        hmtx.S16(0);
    }
    struct Table {
        const char* tag;
        const std::vector<unsigned char>* data;
    } tables[] = {{"head", &head.b}, {"hhea", &hhea.b}, {"hmtx", &hmtx.b}, {"kern", &kern}, {"maxp", &maxp.b}};
    Bytes f;
    f.U32(0x00010000);
    f.U16(5);
    f.U16(64);
    f.U16(2);
    f.U16(16);
    size_t offset = 12 + 16 * 5;
    for (const Table& t : tables) {
        for (int i = 0; i < 4; ++i) f.b.push_back((unsigned char)t.tag[i]);
        f.U32(0);
        f.U32((unsigned)offset);
        f.U32((unsigned)t.data->size());
        offset += (t.data->size() + 3) & ~size_t(3);
    }
    for (const Table& t : tables) {
        f.b.insert(f.b.end(), t.data->begin(), t.data->end());
        while (f.b.size() % 4) f.b.push_back(0);
    }
    return f.b;
}

TEST(FontKerning, AppleTableReadsPairsAndClassesAndAddsThemUp) {
    const std::vector<unsigned char> font = FontWith(AppleTable());
    FontKerning k;
    ASSERT_TRUE(k.Load(font.data(), font.size()));
    struct Case {
        unsigned l, r;
        int want;
    } cases[] = {
        {5, 7, -40},   {3, 4, 12},  {7, 5, 0},   {10, 20, -10}, {10, 21, -20 - 3}, {10, 22, -20},
        {11, 20, -30}, {11, 22, 0}, {12, 20, 0}, {10, 23, 0},   {70000, 1, 0},     {5, 30, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(k.Get(c.l, c.r), c.want) << c.l << "-" << c.r;
    // Asked again, from the cache.
    for (const Case& c : cases) EXPECT_EQ(k.Get(c.l, c.r), c.want) << c.l << "-" << c.r;
}

TEST(FontKerning, CrossStreamAndVerticalSubtablesDoNotMoveGlyphsSideways) {
    for (unsigned flag : {0x8000u, 0x4000u}) {
        const std::vector<unsigned char> font = FontWith(AppleTable(flag));
        FontKerning k;
        ASSERT_TRUE(k.Load(font.data(), font.size()));
        EXPECT_EQ(k.Get(10, 20), 0) << std::hex << flag;
        EXPECT_EQ(k.Get(10, 21), -3) << std::hex << flag;
    }
}

TEST(FontKerning, WindowsTableKeepsOnlyHorizontalKerningValues) {
    Bytes t;
    t.U16(0);
    t.U16(2);
    // Horizontal kerning values, format 0.
    t.U16(0);
    t.U16(6 + 8 + 12);
    t.U16(0x0001);
    Format0(t, {{1, 2, -7}, {2, 1, 9}});
    // Vertical kerning values: not for text set in rows.
    t.U16(0);
    t.U16(6 + 8 + 6);
    t.U16(0x0000);
    Format0(t, {{1, 2, -100}});
    const std::vector<unsigned char> font = FontWith(t.b);
    FontKerning k;
    ASSERT_TRUE(k.Load(font.data(), font.size()));
    EXPECT_EQ(k.Get(1, 2), -7);
    EXPECT_EQ(k.Get(2, 1), 9);
    EXPECT_EQ(k.Get(1, 1), 0);
}

TEST(FontKerning, DamagedFontsFailOrKernWithoutReadingPastTheEnd) {
    const std::vector<unsigned char> font = FontWith(AppleTable());
    for (size_t cut = 0; cut < font.size(); cut += 3) {
        // A copy of exactly `cut` bytes, so the sanitizer build sees any read past it.
        std::vector<unsigned char> part(font.begin(), font.begin() + cut);
        FontKerning k;
        k.Load(part.data(), part.size());
        const int v = k.Get(5, 7);
        EXPECT_TRUE(v == 0 || v == -40) << cut;
    }
    FontKerning k;
    EXPECT_FALSE(k.Load(nullptr, 0));
    const unsigned char junk[] = "not a font at all";
    EXPECT_FALSE(k.Load(junk, sizeof junk));
    EXPECT_EQ(k.Get(5, 7), 0);
    // Without any kerning table there is nothing to shape.
    const std::vector<unsigned char> bare = FontWith({});
    EXPECT_FALSE(k.Load(bare.data(), bare.size()));
}

}  // namespace
