// Preprocesses arbitrary bytes and reads the result. The input is split at zero
// bytes: the first part is the text, the following parts are the include files
// named "a", "b", "c", ... held in memory (nothing is read from disk).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/SimpleXML.h"

namespace {

class MemoryIncludes : public SimpleXML_IncludeSource {
public:
    std::vector<std::string> files;
    bool Load(const StringDyn& name, StringDyn& content) override {
        content.Clear();
        if (name.Length() != 1) return false;
        const unsigned index = unsigned((unsigned char)name.At(0)) - 'a';
        if (index >= files.size()) return false;
        content.Set(files[index].data(), uint32_t(files[index].size()));
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    MemoryIncludes includes;
    includes.files.assign(parts.begin() + 1, parts.end());

    // Smaller bounds than the defaults keep each run short; the bounding logic is
    // the same.
    SimpleXML_PreprocessLimits limits;
    limits.maxLength = 256u << 10;
    limits.maxExpansionWork = 16u << 20;

    StringDyn text;
    text.Set(parts[0].data(), uint32_t(parts[0].size()));
    SimpleXML::Preprocess(text, includes, limits);
    // Every include is at most the input's size, and expansion never grows the
    // text past the bound.
    if (text.Length() > limits.maxLength + size * (limits.maxIncludeDepth + 1)) abort();

    SimpleXML reader;
    reader.Parse(text.CStr());
    return 0;
}
