// Layout_Values: the animatable state of one drawn thing, as seventeen value channels.
//
// A channel is one to four Layout_Value components stored in one flat array; the channel's bit in
// `flags` says that the channel was given explicitly (by the item, a key, or inheritance from
// something that gave it). Each component keeps an optional variable reference beside its number,
// so a frame resolves `$name` values by hash without parsing the layout text again.
#pragma once

#include <stdint.h>

#include "engine/core/StringDyn.h"

class Layout;

// A number, or a reference to a variable (its NameHash; 0 for none) whose text gives the number
// each time the values are resolved.
struct Layout_Value {
    float v;
    uint32_t ref;
};

enum Layout_Channel {
    Ch_Pivot = 0,
    Ch_Position,
    Ch_Offset,
    Ch_Scale,
    Ch_Size,
    Ch_UV,
    Ch_Colour,
    Ch_Alpha,
    Ch_Rotation,
    Ch_Clip,
    Ch_Crop,
    Ch_SweepStart,
    Ch_Sweep,
    Ch_Volume,
    Ch_MusicVolume,
    Ch_LayoutAlpha,
    Ch_Spin,
    Ch_Count
};

// Easing name hashes are compared against these names (anything else eases linearly).
enum Layout_Easing {
    Ease_Linear = 0,
    Ease_Step,
    Ease_Quad,
    Ease_EaseIn,
    Ease_EaseOut,
    Ease_EaseIn2,
    Ease_EaseOut2,
    Ease_EaseInOut,
    Ease_OutIn,
    Ease_Spline
};

struct Layout_Values {
    enum { Components = 37, CapturedFlag = 0x20000 };
    static const uint8_t kOffset[Ch_Count];
    static const uint8_t kCount[Ch_Count];

    uint32_t flags;
    Layout_Value c[Components];
    StringDyn image;  // image-name text (a key or `$`/`*` image element); empty: none
    float screen[3];  // computed screen position

    Layout_Values() { SetDefaults(); }
    Layout_Values(const Layout_Values& o) { CopyFrom(o); }
    Layout_Values& operator=(const Layout_Values& o) {
        CopyFrom(o);
        return *this;
    }

    // Every channel at its default, no bits, no image text, screen position 0.
    void SetDefaults();
    // All channels, flags, image text and screen position (the image text reuses its storage).
    void CopyFrom(const Layout_Values& o);
    // Copies each channel whose bit is clear here and set there (the bit comes along); the image
    // text when this one is empty.
    void InheritFrom(const Layout_Values& o);

    bool Has(int ch) const { return (flags >> ch) & 1u; }
    void Mark(int ch) { flags |= 1u << ch; }
    Layout_Value* Ch(int ch) { return &c[kOffset[ch]]; }
    const Layout_Value* Ch(int ch) const { return &c[kOffset[ch]]; }
    float F(int ch, int i = 0) const { return c[kOffset[ch] + i].v; }
    void SetF(int ch, int i, float v) {
        c[kOffset[ch] + i].v = v;
        c[kOffset[ch] + i].ref = 0;
    }

    // Every set channel's referenced components take the number of their variable's text.
    void Resolve(Layout& layout);
    // This := this moved towards b with progress p for each channel set in b. Spline easing uses
    // the keys after b (c, d; either may be null) as a Catmull-Rom curve from b to c.
    void Interpolate(const Layout_Values& b, float p, int easing, const Layout_Values* c3, const Layout_Values* d4);
};

// Parses up to n comma- or semicolon-separated values ("12", "$name") into out; components that
// the text does not reach keep their contents. Returns how many were read.
int Layout_ParseValues(const char* text, Layout_Value* out, int n);
// "%f,%f,%f"-style plain numbers; returns how many were read.
int Layout_ParseFloats(const char* text, float* out, int n);
// Colour text: "#rrggbbaa" (missing pairs keep 255) or four values.
void Layout_ParseColour(const char* text, Layout_Value* out);

// The easing index of an easing name hash, and f(t) for the eased kinds.
int Layout_EasingOf(uint32_t nameHash);
float Layout_Ease(int easing, float t);
