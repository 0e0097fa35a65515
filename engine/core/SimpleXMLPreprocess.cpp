// Text preprocessor for XML files, applied before parsing. Three phases over the
// whole text:
//
// 1. Inclusion: "#include NAME" (the name runs from the ninth character after the
//    '#' to the next space, CR, LF or the end) is replaced by the named file's text
//    (packed texts are unpacked); included files may include further files. The scan
//    runs as if through the combined text, so a bare "#include" ending an included
//    file takes its name from the text after the directive that included it.
// 2. Definitions: "#define NAME BODY#enddef" blocks are cut out of the text and
//    remembered in order. Up to two line breaks before #enddef are not part of the
//    body. A #define without a following #enddef defines an empty body and only
//    the directive, its name and the blanks after it are cut.
// 3. Expansion: pass after pass, every occurrence of every macro name (a plain
//    substring, also inside longer words) is replaced, until a pass changes
//    nothing. NAME(a,b,...) substitutes $0..$9 (and $10..$19 when more than ten
//    arguments are given) and $#defnr, a counter of occurrences; a bare NAME is
//    replaced by its body unchanged.
//
// Runaway input cannot hang it: a file that is already being included is not
// included again, nesting and the number of includes are bounded, expansion stops
// after a fixed number of passes, when the text would grow past a fixed size, or
// when the searches have read through a fixed amount of text. What has been
// expanded up to that point stays.

#include "engine/core/SimpleXML.h"

#include <cstdio>
#include <cstring>

#include "engine/core/PackedText.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/SimpleXML_local.h"

using simplexml_local::AppendBlock;

namespace {

inline bool IsLineBreakOrSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r';
}
inline bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool MatchesAt(const char* s, uint32_t n, uint32_t at, const char* word, uint32_t length) {
    return at <= n && n - at >= length && std::memcmp(s + at, word, length) == 0;
}

// Position of the first occurrence of `word` at or after `from`, or `n`.
uint32_t FindWord(const char* s, uint32_t n, uint32_t from, const char* word, uint32_t length) {
    if (length == 0 || from > n) return n;
    while (n - from >= length) {
        const void* hit = std::memchr(s + from, word[0], n - from - length + 1);
        if (!hit) return n;
        const uint32_t at = uint32_t(static_cast<const char*>(hit) - s);
        if (std::memcmp(s + at, word, length) == 0) return at;
        from = at + 1;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Inclusion

struct IncludeRun {
    SimpleXML_IncludeSource& source;
    const SimpleXML_PreprocessLimits& limits;
    int includes = 0;
    // Names of the files being included, outermost first: a name already in this
    // chain would include itself.
    const StringDyn* chain[64];
    int depth = 0;

    IncludeRun(SimpleXML_IncludeSource& s, const SimpleXML_PreprocessLimits& l) : source(s), limits(l) {}

    int MaxDepth() const { return limits.maxIncludeDepth < 64 ? limits.maxIncludeDepth : 64; }
    bool InChain(const StringDyn& name) const {
        for (int i = 0; i < depth; ++i)
            if (chain[i]->Equals(name)) return true;
        return false;
    }
};

bool ExpandIncludes(const StringDyn& in, StringDyn& out, IncludeRun& run);

// Includes one named file into `out`. True when the file's text ends in a bare "#include",
// whose name is then the including text's to give.
bool IncludeNamed(const StringDyn& name, StringDyn& out, IncludeRun& run) {
    if (name.Length() == 0 || run.depth >= run.MaxDepth() || run.includes >= run.limits.maxIncludes ||
        run.InChain(name))
        return false;
    ++run.includes;
    StringDyn content;
    if (!run.source.Load(name, content)) return false;
    UnpackText(content);
    if (uint64_t(out.Length()) + content.Length() > run.limits.maxLength) return false;
    run.chain[run.depth++] = &name;
    const bool bare = ExpandIncludes(content, out, run);
    --run.depth;
    return bare;
}

// Expands the directives of one text into `out`. The scan behaves as if it ran through the
// combined text: a text that ends in a bare "#include" returns true without it, and the text
// around it supplies the name (one separator after the inclusion skipped, then the name up to
// the next blank, line break or end), or passes the bare directive further out when it ends
// right there too.
bool ExpandIncludes(const StringDyn& in, StringDyn& out, IncludeRun& run) {
    const char* s = in.CStr();
    const uint32_t n = in.Length();
    uint32_t copied = 0;
    uint32_t pos = 0;
    for (;;) {
        const uint32_t at = FindWord(s, n, pos, "#include", 8);
        if (at == n) break;
        AppendBlock(out, s + copied, at - copied);
        if (at + 8 == n) return true;
        uint32_t nameStart = at + 9;
        for (;;) {
            uint32_t nameEnd = nameStart;
            while (nameEnd < n && !IsLineBreakOrSpace(s[nameEnd])) ++nameEnd;
            copied = pos = nameEnd;
            StringDyn name;
            name.Set(s + nameStart, nameEnd - nameStart);
            if (!IncludeNamed(name, out, run)) break;
            if (pos == n) return true;
            nameStart = pos + 1;
        }
    }
    AppendBlock(out, s + copied, n - copied);
    return false;
}

// ---------------------------------------------------------------------------
// Definitions

struct MacroDefinition {
    StringDyn name;
    StringDyn body;
};

typedef Array<MacroDefinition*, DeletePolicy_Delete, UniquePolicy_UniqueDontCare,
              AllocPolicy_Malloc<MacroDefinition*, 32>>
    MacroList;

void CollectDefinitions(StringDyn& text, MacroList& macros) {
    const char* s = text.CStr();
    const uint32_t n = text.Length();
    StringDyn out;
    uint32_t copied = 0;
    uint32_t pos = 0;
    bool any = false;
    for (;;) {
        const uint32_t at = FindWord(s, n, pos, "#define", 7);
        if (at == n) break;
        any = true;
        const uint32_t nameStart = at + 8 <= n ? at + 8 : n;
        uint32_t nameEnd = nameStart;
        while (nameEnd < n && !IsLineBreakOrSpace(s[nameEnd])) ++nameEnd;
        uint32_t bodyStart = nameEnd;
        while (bodyStart < n && IsLineBreakOrSpace(s[bodyStart])) ++bodyStart;

        MacroDefinition* m = new MacroDefinition;
        m->name.Set(s + nameStart, nameEnd - nameStart);
        const uint32_t end = FindWord(s, n, bodyStart, "#enddef", 7);
        AppendBlock(out, s + copied, at - copied);
        if (end < n) {
            uint32_t bodyEnd = end;
            if (bodyEnd > bodyStart && IsLineBreak(s[bodyEnd - 1])) --bodyEnd;
            if (bodyEnd > bodyStart && IsLineBreak(s[bodyEnd - 1])) --bodyEnd;
            m->body.Set(s + bodyStart, bodyEnd - bodyStart);
            copied = pos = end + 7;
        } else {
            copied = pos = bodyStart;
        }
        if (macros.Add(m) == 0) delete m;
    }
    if (!any) return;
    AppendBlock(out, s + copied, n - copied);
    text.Set(out);
}

// ---------------------------------------------------------------------------
// Expansion

// Macro arguments read at most (two-digit references reach 99).
const int kArgumentSlots = 100;

struct ArgumentSpan {
    uint32_t start;
    uint32_t length;
};

// Reads the argument list that starts after '(' at `from`. Returns the position
// just after the closing ')' (or the end of the text when there is none).
uint32_t ReadArguments(const char* s, uint32_t n, uint32_t from, int maxCount, ArgumentSpan* args, int& count) {
    count = 0;
    bool quoted = false;
    uint32_t argStart = from;
    uint32_t i = from;
    for (; i < n; ++i) {
        const char c = s[i];
        if (c == '"' && !(i > from && s[i - 1] == '\\')) {
            quoted = !quoted;
        } else if (!quoted && (c == ',' || c == ')')) {
            if (count < maxCount) args[count++] = {argStart, i - argStart};
            argStart = i + 1;
            if (c == ')') return i + 1;
        }
    }
    // No closing parenthesis: the use runs to the end of the text.
    if (count < maxCount) args[count++] = {argStart, n - argStart};
    return n;
}

void Substitute(const StringDyn& body, const char* s, const ArgumentSpan* args, int count, uint32_t counter,
                StringDyn& out) {
    const char* b = body.CStr();
    const uint32_t n = body.Length();
    uint32_t i = 0;
    while (i < n) {
        // Copy up to the next '$' in one piece.
        const void* dollar = std::memchr(b + i, '$', n - i);
        const uint32_t at = dollar ? uint32_t(static_cast<const char*>(dollar) - b) : n;
        AppendBlock(out, b + i, at - i);
        i = at;
        if (i >= n) break;
        if (i + 1 < n && IsDigit(b[i + 1])) {
            if (count > 10 && i + 2 < n && IsDigit(b[i + 2])) {
                const int dd = (b[i + 1] - '0') * 10 + (b[i + 2] - '0');
                if (dd < count) {
                    AppendBlock(out, s + args[dd].start, args[dd].length);
                    i += 3;
                    continue;
                }
            }
            const int d = b[i + 1] - '0';
            if (d < count) AppendBlock(out, s + args[d].start, args[d].length);
            i += 2;
            continue;
        }
        if (MatchesAt(b, n, i + 1, "#defnr", 6)) {
            char number[16];
            const int length = std::snprintf(number, sizeof(number), "%u", counter);
            AppendBlock(out, number, uint32_t(length));
            i += 7;
            continue;
        }
        AppendBlock(out, b + i, 1);
        ++i;
    }
}

// Replaces every occurrence of one macro; false when nothing was found. Stops early
// (setting `full`) when the text would grow past the size bound.
bool ExpandMacro(const MacroDefinition& m, StringDyn& text, const SimpleXML_PreprocessLimits& limits, uint32_t& counter,
                 bool& full) {
    const char* s = text.CStr();
    const uint32_t n = text.Length();
    const uint32_t nameLength = m.name.Length();
    uint32_t at = FindWord(s, n, 0, m.name.CStr(), nameLength);
    if (at == n) return false;

    StringDyn out;
    uint32_t copied = 0;
    const int maxArguments = limits.maxMacroArguments < kArgumentSlots ? limits.maxMacroArguments : kArgumentSlots;
    ArgumentSpan args[kArgumentSlots];
    while (at < n) {
        AppendBlock(out, s + copied, at - copied);
        copied = at;
        const uint32_t before = out.Length();
        ++counter;
        uint32_t end = at + nameLength;
        if (end < n && s[end] == '(') {
            int count = 0;
            end = ReadArguments(s, n, end + 1, maxArguments, args, count);
            Substitute(m.body, s, args, count, counter, out);
        } else {
            AppendBlock(out, m.body);
        }
        // The text would outgrow the bound: take this use back and stop expanding.
        if (uint64_t(out.Length()) + (n - end) > limits.maxLength) {
            out.SetLength(before);
            full = true;
            break;
        }
        copied = end;
        at = FindWord(s, n, end, m.name.CStr(), nameLength);
    }
    AppendBlock(out, s + copied, n - copied);
    text.Set(out);
    return true;
}

void ExpandMacros(StringDyn& text, const MacroList& macros, const SimpleXML_PreprocessLimits& limits) {
    uint32_t counter = 0;
    bool full = false;
    uint64_t work = 0;
    for (int pass = 0; pass < limits.maxExpansionPasses && !full; ++pass) {
        bool replaced = false;
        for (uint32_t i = 0; i < macros.Count() && !full; ++i) {
            const MacroDefinition& m = *macros.Get(i);
            // An empty name would match everywhere and never stop.
            if (m.name.Length() == 0) continue;
            // Many macros over a text that keeps growing: stop searching at some point.
            work += text.Length();
            if (work > limits.maxExpansionWork) {
                full = true;
                break;
            }
            if (ExpandMacro(m, text, limits, counter, full)) replaced = true;
        }
        if (!replaced) break;
    }
}

bool IsSafeResourceName(const StringDyn& name) {
    const char* s = name.CStr();
    const uint32_t n = name.Length();
    if (n == 0 || s[0] == '/' || s[0] == '\\') return false;
    if (n >= 2 && s[1] == ':') return false;  // drive prefix
    // No ".." path component, in either separator spelling.
    uint32_t partStart = 0;
    for (uint32_t i = 0; i <= n; ++i) {
        if (i == n || s[i] == '/' || s[i] == '\\') {
            if (i - partStart == 2 && s[partStart] == '.' && s[partStart + 1] == '.') return false;
            partStart = i + 1;
        }
    }
    return true;
}

}  // namespace

bool SimpleXML_ResourceIncludes::Load(const StringDyn& name, StringDyn& content) {
    content.Clear();
    if (!IsSafeResourceName(name)) return false;
    return content.LoadFile(PathBuilder::Instance().GetPath(name.CStr(), 0));
}

void SimpleXML::Preprocess(StringDyn& text) {
    SimpleXML_ResourceIncludes resources;
    Preprocess(text, resources);
}

void SimpleXML::Preprocess(StringDyn& text, SimpleXML_IncludeSource& includes,
                           const SimpleXML_PreprocessLimits& limits) {
    if (FindWord(text.CStr(), text.Length(), 0, "#include", 8) != text.Length()) {
        IncludeRun run(includes, limits);
        StringDyn out;
        ExpandIncludes(text, out, run);
        text.Set(out);
    }
    MacroList macros;
    CollectDefinitions(text, macros);
    if (macros.Count() != 0) ExpandMacros(text, macros, limits);
}
