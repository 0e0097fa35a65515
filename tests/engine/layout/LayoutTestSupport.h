// Shared helpers of the layout tests: a layout made from XML text, a frame stepper, and reads of
// the values an animation item shows.
#pragma once

#include "engine/core/NameHash.h"
#include "engine/layout/Layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace layouttest {

inline std::unique_ptr<Layout> FromText(const std::string& xml) {
    std::unique_ptr<Layout> layout(new Layout(nullptr, nullptr, nullptr));
    layout->LoadFromText(xml.c_str());
    return layout;
}

// The animation item of that name in the current animation.
inline Layout_AnimationItem* Shown(Layout& layout, const char* name) {
    return layout.FindAnimationItem(NameHash(name));
}

inline float Channel(Layout& layout, const char* item, int channel, int component = 0) {
    Layout_AnimationItem* ai = Shown(layout, item);
    EXPECT_NE(ai, nullptr) << item;
    return ai ? ai->current.F(channel, component) : -12345.0f;
}

inline std::string Var(Layout& layout, const char* name) {
    return layout.GetVariable(name).CStr();
}

}  // namespace layouttest

namespace layouttest {
// Advances the layout so that its last update evaluated the animation at clock time t exactly.
inline void At(Layout& layout, float t, float step = 1.0f / 64.0f, Input* input = nullptr) {
    while (layout.Clock() + step <= t + 1e-7f) layout.Update(step, input);
    if (layout.Clock() < t) layout.Update(t - layout.Clock(), input);
    layout.Update(0.0f, input);
}
}  // namespace layouttest
