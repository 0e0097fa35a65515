/*
 * Implements the Layout_Values operations and the text parsers for values, colours and easings.
 * Channel ch covers kCount[ch] components starting at c[kOffset[ch]]. At load time the parsers
 * fill components with numbers or variable hashes. Each frame, Resolve puts the variables' current
 * numbers into the referenced components, and Interpolate moves the values towards a key.
 */
#include "engine/layout/LayoutValues.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/NameHash.h"
#include "engine/layout/Layout.h"

// Each offset is the previous offset plus the previous count; for example, colour starts at 17 =
// 13 + 4 (the uv count), and spin at 36 with count 1 brings the total to 37 components.
const uint8_t Layout_Values::kOffset[Ch_Count] = {0, 3, 6, 9, 10, 13, 17, 21, 22, 23, 27, 31, 32, 33, 34, 35, 36};
const uint8_t Layout_Values::kCount[Ch_Count] = {3, 3, 3, 1, 3, 4, 4, 1, 1, 4, 4, 1, 1, 1, 1, 1, 1};

namespace {
// Defaults of the 37 components, channel by channel.
const float kDefaults[Layout_Values::Components] = {
    0,   0, 0,     // pivot
    0,   0, 0,     // position
    0,   0, 0,     // offset
    1,             // scale
    0,   0, 0,     // size
    0,   0, 1, 1,  // uv
    1,   1, 1, 1,  // colour
    0,             // alpha
    0,             // rotation
    0,   0, 0, 0,  // clip
    -1,  0, 0, 0,  // crop
    0,             // sweep start
    360,           // sweep
    1,             // volume
    1,             // music volume
    1,             // layout alpha
    0,             // spin
};

// The 32-bit constants the easings are defined with.
const float kPi = 3.1415927f;
const float kHalfPi = 1.5707964f;
}  // namespace

void Layout_Values::SetDefaults() {
    flags = 0;
    for (int i = 0; i < Components; ++i) {
        c[i].v = kDefaults[i];
        c[i].ref = 0;
    }
    image.Clear();
    screen[0] = screen[1] = screen[2] = 0.0f;
}

void Layout_Values::CopyFrom(const Layout_Values& o) {
    // Returning on self-assignment means image.Set is never handed its own text.
    if (&o == this) return;
    flags = o.flags;
    memcpy(c, o.c, sizeof c);
    // When both texts are empty, the image string is left untouched.
    if (o.image.Length() || image.Length()) image.Set(o.image);
    memcpy(screen, o.screen, sizeof screen);
}

void Layout_Values::InheritFrom(const Layout_Values& o) {
    for (int ch = 0; ch < Ch_Count; ++ch) {
        // A channel this object already has always wins. If several sources are inherited in turn,
        // the first one that gave a channel keeps it, because the copied bit blocks any later
        // copy.
        if (Has(ch) || !o.Has(ch)) continue;
        memcpy(Ch(ch), o.Ch(ch), kCount[ch] * sizeof(Layout_Value));
        Mark(ch);
    }
    if (image.IsEmpty() && !o.image.IsEmpty()) image.Set(o.image);
}

void Layout_Values::Resolve(Layout& layout) {
    for (int ch = 0; ch < Ch_Count; ++ch) {
        // Components of channels without their bit keep their defaults, so any references they
        // hold are never resolved.
        if (!Has(ch)) continue;
        Layout_Value* v = Ch(ch);
        for (int i = 0; i < kCount[ch]; ++i)
            if (v[i].ref) v[i].v = float(layout.VariableByHash(v[i].ref).ToFloat());
    }
}

void Layout_Values::Interpolate(const Layout_Values& b, float p, int easing, const Layout_Values* c3,
                                const Layout_Values* d4) {
    // Catmull-Rom: a0 is this object's current value, a1 is b, a2 is c3 (or b when null), a3 is d4
    // (or a2 when null). Only channels that b gives are changed.
    if (easing == Ease_Spline) {
        const Layout_Values& p2 = c3 ? *c3 : b;
        const Layout_Values& p3 = d4 ? *d4 : p2;
        for (int ch = 0; ch < Ch_Count; ++ch) {
            if (!b.Has(ch)) continue;
            const int o = kOffset[ch];
            for (int i = 0; i < kCount[ch]; ++i) {
                const float a0 = c[o + i].v, a1 = b.c[o + i].v, a2 = p2.c[o + i].v, a3 = p3.c[o + i].v;
                float r;
                // At p ≤ 0 or p ≥ 1 the result is exactly b or c3, with no overshoot.
                if (p <= 0.0f)
                    r = a1;
                else if (p >= 1.0f)
                    r = a2;
                else
                    r = 0.5f * (2.0f * a1 + (a2 - a0) * p + (2.0f * a0 - 5.0f * a1 + 4.0f * a2 - a3) * p * p +
                                (-a0 + 3.0f * a1 - 3.0f * a2 + a3) * p * p * p);
                c[o + i].v = r;
            }
        }
        return;
    }
    // For example, linear easing with p = 0.25 moves a component from 0 towards 8 and gives 2.
    const float x = Layout_Ease(easing, p);
    for (int ch = 0; ch < Ch_Count; ++ch) {
        if (!b.Has(ch)) continue;
        const int o = kOffset[ch];
        for (int i = 0; i < kCount[ch]; ++i) c[o + i].v = c[o + i].v + (b.c[o + i].v - c[o + i].v) * x;
    }
}

int Layout_ParseValues(const char* text, Layout_Value* out, int n) {
    if (!text) return 0;
    const char* p = text;
    int read = 0;
    while (read < n && *p) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        if (!*p) break;
        if (*p == '$') {
            const char* name = ++p;
            while (*p && *p != ',' && *p != ';') ++p;
            // Trailing blanks are not part of the name.
            const char* end = p;
            while (end > name && (end[-1] == ' ' || end[-1] == '\t')) --end;
            out[read].ref = NameHash(name, uint32_t(end - name));
            // An empty name ("$,") stores no reference. In both `$` cases the component's number
            // is left as it was.
            if (end == name) out[read].ref = 0;
        } else {
            char* end = nullptr;
            const float v = strtof(p, &end);
            // A failed conversion does not move p; the separator scan below skips the bad text, so
            // "abc,5" reads 0 then 5.
            if (end == p) {
                // Not a number: the C conversion gives 0; skip to the separator.
                out[read].v = 0.0f;
            } else {
                out[read].v = v;
                p = end;
            }
            out[read].ref = 0;
            while (*p && *p != ',' && *p != ';') ++p;
        }
        ++read;
        // Commas and semicolons both separate, so "1;2,3" reads three values.
        if (*p == ',' || *p == ';') ++p;
    }
    return read;
}

int Layout_ParseFloats(const char* text, float* out, int n) {
    if (!text) return 0;
    const char* p = text;
    int read = 0;
    // Reading stops at the first non-number or the first missing comma. For "1, 2 3", strtof skips
    // the blank before 2, then '3' is not a comma, so 2 values are read.
    while (read < n) {
        char* end = nullptr;
        const float v = strtof(p, &end);
        if (end == p) break;
        out[read++] = v;
        p = end;
        while (*p == ' ') ++p;
        if (*p != ',') break;
        ++p;
    }
    return read;
}

void Layout_ParseColour(const char* text, Layout_Value* out) {
    if (text && text[0] == '#') {
        unsigned int b[4] = {255, 255, 255, 255};
        // sscanf stops at the first pair it cannot read, so "#ff0000" leaves alpha at 255, which
        // becomes 1.0; every reference is cleared.
        sscanf(text, "#%02x%02x%02x%02x", &b[0], &b[1], &b[2], &b[3]);
        for (int i = 0; i < 4; ++i) {
            out[i].v = float(b[i]) / 255.0f;
            out[i].ref = 0;
        }
        return;
    }
    // Any other text gives up to four values; components it does not reach keep their contents.
    Layout_ParseValues(text, out, 4);
}

int Layout_EasingOf(uint32_t h) {
    switch (h) {
    case NameHash("step"): return Ease_Step;
    case NameHash("quad"): return Ease_Quad;
    case NameHash("easein"): return Ease_EaseIn;
    case NameHash("easeout"): return Ease_EaseOut;
    case NameHash("easein2"): return Ease_EaseIn2;
    case NameHash("easeout2"): return Ease_EaseOut2;
    case NameHash("easeinout"): return Ease_EaseInOut;
    case NameHash("outin"): return Ease_OutIn;
    // Spline has no case in Layout_Ease, where it falls to linear; Interpolate handles it
    // separately.
    case NameHash("spline"): return Ease_Spline;
    default: return Ease_Linear;
    }
}

float Layout_Ease(int easing, float t) {
    switch (easing) {
    // The threshold sits just below 1, so a progress that rounds slightly short of 1 still reaches
    // the end value.
    case Ease_Step: return t < 0.99999f ? 0.0f : 1.0f;
    case Ease_Quad: return t * t;
    case Ease_EaseIn: return 1.0f - cosf(t * kHalfPi);
    case Ease_EaseOut: return sinf(t * kHalfPi);
    case Ease_EaseIn2: return 1.0f - cosf(t * t * kHalfPi);
    case Ease_EaseOut2: return sinf(t * t * kHalfPi);
    // Both halves give 0.5 at t = 0.5, so the curve is continuous; the same holds for OutIn below.
    case Ease_EaseInOut: return t <= 0.5f ? (1.0f - cosf(t * kPi)) * 0.5f : sinf(kPi * (t - 0.5f)) * 0.5f + 0.5f;
    case Ease_OutIn: return t <= 0.5f ? sinf(t * kPi) * 0.5f : 1.0f - sinf((1.0f - t) * kPi) * 0.5f;
    default: return t;
    }
}
