/*
 * Tests SimpleXML::Preprocess, which rewrites a text in place by expanding #define/#enddef macros
 * and #include directives. MemoryIncludes serves include files from a map and counts every name it
 * is asked for, so tests can check which files were loaded and how often. Expand copies a
 * std::string into a StringDyn, runs the preprocessor with either the given source or an empty
 * one, and returns the result. Most checks compare the whole output string. The bound tests read
 * their expected limits from a default SimpleXML_PreprocessLimits, and the last two tests use the
 * resource-root include source on the real file system.
 */
#include "engine/core/Files.h"
#include "engine/core/PackedText.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/SimpleXML.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace {

// Default limits, used so that the bound tests follow whatever the defaults are instead of fixed
// numbers.
const SimpleXML_PreprocessLimits kDefaults;

// Include files held in memory; counts how often each name was asked for.
class MemoryIncludes : public SimpleXML_IncludeSource {
public:
    std::map<std::string, std::string> files;
    std::map<std::string, int> asked;
    bool Load(const StringDyn& name, StringDyn& content) override {
        // The count goes up before the lookup, so requests for missing names are counted too; the
        // cycle and bound tests add these counts up.
        ++asked[name.CStr()];
        auto it = files.find(name.CStr());
        if (it == files.end()) {
            // A failed load leaves the content empty rather than keeping what the caller passed
            // in.
            content.Clear();
            return false;
        }
        content.Set(it->second.data(), uint32_t(it->second.size()));
        return true;
    }
};

// Without a source, an empty MemoryIncludes is used, so every #include in the text finds no file.
std::string Expand(const std::string& text, MemoryIncludes* includes = nullptr) {
    StringDyn s;
    s.Set(text.data(), uint32_t(text.size()));
    MemoryIncludes none;
    SimpleXML::Preprocess(s, includes ? *includes : none);
    return std::string(s.CStr(), s.Length());
}

// One macro expansion case: a label for the failure message, the input text and the whole expected
// output.
struct MacroCase {
    const char* what;
    const char* text;
    const char* result;
};

// In the two-digit case there are twelve arguments, so $10 takes the eleventh ("k") and $11 the
// twelfth ("l"). With only two arguments, $10 is read as $1 ("b") followed by a literal "0".
const MacroCase kMacroCases[] = {
    {"arguments replace $0 and $1", "#define B <b v='$0-$1'/>#enddef\n<r>B(x,y)</r>", "\n<r><b v='x-y'/></r>"},
    {"adjacent references", "#define M $0$1#enddef\nM(p,q)", "\npq"},
    {"occurrence counter", "#define X id$#defnr #enddef\nX() X()", "\nid1  id2 "},
    {"use without parentheses keeps $ references", "#define M a$0b#enddef\nM;", "\na$0b;"},
    {"a reference to a missing argument vanishes with its digit", "#define M [$0|$5|$1]#enddef\nM(a,b)", "\n[a||b]"},
    {"a dollar without digit stays", "#define M $x$#def#enddef\nM()", "\n$x$#def"},
    {"more than ten arguments take two digits", "#define M $10.$11.$1#enddef\nM(a,b,c,d,e,f,g,h,i,j,k,l)", "\nk.l.b"},
    {"ten arguments or fewer take one digit", "#define M $10#enddef\nM(a,b)", "\nb0"},
    {"arguments are verbatim with quotes and blanks", "#define M [$0][$1]#enddef\nM( \"a,b)\" , c )",
     "\n[ \"a,b)\" ][ c ]"},
    {"an escaped quote does not open a quote", "#define M [$0][$1]#enddef\nM(\\\"a,b)", "\n[\\\"a][b]"},
    {"no closing parenthesis runs to the end", "#define M [$0|$1]#enddef\nx M(a,b", "\nx [a|b]"},
    {"names match inside longer words", "#define ab X#enddef\ncab abc", "\ncX Xc"},
    {"one trailing CRLF is not part of the body", "#define M x\r\n#enddef\n[M]", "\n[x]"},
    {"at most two line breaks are dropped", "#define M x\n\n\n#enddef[M]", "[x\n]"},
    {"blanks after the name are skipped", "#define M \r\n  body#enddef[M]", "[body]"},
    {"a define without enddef has an empty body", "#define M x M y", "x  y"},
    {"a later macro expands inside an earlier one's body", "#define A [B]#enddef#define B b#enddef A", " [b]"},
    {"an earlier macro expands in the next pass", "#define B b#enddef#define A [B]#enddef A", " [b]"},
    {"text without macros is unchanged", "<r a='$0'>#x</r>", "<r a='$0'>#x</r>"},
    {"a define with an empty name is cut and ignored", "#define  X#enddef<r/>", "<r/>"},
};

// All cases run even when an earlier one fails, and the label names the failing one.
TEST(XmlPreprocess, ExpandsMacros) {
    for (const MacroCase& c : kMacroCases) EXPECT_EQ(c.result, Expand(c.text)) << c.what;
}

TEST(XmlPreprocess, IncludesFilesRecursively) {
    MemoryIncludes inc;
    inc.files["a.xml"] = "<a>#include b.xml\n</a>";
    inc.files["b.xml"] = "<b/>";
    // Both include lines keep their trailing line break, which is why the output has a break after
    // <b/> and another after </a>.
    EXPECT_EQ("<r>\n<a><b/>\n</a>\n</r>", Expand("<r>\n#include a.xml\n</r>", &inc));
    // A missing file expands to nothing; the line break after the name stays.
    EXPECT_EQ("<r>\n</r>", Expand("<r>#include missing.xml\n</r>", &inc));
    // The name ends at a blank and at the end of the text.
    EXPECT_EQ("<b/> tail", Expand("#include b.xml tail", &inc));
    EXPECT_EQ("x<b/>", Expand("x#include b.xml", &inc));
}

// Scanning runs through the combined text: a bare "#include" at the very end of an included
// file takes its name from the text after the directive that included it (one separator
// skipped), from the outermost text when the middle ones end there too.
TEST(XmlPreprocess, ABareIncludeAtTheEndOfAFileTakesItsNameFromTheIncludingText) {
    MemoryIncludes inc;
    inc.files["a"] = "[a]#include";
    inc.files["b"] = "[b]";
    inc.files["m"] = "<m>#include a";
    inc.files["c"] = "[c]#include";
    // The text of a ends in a bare "#include", which takes "b" from the outer text after one
    // blank. The rest, " tail", stays as it is.
    EXPECT_EQ("[a][b] tail", Expand("#include a b tail", &inc));
    EXPECT_EQ("x[a][b]\n", Expand("x#include a\nb\n", &inc)) << "the separator may be a line break";
    EXPECT_EQ("<m>[a][b]", Expand("#include m b", &inc)) << "through a middle file that ends there";
    EXPECT_EQ("[a][c][b]", Expand("#include a c b", &inc)) << "the included file may end the same way";
    EXPECT_EQ("[a]", Expand("#include a", &inc)) << "nothing after it: the directive vanishes";
    EXPECT_EQ("[a]", Expand("#include a ", &inc)) << "only a separator after it: an empty name";
    inc.files["self"] = "[s]#include";
    EXPECT_EQ("[s][s]", Expand("#include self self more", &inc)) << "each bare directive takes the next name";
}

TEST(XmlPreprocess, IncludedFilesMayDefineMacros) {
    MemoryIncludes inc;
    // The define leaves only its trailing line break, and the include line keeps its own, so the
    // output starts with two breaks. $#defnr counts uses of the macro: 1, then 2.
    inc.files["macros.xml"] = "#define BTN <button id='b$#defnr' text='$0'/>#enddef\n";
    EXPECT_EQ("\n\n<r><button id='b1' text='Play'/><button id='b2' text='Quit'/></r>",
              Expand("#include macros.xml\n<r>BTN(Play)BTN(Quit)</r>", &inc));
}

TEST(XmlPreprocess, PackedIncludesAreUnpacked) {
    MemoryIncludes inc;
    for (bool compress : {false, true}) {
        // Both packing modes are tried, and the assertion below makes sure the packed form no
        // longer holds the plain markup, so the output proves that the text was unpacked.
        StringDyn packed("<packed a='1'/><packed a='2'/><packed a='3'/><packed a='4'/>");
        PackText(packed, compress);
        ASSERT_EQ(nullptr, std::strstr(packed.CStr(), "<packed"));
        inc.files["p.xml"] = std::string(packed.CStr(), packed.Length());
        EXPECT_EQ("<r><packed a='1'/><packed a='2'/><packed a='3'/><packed a='4'/>\n</r>",
                  Expand("<r>#include p.xml\n</r>", &inc))
            << (compress ? "compressed" : "plain");
    }
}

TEST(XmlPreprocess, IncludeCyclesEnd) {
    MemoryIncludes inc;
    inc.files["self.xml"] = "<s>#include self.xml\n</s>";
    // The inner self-include is dropped without a second load: the file is asked for once, and
    // only the line break after the inner name stays.
    EXPECT_EQ("<s>\n</s>", Expand("#include self.xml", &inc));
    EXPECT_EQ(1, inc.asked["self.xml"]);

    inc.files["a.xml"] = "[a#include b.xml\n]";
    inc.files["b.xml"] = "[b#include a.xml\n]";
    // a includes b, and b includes a again. That second a is not expanded, so each file appears
    // once.
    EXPECT_EQ("[a[b\n]\n]", Expand("#include a.xml", &inc));
}

TEST(XmlPreprocess, IncludeNestingAndCountAreBounded) {
    MemoryIncludes inc;
    // A chain of distinct files deeper than the bound.
    for (int i = 0; i < 40; ++i)
        inc.files["f" + std::to_string(i)] = "(" + std::to_string(i) + "#include f" + std::to_string(i + 1) + "\n)";
    const std::string out = Expand("#include f0", &inc);
    // The file "(k" sits at nesting level k+1, so the deepest file expected is the one numbered
    // maxIncludeDepth-1. The next number must not show up.
    EXPECT_NE(std::string::npos, out.find("(" + std::to_string(kDefaults.maxIncludeDepth - 1)));
    EXPECT_EQ(std::string::npos, out.find("(" + std::to_string(kDefaults.maxIncludeDepth)));

    // A file that includes another one twice, at every level: a doubling tree.
    MemoryIncludes tree;
    for (int i = 0; i < 40; ++i) {
        const std::string next = "t" + std::to_string(i + 1);
        tree.files["t" + std::to_string(i)] = "x#include " + next + "\n#include " + next + "\n";
    }
    // Without a limit this tree would ask for 2^40 files. The total counts every request,
    // including ones for names past the end of the chain.
    Expand("#include t0", &tree);
    int total = 0;
    for (auto& kv : tree.asked) total += kv.second;
    EXPECT_LE(total, kDefaults.maxIncludes);
}

TEST(XmlPreprocess, SelfReferentialMacrosEnd) {
    // Grows by one level per pass: ends after the pass bound.
    std::string out = Expand("#define A xAx#enddef A");
    // The define leaves " A", and each pass wraps the A in one more pair of x. After P passes the
    // output is a space, P x, A and P x, so its length is 1 + 2P + 1. For P = 3 that is "
    // xxxAxxx", 8 characters.
    EXPECT_EQ(size_t(1 + 2 * kDefaults.maxExpansionPasses + 1), out.size());
    EXPECT_EQ(' ', out[0]);
    // Doubles every pass: ends at the size bound.
    out = Expand("#define A AAAA#enddef A");
    // AAAA quadruples the count each pass, so the size limit is reached before the pass limit.
    EXPECT_GT(out.size(), size_t(1000));
    EXPECT_LE(out.size(), size_t(kDefaults.maxLength));
    // Mutual recursion through two macros.
    out = Expand("#define A <B>#enddef#define B (A)#enddef A");
    // A gives <B>, which gives <(A)>, and so on. The run must end with several nested levels.
    EXPECT_NE(std::string::npos, out.find("<(<(<("));
}

TEST(XmlPreprocess, LimitsCanBeTightened) {
    SimpleXML_PreprocessLimits limits;
    limits.maxLength = 1000;
    limits.maxExpansionPasses = 3;
    MemoryIncludes none;
    StringDyn text("#define A AA#enddef A");
    SimpleXML::Preprocess(text, none, limits);
    // Three passes double one A into 2, 4 and then 8. The leading blank is the one after #enddef.
    EXPECT_STREQ(" AAAAAAAA", text.CStr());  // three doublings

    limits.maxExpansionPasses = 64;
    text.Set("#define A AA#enddef A");
    SimpleXML::Preprocess(text, none, limits);
    // With 64 passes allowed, the length limit stops the doubling. The checks accept any result
    // between half the limit and the limit.
    EXPECT_LE(text.Length(), 1000u);
    EXPECT_GE(text.Length(), 500u);

    // Arguments past the limit are dropped.
    limits.maxMacroArguments = 2;
    text.Set("#define M $0$1$2#enddef M(a,b,c)");
    SimpleXML::Preprocess(text, none, limits);
    // The third argument is dropped, so $2 refers to a missing argument and vanishes.
    EXPECT_STREQ(" ab", text.CStr());

    // Includes nested deeper than the limit are left out.
    MemoryIncludes inc;
    inc.files["a"] = "a#include b\n";
    inc.files["b"] = "b#include c\n";
    inc.files["c"] = "c";
    limits.maxIncludeDepth = 2;
    text.Set("#include a");
    SimpleXML::Preprocess(text, inc, limits);
    // With a depth of 2, only a and b are loaded. Each of them keeps the line break after its own
    // directive, and c's directive vanishes.
    EXPECT_STREQ("ab\n\n", text.CStr());
    EXPECT_EQ(0, inc.asked["c"]);
}

// The default source reads files under the resource root.
TEST(XmlPreprocess, IncludesComeFromTheResourceRoot) {
    const std::string root = PathBuilder::Instance().Root(Root_Resources).CStr();
    struct stat st;
    // Remembers whether the root existed, so that cleanup removes it only if this test made it.
    const bool rootExisted = stat(root.c_str(), &st) == 0;
    // The process id keeps the folder apart from other runs.
    const std::string sub = "xmltest-" + std::to_string(getpid()) + "/";
    const std::string folder = root + sub;
    ASSERT_TRUE(CreateFolders((folder + "x").c_str()));
    const std::string outer = "<o>#include " + sub + "inner.xml\n</o>";
    ASSERT_TRUE(StringDyn(outer.c_str()).SaveFile((folder + "outer.xml").c_str()));
    ASSERT_TRUE(StringDyn("<i/>").SaveFile((folder + "inner.xml").c_str()));

    // Includes one file that exists and one that doesn't. The missing one leaves only its line
    // break.
    StringDyn text(("<r>#include " + sub + "outer.xml\n#include " + sub + "none.xml\n</r>").c_str());
    SimpleXML::Preprocess(text);
    EXPECT_STREQ("<r><o><i/>\n</o>\n\n</r>", text.CStr());

    // The files are removed first, then the folder, because rmdir only removes empty folders.
    unlink((folder + "outer.xml").c_str());
    unlink((folder + "inner.xml").c_str());
    rmdir(folder.c_str());
    if (!rootExisted) rmdir(root.c_str());
}

TEST(XmlPreprocess, ResourceIncludesRefuseEscapingNames) {
    SimpleXML_ResourceIncludes res;
    StringDyn content("old");
    // Parent steps with either slash, absolute paths, a drive prefix and an empty name must all be
    // refused.
    const char* const names[] = {"../x.xml", "a/../../x.xml", "..\\x.xml", "/etc/passwd", "\\x.xml", "C:x.xml", ""};
    for (const char* n : names) {
        EXPECT_FALSE(res.Load(StringDyn(n), content)) << n;
        // A refused name must also clear the content, so "old" does not survive.
        EXPECT_EQ(0u, content.Length()) << n;
    }
}

}  // namespace
