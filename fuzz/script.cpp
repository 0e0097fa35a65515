// Reads arbitrary bytes as a `korvane --script` file: the parser either names the bad line or
// gives commands whose arguments are all in range, with their lines in order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Script script;
    std::string error;
    if (!script.Parse(text, error)) {
        if (error.compare(0, 5, "line ") != 0) abort();
        return 0;
    }
    int line = 0;
    for (const Script::Command& c : script.Commands()) {
        if (c.line <= line) abort();
        line = c.line;
        switch (c.op) {
        case Script::Nav:
            if (c.a < 1 || c.a > 7) abort();
            break;
        case Script::Key:
        case Script::KeyDown:
        case Script::KeyUp:
            if (c.a <= 0) abort();
            break;
        case Script::Wait:
        case Script::WaitState:
        case Script::ExpectState:
        case Script::Click:
        case Script::Press:
        case Script::Move:
        case Script::Release:
            if (c.a < 0 || c.b < 0) abort();
            break;
        case Script::Text:
        case Script::Shot:
            if (c.text.empty()) abort();
            break;
        case Script::Quit: break;
        }
    }
    return 0;
}
