/*
 * Checks the SimpleXML reader by turning each text into an event log and comparing it with an
 * expected string and with XmlReference, a per-character reader. In that log, S is an element
 * start with its attributes in brackets, E an end, T text and D the document end; steps are joined
 * by '|' and a line feed prints as \n. Table cases fix exact behaviour on odd and damaged input.
 * The other tests cover Parse's result, keeping whitespace, attribute lookup, reuse after broken
 * texts and many long attributes. A seeded random run then compares the two readers on generated
 * texts.
 */
#include "engine/core/SimpleXML.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/engine/core/XmlRecorder.h"
#include "tests/engine/core/XmlReference.h"

namespace {

// The label printed on failure, the input, and the log both readers must give; an empty log means
// no event at all, as for "" or plain words.
struct ReadCase {
    const char* what;
    const char* text;
    const char* events;
};

// Each text read from scratch by a fresh reader; the whole event log must match.
const ReadCase kReadCases[] = {
    {"declaration and doctype before the root",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE settings SYSTEM \"x.dtd\">\n<r a=\"1\"><c/></r>", "S:r[a=1]|S:c|E:c|E:r|D"},
    {"self-closing root with two attributes", "<a x='1' y='2'/>", "S:a[x=1,y=2]|E:a|D"},
    {"self-closing root without attributes", "<a/>", "S:a|E:a|D"},
    {"nested elements", "<r><a k=\"v\"/><b></b></r>", "S:r|S:a[k=v]|E:a|S:b|E:b|E:r|D"},
    {"line feed after a tag name joins the name", "<a\nx='1'/>", "S:a\\nx='1'|E:a\\nx='1'|D"},
    {"line feed before an attribute name joins the attribute name", "<a \nx='1'/>", "S:a[\\nx=1]|E:a|D"},
    {"entities in values", "<a v='a&lt;b&amp;c&#65;'/>", "S:a[v=a<b&cA]|E:a|D"},
    {"all named entities", "<a v='&lt;&gt;&amp;&quot;&apos;'/>", "S:a[v=<>&\"']|E:a|D"},
    {"unknown entity vanishes", "<a v='x&nbsp;y'/>", "S:a[v=xy]|E:a|D"},
    {"decimal reference keeps the low 8 bits", "<a v='&#321;&#-1;'/>", "S:a[v=A\xFF]|E:a|D"},
    {"tab and line break in a value become spaces", "<a v='p\tq\r\nr s'/>", "S:a[v=p q r s]|E:a|D"},
    {"text with its blanks, entities undecoded", "<r>  x &amp; y  <b/></r>", "S:r|T:  x &amp; y  |S:b|E:b|E:r|D"},
    {"CDATA content as text", "<r><![CDATA[x > y]]></r>", "S:r|T:x > y|E:r|D"},
    {"CDATA with markup inside", "<r><![CDATA[<a>]]]></r>", "S:r|T:<a>]|E:r|D"},
    {"comment holding two dashes", "<r><!-- a -- b --><c/></r>", "S:r|S:c|E:c|E:r|D"},
    {"comment holding a tag", "<r><!--<c/>--></r>", "S:r|E:r|D"},
    {"nothing after the root element", "<r></r><s x='1'/>junk", "S:r|E:r|D"},
    {"second root after a self-closing root", "<r/><s/>", "S:r|E:r|D"},
    {"line breaks: CRLF, lone CR, lone LF", "<r>a\r\nb\rc\nd</r>", "S:r|T:a\\nb\\nc\\nd|E:r|D"},
    {"CR CR LF gives two line feeds", "<r>a\r\r\nb</r>", "S:r|T:a\\n\\nb|E:r|D"},
    {"missing end tag never finishes", "<r><a>", "S:r|S:a"},
    {"stray end tag takes the depth below zero", "</x><r/><s></s>", "E:x|S:r|E:r|S:s|E:s"},
    {"end tag name not checked", "<a></b>", "S:a|E:b|D"},
    {"attribute without value swallows the rest", "<a b><c/></a>", ""},
    {"attribute name then blank waits for '='", "<a b c='1'/>", "S:a[b=1]|E:a|D"},
    {"ampersand without semicolon eats up to the next one", "<a v='x&y'/><b v='1;'/>", "S:a[v=x]|E:a|D"},
    {"quotes of the other kind inside values", "<a v=\"it's\" w='say \"hi\"'/>", "S:a[v=it's,w=say \"hi\"]|E:a|D"},
    {"processing instruction in content drops text up to the next tag", "<r><?pi x?>lost<a/>kept<b/></r>",
     "S:r|S:a|E:a|T:kept|S:b|E:b|E:r|D"},
    {"8-bit bytes pass through", "<r n='\xE9\xFF'>\xC3\xA9</r>", "S:r[n=\xE9\xFF]|T:\xC3\xA9|E:r|D"},
    {"empty text", "", ""},
    {"text only", "just words", ""},
    {"whitespace between attributes", "<a  x='1'\t\ty=\"2\"  ></a>", "S:a[x=1,y=2]|E:a|D"},
    {"empty-tag end accepts any character", "<r><a x='1'/ b='2'></r>", "S:r|S:a[x=1]|E:a|T:b='2'>|E:r|D"},
};

// Every case also goes through the reference, so changing the reader's behaviour means changing
// the table and XmlReference together.
TEST(SimpleXML, ReadsTheTableCases) {
    for (const ReadCase& c : kReadCases) {
        XmlRecorder r;
        EXPECT_EQ(c.events, r.Read(c.text)) << c.what;
        XmlReference ref;
        EXPECT_EQ(c.events, ref.Read(c.text)) << "reference: " << c.what;
    }
}

// Only the null pointer makes Parse return false; empty and unclosed texts still return true. By
// the table, only "<a/>" of these four reaches a document end, matching the count of 1.
TEST(SimpleXML, ParseResult) {
    XmlRecorder r;
    EXPECT_FALSE(r.Parse(nullptr));
    EXPECT_TRUE(r.Parse(""));
    EXPECT_TRUE(r.Parse("<unclosed"));
    EXPECT_TRUE(r.Parse("<a/>"));
    EXPECT_EQ(1, r.documentEnds);
}

// With whitespace kept, the tab stays and CRLF becomes one line feed: "p\tq\r\nr s" reads as
// p\tq\nr s, not "p q r s" as in the table case.
TEST(SimpleXML, KeepWhitespaceKeepsTabsAndLineFeeds) {
    XmlRecorder r;
    r.SetKeepWhitespace(true);
    EXPECT_EQ("S:a[v=p\\tq\\nr s]|E:a|D", r.Read("<a v='p\tq\r\nr s'/>"));
    XmlReference ref;
    ref.keepWhitespace = true;
    EXPECT_EQ("S:a[v=p\\tq\\nr s]|E:a|D", ref.Read("<a v='p\tq\r\nr s'/>"));
}

TEST(SimpleXML, AttributeLookupIgnoresCaseAndFirstWins) {
    struct Finder : SimpleXML {
        std::string found, absent;
        // Returning true lets parsing go on after the lookup.
        bool OnElementStart(const StringDyn&, StringPairs& a) override {
            found = a.Find("VALUE").CStr();
            absent = a.Find("valu").CStr();
            return true;
        }
    } f;
    // Find matches "VALUE" with "Value" regardless of case and returns the first match, "one". The
    // prefix "valu" is not a match and gives an empty string.
    f.Parse("<a Value='one' value='two'/>");
    EXPECT_EQ("one", f.found);
    EXPECT_EQ("", f.absent);
    // A line feed in front of an attribute name becomes part of it: not found.
    f.Parse("<a\tx='1'\nvalue='two'/>");
    EXPECT_EQ("", f.found);
}

// Each Read must start from a clean state, whatever the last text left open: a value, an entity or
// unclosed elements.
TEST(SimpleXML, ReaderIsReusableAfterAnyText) {
    XmlRecorder r;
    // Leave the reader in the middle of a value, an entity and an open element.
    r.Read("<r><a v='x&am");
    EXPECT_EQ("S:a[k=v]|E:a|D", r.Read("<a k='v'/>"));
    r.Read("<r><a>");
    EXPECT_EQ("S:b|E:b|D", r.Read("<b></b>"));
    // After ReleaseBuffers the reader must still work.
    r.ReleaseBuffers();
    EXPECT_EQ("S:c[x=1]|E:c|D", r.Read("<c x='1'/>"));
}

// 100 attributes whose values grow by 7 bytes each, up to 693, with letters cycling a to z.
TEST(SimpleXML, ManyAttributesAndLongValues) {
    std::string text = "<r";
    std::string expected = "S:r[";
    for (int i = 0; i < 100; ++i) {
        const std::string v(i * 7, char('a' + i % 26));
        text += " k" + std::to_string(i) + "='" + v + "'";
        expected += (i ? "," : "") + std::string("k") + std::to_string(i) + "=" + v;
    }
    text += "/>";
    expected += "]|E:r|D";
    XmlRecorder r;
    EXPECT_EQ(expected, r.Read(text.c_str()));
    // Again with the attribute pool warm.
    EXPECT_EQ(expected, r.Read(text.c_str()));
}

// Generated texts built from the characters the state table cares about, read by
// the production reader and by the per-character reference.
TEST(SimpleXML, MatchesTheReferenceOnGeneratedTexts) {
    static const char* const kPieces[] = {
        "<",  ">",  "/", "?",  "!",     "-",     "--",    "[",    "]]",   "![CDATA[", "!DOCTYPE", "!--",  "=",
        "\"", "'",  "&", ";",  "&lt;",  "&#65;", "&amp;", " ",    "\t",   "\n",       "\r",       "\r\n", "\r\r",
        "a",  "bc", "E", "os", "value", "x='1'", "<a>",   "</a>", "<b/>", "\xE9",     "\x01",
    };
    // The fixed seed makes every failing text reproducible.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Each text joins 1 to 40 pieces.
        const int n = 1 + int(rng() % 40);
        for (int i = 0; i < n; ++i) text += kPieces[rng() % (sizeof(kPieces) / sizeof(kPieces[0]))];
        // Both whitespace modes are compared, since they differ on tabs and line breaks.
        for (int keep = 0; keep < 2; ++keep) {
            XmlRecorder r;
            r.SetKeepWhitespace(keep != 0);
            XmlReference ref;
            ref.keepWhitespace = keep != 0;
            const std::string want = ref.Read(text);
            // ASSERT stops at the first mismatch; Show prints the text with its control characters
            // visible.
            ASSERT_EQ(want, r.Read(text.c_str())) << "text: " << XmlRecorder::Show(StringDyn(text.c_str()));
        }
    }
}

}  // namespace
