/*
 * Exercises StringDyn, a growable text buffer, from its shared empty state through capacity
 * growth, setting, appending, inserting, formatting, cutting, comparing and converting, including
 * calls whose source points into the string's own storage. The StringDynFiles fixture gives each
 * file test a fresh temporary folder, which it writes raw bytes into and removes afterwards, so
 * LoadFile and SaveFile run against real files. Each test builds its own strings, so they share no
 * state.
 */
#include "tests/TempFolder.h"
#include "engine/core/StringDyn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A default string owns no storage: capacity 0, and CStr still returns a readable empty text that
// is the same pointer for every fresh string.
TEST(StringDyn, FreshStringIsEmptySharedText) {
    StringDyn s;
    EXPECT_EQ(0u, s.Length());
    EXPECT_EQ(0u, s.Capacity());
    ASSERT_NE(nullptr, s.CStr());
    EXPECT_STREQ("", s.CStr());
    StringDyn t;
    // Both point at the one shared empty text.
    EXPECT_EQ(s.CStr(), t.CStr());
    s.Clear();
    s.Format("%s", "");
    EXPECT_STREQ("", s.CStr());
    EXPECT_EQ(0u, s.Length());
    // A null format is accepted and leaves the text empty rather than failing.
    s.Format(nullptr);
    EXPECT_STREQ("", s.CStr());
}

TEST(StringDyn, CapacityRule) {
    struct Case {
        uint32_t length;
        uint32_t capacity;
    };
    // Capacity is the smallest multiple of 32 above the length, leaving room for the terminator:
    // 31 fits in 32, 32 needs 33 bytes and so 64, and 100 gives 128.
    const Case cases[] = {{1, 32}, {30, 32}, {31, 32}, {32, 64}, {63, 64}, {64, 96}, {100, 128}};
    for (const Case& c : cases) {
        StringDyn s;
        s.Set(std::string(c.length, 'x').c_str());
        EXPECT_EQ(c.length, s.Length()) << c.length;
        EXPECT_EQ(c.capacity, s.Capacity()) << c.length;
    }
    // A later shorter text keeps the storage.
    StringDyn s;
    // 32 characters plus the terminator exceed 32 bytes, so the storage is 64.
    s.Set(std::string(32, 'a').c_str());
    ASSERT_EQ(64u, s.Capacity());
    s.Set("short");
    EXPECT_EQ(64u, s.Capacity());
    EXPECT_STREQ("short", s.CStr());
    s.Clear();
    EXPECT_EQ(64u, s.Capacity());
    // Free, unlike Clear, gives the storage back and returns to the shared empty text.
    s.Free();
    EXPECT_EQ(0u, s.Capacity());
    EXPECT_STREQ("", s.CStr());
    // Growth by appending follows the same rule.
    StringDyn a;
    // Thirty-one characters still fit in 32 with the terminator; the thirty-second append forces
    // 64.
    for (int i = 0; i < 31; ++i) a.Append('q');
    EXPECT_EQ(32u, a.Capacity());
    a.Append('q');
    EXPECT_EQ(64u, a.Capacity());
}

TEST(StringDyn, SetVariants) {
    StringDyn s("hello");
    // A null source empties the string.
    s.Set(nullptr);
    EXPECT_EQ(0u, s.Length());
    s.Set("abcdef", 3);
    EXPECT_STREQ("abc", s.CStr());
    // An explicit length of 0 wins over the non-empty source.
    s.Set("zzz", 0);
    EXPECT_STREQ("", s.CStr());
    StringDyn other("copy me");
    s.Set(other);
    EXPECT_TRUE(s.Equals(other));
    // Set copies into the string's own storage instead of sharing the other string's buffer.
    EXPECT_NE(s.CStr(), other.CStr());
    s = s;  // self-assignment keeps the text
    EXPECT_STREQ("copy me", s.CStr());
}

TEST(StringDyn, SetFromOwnBufferKeepsText) {
    StringDyn s("hello world");
    // Each source overlaps the destination: the whole text, the suffix from index 6, and three
    // characters from index 1, so the copy must tolerate aliasing.
    s.Set(s.CStr());
    EXPECT_STREQ("hello world", s.CStr());
    s.Set(s.CStr() + 6);
    EXPECT_STREQ("world", s.CStr());
    s.Set(s.CStr() + 1, 3);
    EXPECT_STREQ("orl", s.CStr());
}

TEST(StringDyn, AppendOwnTextAcrossGrowth) {
    StringDyn s(std::string(30, 'k').c_str());
    s.Append(s.CStr());  // needs to grow: source moves with the reallocation
    EXPECT_EQ(std::string(60, 'k'), s.CStr());
    s.Set("ab");
    // Appending a string to itself must read the old length before the text grows, giving "abab".
    s.Append(s);
    EXPECT_STREQ("abab", s.CStr());
}

TEST(StringDyn, AppendAndInsert) {
    StringDyn s;
    s.Append(static_cast<const char*>(nullptr));
    EXPECT_STREQ("", s.CStr());
    s.Append("abc");
    s.Append("defgh", 2);
    s.Append('!');
    EXPECT_STREQ("abcde!", s.CStr());
    s.Insert(0, ">");
    EXPECT_STREQ(">abcde!", s.CStr());
    s.Insert(3, "--");
    EXPECT_STREQ(">ab--cde!", s.CStr());
    // A position past the end appends.
    s.Insert(100, "<");
    EXPECT_STREQ(">ab--cde!<", s.CStr());
    s.Insert(2, "");
    EXPECT_STREQ(">ab--cde!<", s.CStr());
    // The source starts at index 7 of ">ab--cde!<", that is "e!<", and is inserted at index 1,
    // shifting the rest right.
    s.Insert(1, s.CStr() + 7);  // own text
    EXPECT_STREQ(">e!<ab--cde!<", s.CStr());
}

TEST(StringDyn, AppendUnlessLast) {
    struct Case {
        const char* start;
        char c;
        const char* set;
        const char* expect;
    };
    // With no set only c itself suppresses the append; with a set, any of its characters as the
    // last one does, so "a\\" stays unchanged while "a:" gets '/'. An empty string always gets c.
    const Case cases[] = {
        {"", '/', nullptr, "/"},    {"a", '/', nullptr, "a/"}, {"a/", '/', nullptr, "a/"},
        {"a\\", '/', "\\/", "a\\"}, {"a:", '/', "\\/", "a:/"}, {"", '/', "\\/", "/"},
    };
    for (const Case& c : cases) {
        StringDyn s(c.start);
        s.AppendUnlessLast(c.c, c.set);
        EXPECT_STREQ(c.expect, s.CStr()) << c.start;
    }
}

TEST(StringDyn, FormatLongerThanCapacityIsWhole) {
    StringDyn s("x");
    ASSERT_EQ(32u, s.Capacity());
    const std::string big(1000, 'z');
    // One bracket, 1000 letters, one bracket and two digits make 1004 characters, so the capacity
    // grows to 1024 in one step.
    s.Format("[%s]%d", big.c_str(), 42);
    EXPECT_EQ("[" + big + "]42", s.CStr());
    EXPECT_EQ(1004u, s.Length());
    EXPECT_EQ(1024u, s.Capacity());
    // A shorter result keeps the larger storage.
    s.Format("%d", 7);
    EXPECT_STREQ("7", s.CStr());
    EXPECT_EQ(1024u, s.Capacity());
    // Arguments may point into the string itself.
    s.Set("abc");
    // Both arguments point into the text being overwritten, so formatting must not clobber them
    // before reading.
    s.Format("%s-%s", s.CStr(), s.CStr());
    EXPECT_STREQ("abc-abc", s.CStr());
    s.AppendFormat("+%s", s.CStr());
    EXPECT_STREQ("abc-abc+abc-abc", s.CStr());
    // 2.25 with width 5, zero padding and one decimal prints as "002.2"; the 700 letters force
    // growth in the middle of an append.
    s.AppendFormat("%05.1f|%s", 2.25, std::string(700, 'y').c_str());
    EXPECT_EQ("abc-abc+abc-abc002.2|" + std::string(700, 'y'), s.CStr());
}

TEST(StringDyn, SetLength) {
    StringDyn s("abcdef");
    s.SetLength(3);
    EXPECT_STREQ("abc", s.CStr());
    // SetLength acts only when the new length is below the capacity; 32 equals it, so the length
    // stays 3.
    s.SetLength(32);  // not below the capacity: nothing
    EXPECT_EQ(3u, s.Length());
    StringDyn e;
    e.SetLength(0);  // capacity 0: nothing, shared text untouched
    EXPECT_STREQ("", e.CStr());
    ASSERT_TRUE(e.Reserve(100));
    EXPECT_EQ(128u, e.Capacity());
    // Text written straight into Buffer counts only once SetLength records its length.
    std::snprintf(e.Buffer(), e.Capacity(), "%s", "filled");
    e.SetLength(6);
    EXPECT_STREQ("filled", e.CStr());
}

TEST(StringDyn, CutsAndSearches) {
    struct Case {
        const char* text;
        int op;
        char c;
        bool result;
        const char* after;
    };
    // op: 0 CutAtFirst, 1 CutAtLast, 2 CutAfterLast
    const Case cases[] = {
        {"a/b/c", 0, '/', true, "a"},  {"a/b/c", 1, '/', true, "a/b"}, {"a/b/c", 2, '/', true, "a/b/"},
        {"abc", 0, '/', false, "abc"}, {"abc", 1, '/', false, "abc"},  {"abc", 2, '/', false, "abc"},
        {"/", 1, '/', true, ""},       {"", 0, '/', false, ""},
    };
    for (const Case& c : cases) {
        StringDyn s(c.text);
        // op selects the cut: CutAtFirst and CutAtLast drop the found character, CutAfterLast
        // keeps it; a missing character returns false and leaves the text.
        bool r = c.op == 0 ? s.CutAtFirst(c.c) : c.op == 1 ? s.CutAtLast(c.c) : s.CutAfterLast(c.c);
        EXPECT_EQ(c.result, r) << c.text << " op " << c.op;
        EXPECT_STREQ(c.after, s.CStr()) << c.text << " op " << c.op;
    }
    StringDyn s("hello");
    EXPECT_TRUE(s.Contains('l'));
    EXPECT_FALSE(s.Contains('z'));
    s.DropLast(2);
    EXPECT_STREQ("hel", s.CStr());
    // Dropping more than the length empties the string.
    s.DropLast(10);
    EXPECT_STREQ("", s.CStr());
}

TEST(StringDyn, CharacterEdits) {
    StringDyn s(
        "a\tb\nc\x1f"
        "d\\e");
    // Tab, newline and 0x1F become blanks; the backslash is printable and stays.
    s.ReplaceControlChars(' ');
    EXPECT_STREQ("a b c d\\e", s.CStr());
    s.ReplaceChar('\\', '/');
    EXPECT_STREQ("a b c d/e", s.CStr());
    s.Set("MiXeD 123 \xE4");
    // Case changes touch only ASCII letters; the byte 0xE4 passes through both.
    s.ToUpper();
    EXPECT_STREQ("MIXED 123 \xE4", s.CStr());
    s.ToLower();
    EXPECT_STREQ("mixed 123 \xE4", s.CStr());
}

TEST(StringDyn, Comparisons) {
    StringDyn abc("ABC");
    // The given length must match the string's own length, so a longer string or text does not
    // match.
    EXPECT_TRUE(abc.EqualsNoCase("abc", 3));
    EXPECT_FALSE(StringDyn("ABCD").EqualsNoCase("abc", 3));
    EXPECT_FALSE(abc.EqualsNoCase("abcd", 4));
    EXPECT_TRUE(abc.EqualsNoCase(StringDyn("aBc")));
    EXPECT_FALSE(abc.Equals(StringDyn("abc")));
    EXPECT_TRUE(abc.Equals(StringDyn("ABC")));
    EXPECT_EQ(0, abc.Compare("ABC"));
    EXPECT_LT(abc.Compare("ABD"), 0);
    EXPECT_GT(abc.Compare("AB"), 0);
    // A null text never compares equal, not even to an empty string.
    EXPECT_NE(0, abc.Compare(nullptr));
    EXPECT_NE(0, StringDyn().Compare(nullptr));
    EXPECT_EQ(0, abc.CompareNoCase("abc"));
    EXPECT_LT(abc.CompareNoCase("abd"), 0);
    EXPECT_NE(0, abc.CompareNoCase(nullptr));
    StringDyn f("picture.png");
    EXPECT_TRUE(f.EndsWith(".png"));
    EXPECT_FALSE(f.EndsWith(".PNG"));
    // An empty suffix always matches; a null one, or one longer than the text, never does.
    EXPECT_TRUE(f.EndsWith(""));
    EXPECT_FALSE(f.EndsWith(nullptr));
    EXPECT_FALSE(StringDyn("g").EndsWith("png"));
}

TEST(StringDyn, Conversions) {
    struct IntCase {
        const char* text;
        int32_t value;
    };
    // ToInt skips leading blanks, takes a sign, stops at the first non-digit, and yields 0 when no
    // digits start the text.
    const IntCase ints[] = {{"42", 42}, {"  -17x", -17}, {"+5", 5}, {"abc", 0}, {"", 0}};
    for (const IntCase& c : ints) EXPECT_EQ(c.value, StringDyn(c.text).ToInt()) << c.text;
    EXPECT_DOUBLE_EQ(2.5, StringDyn(" 2.5e0z").ToFloat());
    EXPECT_DOUBLE_EQ(0.0, StringDyn("nope").ToFloat());

    struct BoolCase {
        const char* text;
        bool value;
    };
    // "true" counts in any case but only exactly, so a trailing blank breaks it; a leading y, Y or
    // J counts, and so does a non-zero number such as "10".
    const BoolCase bools[] = {
        {"TRUE", true},   {"true", true}, {"true ", false}, {"y", true},    {"yes", true},
        {"Ja", true},     {"1", true},    {"0", false},     {"", false},    {"no", false},
        {"false", false}, {"J", true},    {"Y", true},      {"tru", false}, {"10", true},
    };
    for (const BoolCase& c : bools) EXPECT_EQ(c.value, StringDyn(c.text).ToBool()) << '"' << c.text << '"';
}

class StringDynFiles : public ::testing::Test {
protected:
    // The folder is made before every test and checked, so Write always has somewhere to go.
    void SetUp() override {
        dir = testtmp::MakeFolder("strtest");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string Write(const char* name, const std::string& bytes) {
        std::string p = dir + "/" + name;
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
    std::string dir;
};

TEST_F(StringDynFiles, LoadFileEncodings) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::string text;
    };
    // A byte-order mark selects UTF-16 decoding down to one byte per character; a mark alone loads
    // as empty, an odd trailing byte is dropped, and an empty file fails.
    const Case cases[] = {
        {"le.txt",
         std::string("\xFF\xFE"
                     "A\0B\0",
                     6),
         true, "AB"},
        {"be.txt", std::string("\xFE\xFF\0A\0B", 6), true, "AB"},
        {"one.txt", "x", true, "x"},
        {"plain.txt", "plain text\n", true, "plain text\n"},
        {"bomonly.txt", "\xFF\xFE", true, ""},
        {"odd.txt",
         std::string("\xFF\xFE"
                     "A\0B",
                     5),
         true, "A"},
        {"empty.txt", "", false, ""},
    };
    for (const Case& c : cases) {
        // Starting from "previous" shows that a load replaces the old text and a failed load
        // empties it.
        StringDyn s("previous");
        const std::string p = Write(c.name, c.bytes);
        EXPECT_EQ(c.ok, s.LoadFile(p.c_str())) << c.name;
        EXPECT_EQ(c.text, std::string(s.CStr(), s.Length())) << c.name;
        EXPECT_EQ(c.text.size(), s.Length()) << c.name;
    }
    StringDyn s("previous");
    EXPECT_FALSE(s.LoadFile((dir + "/missing").c_str()));
    EXPECT_EQ(0u, s.Length());
    s.Set("previous");
    // A folder opens but is not read as text, so the load fails and still empties the string.
    EXPECT_FALSE(s.LoadFile(dir.c_str()));  // a folder is not a text file
    EXPECT_EQ(0u, s.Length());
    EXPECT_FALSE(s.LoadFile(nullptr));
}

TEST_F(StringDynFiles, SaveFileRoundTripAndFailureKeepsOld) {
    StringDyn s;
    // The explicit length keeps the zero byte, so the round trip must preserve all 14 bytes.
    s.Set("line\0with zero", 14);
    const std::string p = dir + "/out.dat";
    ASSERT_TRUE(s.SaveFile(p.c_str()));
    StringDyn back;
    ASSERT_TRUE(back.LoadFile(p.c_str()));
    EXPECT_TRUE(back.Equals(s));
    // A write into a folder that does not exist fails and creates nothing.
    EXPECT_FALSE(s.SaveFile((dir + "/no/such/out.dat").c_str()));
    // A target that cannot be replaced (a folder) fails; the old file is untouched.
    EXPECT_FALSE(StringDyn("new").SaveFile(dir.c_str()));
    // Reloading after both failed saves shows the earlier file was left intact.
    ASSERT_TRUE(back.LoadFile(p.c_str()));
    EXPECT_TRUE(back.Equals(s));
}

}  // namespace
