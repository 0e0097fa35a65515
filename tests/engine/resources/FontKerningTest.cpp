// The 'kern' table reader, on small tables built here byte by byte in both the Apple and the
// Windows form, and on the Play font the game ships (whose Apple-form table FreeType's own
// kerning call does not read).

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

// An Apple table: format 0 pairs, then a format 2 class subtable in which glyphs 10..11 form
// left classes 0 and 1 and glyphs 20..22 right classes 0, 1, 1.
std::vector<unsigned char> AppleTable(unsigned secondCoverageFlags = 0) {
    Bytes t;
    t.U32(0x00010000);
    t.U32(2);
    // Subtable 1, format 0.
    size_t start = t.b.size();
    t.U32(0);
    t.U16(0x0000);
    t.U16(0);
    Format0(t, {{5, 7, -40}, {10, 21, -3}, {3, 4, 12}});
    t.Put32(start, (unsigned)(t.b.size() - start));
    // Subtable 2, format 2 (offsets from the subtable's start).
    start = t.b.size();
    t.U32(0);
    t.U16(0x0002 | secondCoverageFlags);
    t.U16(0);
    const size_t header = t.b.size();
    t.U16(4);  // row width: two 16-bit values per row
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
    t.U16(0);
    t.U16(2);
    t.U16(2);
    const size_t array = t.b.size() - start;
    t.S16(-10);
    t.S16(-20);  // row of left class 0
    t.S16(-30);
    t.S16(0);  // row of left class 1
    t.Put16(header + 2, (unsigned)leftTable);
    t.Put16(header + 4, (unsigned)rightTable);
    t.Put16(header + 6, (unsigned)array);
    t.Put16(leftOffsetsAt, (unsigned)array);
    t.Put16(leftOffsetsAt + 2, (unsigned)(array + 4));
    t.Put32(start, (unsigned)(t.b.size() - start));
    return t.b;
}

TEST(FontKerning, AppleTableReadsPairsAndClassesAndAddsThemUp) {
    const std::vector<unsigned char> table = AppleTable();
    FontKerning k;
    ASSERT_TRUE(k.Load(table.data(), table.size()));
    struct Case {
        unsigned l, r;
        int want;
    } cases[] = {
        {5, 7, -40},   {3, 4, 12},  {7, 5, 0},   {10, 20, -10}, {10, 21, -20 - 3}, {10, 22, -20},
        {11, 20, -30}, {11, 22, 0}, {12, 20, 0}, {10, 23, 0},   {70000, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(k.Get(c.l, c.r), c.want) << c.l << "-" << c.r;
}

TEST(FontKerning, CrossStreamVerticalAndVariationSubtablesAreSkipped) {
    for (unsigned flag : {0x8000u, 0x4000u, 0x2000u}) {
        const std::vector<unsigned char> table = AppleTable(flag);
        FontKerning k;
        ASSERT_TRUE(k.Load(table.data(), table.size()));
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
    // Minimum values: not kerning, skipped.
    t.U16(0);
    t.U16(6 + 8 + 6);
    t.U16(0x0003);
    Format0(t, {{1, 2, -100}});
    FontKerning k;
    ASSERT_TRUE(k.Load(t.b.data(), t.b.size()));
    EXPECT_EQ(k.Get(1, 2), -7);
    EXPECT_EQ(k.Get(2, 1), 9);
    EXPECT_EQ(k.PairCount(), 2u);
}

TEST(FontKerning, DamagedTablesFailOrKeepWhatWasWholeWithoutReadingPastTheEnd) {
    const std::vector<unsigned char> table = AppleTable();
    for (size_t cut = 0; cut < table.size(); ++cut) {
        // A copy of exactly `cut` bytes, so the sanitizer build sees any read past it.
        std::vector<unsigned char> part(table.begin(), table.begin() + cut);
        FontKerning k;
        k.Load(part.data(), part.size());
        EXPECT_LE(k.PairCount(), 8u) << cut;
        const int v = k.Get(5, 7);
        EXPECT_TRUE(v == 0 || v == -40) << cut;
    }
    const unsigned char unknownVersion[] = {0, 2, 0, 0, 0, 0, 0, 0};
    FontKerning k;
    EXPECT_FALSE(k.Load(unknownVersion, sizeof unknownVersion));
    EXPECT_FALSE(k.Load(nullptr, 0));
    EXPECT_EQ(k.Get(5, 7), 0);
}

}  // namespace
