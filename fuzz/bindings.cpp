// Fuzzes the parser of stored input bindings: any text from settings.dat must give either an
// empty binding or one whose stored form reads back as the same binding.
#include "engine/input/Input.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first zero byte
    DeviceEvent event;
    if (!Input::ParseBinding(text.c_str(), event)) {
        if (!event.IsEmpty()) std::abort();
        return 0;
    }
    if (event.name[31] != 0) std::abort();
    StringDyn stored;
    Input::FormatBinding(event, stored);
    DeviceEvent again;
    if (event.IsEmpty()) return 0;
    if (!Input::ParseBinding(stored.CStr(), again)) std::abort();
    if (!again.Matches(event) || std::strcmp(again.name, event.name) != 0) std::abort();
    return 0;
}
