#pragma once
// Helpers shared by the XML reader's source files only.

#include <cstdint>

#include "engine/core/StringDyn.h"

namespace simplexml_local {

// The string's own rule grows storage 32 bytes at a time, which makes collecting a
// long text (a big comment, a preprocessed file) quadratic. These appends double
// the storage instead when it runs out.
inline void MakeRoomFor(StringDyn& s, uint32_t extra) {
    const uint64_t need = uint64_t(s.Length()) + extra;
    if (need + 1 <= s.Capacity()) return;
    uint64_t want = uint64_t(s.Capacity()) * 2;
    if (want < need) want = need;
    if (want > 0xFFFFFFF0u) want = need;
    s.Reserve(uint32_t(want));
}

inline void AppendBlock(StringDyn& s, const char* text, uint32_t count) {
    MakeRoomFor(s, count);
    s.Append(text, count);
}

inline void AppendBlock(StringDyn& s, const StringDyn& text) {
    AppendBlock(s, text.CStr(), text.Length());
}

inline void AppendByte(StringDyn& s, char c) {
    MakeRoomFor(s, 1);
    s.Append(c);
}

}  // namespace simplexml_local
