/*
 * Checks and stores the title menu's settings against one table of keys. RegisterAll registers the
 * table's rows in order, then the two extra keys. At and Find look up a row by index or by name.
 * IsValid parses a text as a number within the row's bounds, and StoreChecked uses that check to
 * store either the value or the row's default.
 */
#include "game/screens/MenuSettings.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/Settings.h"

namespace MenuSettings {
namespace {

// The play screen's positions are layout units of a 1280 x 720 page; -1 means "not placed".
constexpr double kPosMax = 4096.0;

// Each row gives its name, its default text, its kind and its inclusive bounds; positions run from
// -1 (not placed) to kPosMax.
const Key kKeys[KeyCount] = {
    {"mode", "0", Kind_Int, 0, 1},
    {"difficulty", "1", Kind_Int, 0, 3},
    {"audio", "3", Kind_Int, 0, 3},
    {"shadows", "1", Kind_Bool, 0, 1},
    {"scanline", "1", Kind_Bool, 0, 1},
    {"vsync", "1", Kind_Bool, 0, 1},
    {"highquality", "1", Kind_Int, 0, 2},
    {"gfxfilter", "2", Kind_Int, 0, 3},
    {"showfps", "0", Kind_Bool, 0, 1},
    {"hertz", "0", Kind_Int, 0, 2},
    {"skip", "0", Kind_Bool, 0, 1},
    {"onlinescores", "0", Kind_Int, 0, 1},
    {"zoom1", "0", Kind_Int, 0, 2},
    {"auto1", "2", Kind_Int, 0, 2},
    {"zoom2", "0", Kind_Int, 0, 2},
    {"auto2", "2", Kind_Int, 0, 2},
    {"slival_factor1", "0", Kind_Float, 0, 1},
    {"slival_factor2", "0", Kind_Float, 0, 1},
    {"sticky1", "1", Kind_Bool, 0, 1},
    {"sticky2", "1", Kind_Bool, 0, 1},
    {"xpause1", "-1", Kind_Int, -1, kPosMax},
    {"ypause1", "-1", Kind_Int, -1, kPosMax},
    {"xpause3", "-1", Kind_Int, -1, kPosMax},
    {"ypause3", "-1", Kind_Int, -1, kPosMax},
    {"xnova1", "-1", Kind_Int, -1, kPosMax},
    {"ynova1", "-1", Kind_Int, -1, kPosMax},
    {"xfire1", "-1", Kind_Int, -1, kPosMax},
    {"yfire1", "-1", Kind_Int, -1, kPosMax},
    {"xnova2", "-1", Kind_Int, -1, kPosMax},
    {"ynova2", "-1", Kind_Int, -1, kPosMax},
    {"xfire2", "-1", Kind_Int, -1, kPosMax},
    {"yfire2", "-1", Kind_Int, -1, kPosMax},
    {"xnova3", "-1", Kind_Int, -1, kPosMax},
    {"ynova3", "-1", Kind_Int, -1, kPosMax},
    {"xfire3", "-1", Kind_Int, -1, kPosMax},
    {"yfire3", "-1", Kind_Int, -1, kPosMax},
};

}  // namespace

const Key* At(int index) {
    return index >= 0 && index < KeyCount ? &kKeys[index] : nullptr;
}

// A linear search by exact, case-sensitive name; a null name finds nothing.
const Key* Find(const char* name) {
    if (!name) return nullptr;
    for (const Key& k : kKeys)
        if (strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

void RegisterAll(Settings& settings) {
    for (const Key& k : kKeys) settings.Register(k.name, k.defaultValue);
    // These come after the table so that the table's rows keep their registration order.
    settings.Register(kTouchButtonsKey, "0");
    settings.Register(kOnlineLobbyKey, "");
}

bool IsValid(const Key& key, const char* text) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtod skips leading blanks; the loop below allows only blanks or tabs after the number, so
    // "2 " passes and "2x" fails.
    const double v = strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (!end || *end != 0 || !isfinite(v)) return false;
    // Positions are written by the layouts as floats ("312.000000") and rounded when stored.
    // Choices and switches must be whole numbers.
    if (key.kind != Kind_Float && key.max - key.min < 10.0 && v != floor(v)) return false;
    // Because the whole-number check applies only to ranges narrower than 10, a position such as
    // "312.4" passes here and is stored as 312, while "1.5" for difficulty fails.
    return v >= key.min && v <= key.max;
}

bool StoreChecked(Settings& settings, const Key& key, const char* text) {
    // For example, "7" for difficulty (0..3) fails the check, so the key is set to "1".
    if (!IsValid(key, text)) return settings.Set(key.name, key.defaultValue);
    if (key.kind == Kind_Float) return settings.Set(key.name, text);
    // Whole-number keys are kept in their plain form ("2", not the layouts' "2.000000"), so a
    // choice's label "cb_t_<key>_<value>" is found from the stored text.
    return settings.SetInt(key.name, int(lround(strtod(text, nullptr))));
}

}  // namespace MenuSettings
