// Loads arbitrary bytes as a settings file, then checks that what was loaded
// survives a save and a load unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');

    Settings first;
    first.Register("mode", "0");
    first.Register("p1fire", "");
    first.LoadText(text.data());

    StringDyn saved;
    first.BuildText(saved);
    Settings second;
    second.Register("mode", "0");
    second.Register("p1fire", "");
    second.LoadText(saved.CStr());

    for (uint32_t i = 0; i < first.Count(); ++i) {
        const Settings_Value* v = first.At(i);
        if (!Settings::IsWritableName(v->name)) continue;
        const StringDyn& back = second.Get(v->name.CStr());
        if (!back.Equals(v->value)) abort();
    }
    return 0;
}
