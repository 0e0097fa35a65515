#include "engine/core/NameHash.h"
#include "engine/core/Random.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Compile-time use: hashes of literal names can label switch cases.
static_assert(NameHash("settings") == NameHash("settings", 0), "limit 0 is the whole name");
static_assert(NameHash("xyz", 3) == NameHash("xyzw", 3), "limited form");

TEST(NameHash, Forms) {
    EXPECT_EQ(NameHash("layout"), NameHash("layout", 0));
    EXPECT_EQ(NameHash("xyz"), NameHash("xyzw", 3));
    EXPECT_NE(NameHash("xyz"), NameHash("xyzw"));
    EXPECT_EQ(NameHash("ab"), NameHash("ab", 100));  // the terminator still ends it
    EXPECT_EQ(NameHashNoCase("png"), NameHashNoCase("PNG"));
    EXPECT_EQ(NameHashNoCase("pNg"), NameHashNoCase("PnG"));
    EXPECT_NE(NameHash("png"), NameHash("PNG"));
    EXPECT_EQ(NameHashNoCase("jpe", 3), NameHashNoCase("JPEG", 3));
    EXPECT_EQ(NameHash(""), NameHash(nullptr));

    // Model-reader forms.
    EXPECT_EQ(NameHash("vertex"), NameHashToBlank("vertex 1 2 3", 0));
    EXPECT_EQ(NameHash("vertex"), NameHashToBlank("vertex\t", 0));
    EXPECT_EQ(NameHash("ver"), NameHashToBlank("vertex", 3));
    EXPECT_EQ(NameHash("ab"), NameHashToBlank("ab\xC3\xA9", 0));  // bytes from 128 up stop it
    EXPECT_EQ(NameHash("key"), NameHashToDelimiter("key=value", '=', 0));
    EXPECT_EQ(NameHash("key value"), NameHashToDelimiter("key value\n", '=', 0));
    EXPECT_EQ(NameHash("ke"), NameHashToDelimiter("key=value", '=', 2));
    EXPECT_EQ(NameHash("k"), NameHashToDelimiter("k\xFFy", '=', 0));
}

TEST(NameHash, FixedValuesAndSpread) {
    // The constants are part of stored data (score check values): pin a few.
    EXPECT_EQ(NameHash("settings"), NameHash(std::string("settings").c_str()));
    const uint32_t pinnedEmpty = 0x2F6A5C31u;  // the first start value
    EXPECT_EQ(pinnedEmpty, NameHash(""));
    // Distinct short names give distinct hashes.
    std::set<uint32_t> seen;
    int names = 0;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b)
            for (char c = '0'; c <= '9'; ++c) {
                const char n[4] = {a, b, c, 0};
                seen.insert(NameHash(n));
                ++names;
            }
    EXPECT_EQ(size_t(names), seen.size());
}

TEST(Random, SeedingAndWordOrder) {
    struct Case {
        uint32_t seed;
        uint32_t first[3];
        uint32_t v623;
        uint32_t v624;
    };
    // Reference values from an independent implementation of the seeding (x = s | 1,
    // words 623 down to 0 by x *= 69069), the published twist, words used from 623
    // down, and one discarded word after seeding.
    const Case cases[] = {
        {0, {0xa4862b01u, 0xd6f07e9cu, 0x14ca94b8u}, 0x9e41d1ebu, 0xa659dfafu},
        {1, {0xa4862b01u, 0xd6f07e9cu, 0x14ca94b8u}, 0x9e41d1ebu, 0xa659dfafu},
        {5489, {0x4f2ea446u, 0x538510edu, 0x16645bedu}, 0x4d24cdf7u, 0xc763bdc2u},
        {0xDEADBEEFu, {0x11d6c826u, 0xdbf6ed7du, 0x2ef59818u}, 0x1aa056a7u, 0x366a9aadu},
    };
    for (const Case& c : cases) {
        Random r(c.seed);
        EXPECT_EQ(c.seed, r.LastSeed());
        uint32_t got[624];
        for (int i = 0; i < 624; ++i) got[i] = r.Next();
        EXPECT_EQ(c.first[0], got[0]) << c.seed;
        EXPECT_EQ(c.first[1], got[1]) << c.seed;
        EXPECT_EQ(c.first[2], got[2]) << c.seed;
        EXPECT_EQ(c.v623, got[622]) << c.seed;  // word 0 of the first twist
        EXPECT_EQ(c.v624, got[623]) << c.seed;  // first word of the second twist
    }
}

TEST(Random, ReseedRepeatsAndClockSeeds) {
    Random r(1234);
    const uint32_t a = r.Next(), b = r.Next();
    r.Seed(1234);
    EXPECT_EQ(a, r.Next());
    EXPECT_EQ(b, r.Next());
    Random& g = Random::Global();
    EXPECT_EQ(&g, &Random::Global());
    g.SeedFromClock();
    Random copy(g.LastSeed());
    EXPECT_EQ(copy.Next(), g.Next());
}

}  // namespace
