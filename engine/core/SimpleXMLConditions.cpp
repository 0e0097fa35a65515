// Conditional sections: <os value="..."> and <notos value="..."> elements whose
// content is read only when their condition holds for the current display.
//
// A condition is a list of tokens joined by '&', ',' or '|', evaluated strictly
// from left to right without precedence, starting from true with an implicit '&'
// before the first token. A token starting with '!' is inverted. Blanks are not
// skipped: they are part of a token.

#include "engine/core/SimpleXML.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/DisplayMetrics.h"

namespace {

bool TokenIs(const char* token, size_t length, const char* word) {
    return std::strlen(word) == length && std::memcmp(token, word, length) == 0;
}

bool EvaluateToken(const char* token, size_t length, const char* wholeValue) {
    const int larger = DisplayMetrics::LargerDimension();
    const int density = DisplayMetrics::Density();
    const int aspect = DisplayMetrics::AspectClass();

    // Platform tokens of this platform.
    if (TokenIs(token, length, "win") || TokenIs(token, length, "pc") || TokenIs(token, length, "desktop")) return true;

    if (TokenIs(token, length, "small")) return larger <= 480;
    if (TokenIs(token, length, "normal")) return larger >= 481 && larger <= 800;
    if (TokenIs(token, length, "large")) return larger >= 801 && larger <= 1024;
    if (TokenIs(token, length, "xlarge")) return larger > 1024;

    if (TokenIs(token, length, "ldpi")) return density <= 130;
    if (TokenIs(token, length, "mdpi")) return density >= 131 && density <= 200;
    if (TokenIs(token, length, "hdpi")) return density >= 201 && density <= 260;
    if (TokenIs(token, length, "xhdpi")) return density > 260;

    static const char* const kAspectTokens[DisplayMetrics::AspectClassCount] = {"r4x3",  "r3x4",  "r3x2",   "r2x3",
                                                                                "r16x9", "r9x16", "r16x10", "r10x16"};
    for (int i = 0; i < DisplayMetrics::AspectClassCount; ++i)
        if (TokenIs(token, length, kAspectTokens[i])) return aspect == i;
    if (TokenIs(token, length, "wide")) return aspect >= 4;

    // Any other token: a minimum larger dimension, read from the start of the
    // whole value (so "800" and "800|wide" both mean "at least 800 pixels").
    const long n = std::strtol(wholeValue, nullptr, 10);
    return n != 0 && n <= larger;
}

bool NameIs(const StringDyn& name, const char* word) {
    return TokenIs(name.CStr(), name.Length(), word);
}

}  // namespace

bool SimpleXML::EvaluateCondition(const char* value) {
    if (!value) return true;
    bool result = true;
    char op = '&';
    const char* p = value;
    for (;;) {
        const char* end = p;
        while (*end && *end != '&' && *end != ',' && *end != '|') ++end;
        const char* token = p;
        bool invert = false;
        if (token < end && *token == '!') {
            invert = true;
            ++token;
        }
        bool t = EvaluateToken(token, size_t(end - token), value);
        if (invert) t = !t;
        result = op == '&' ? (result && t) : (result || t);
        if (!*end) break;
        op = *end;
        p = end + 1;
    }
    return result;
}

bool SimpleXML::IsActive() const {
    if (m_conditionIndex >= kConditionSlots) return false;
    return m_conditions[m_conditionIndex];
}

bool SimpleXML::EnterCondition(const StringDyn& name, const StringDyn& value) {
    const bool parentActive = IsActive();
    const bool isOs = NameIs(name, "os");
    if (!isOs && !NameIs(name, "notos")) return false;
    ++m_conditionIndex;
    // Sections nested deeper than the stack holds stay inactive (IsActive).
    if (m_conditionIndex >= kConditionSlots) return true;
    bool entry = parentActive;
    if (value.Length() != 0) {
        bool r = EvaluateCondition(value.CStr());
        if (!isOs) r = !r;
        entry = parentActive && r;
    }
    m_conditions[m_conditionIndex] = entry;
    return true;
}

bool SimpleXML::LeaveCondition(const StringDyn& name) {
    if (!NameIs(name, "os") && !NameIs(name, "notos")) return false;
    if (m_conditionIndex > 0) --m_conditionIndex;
    return true;
}
