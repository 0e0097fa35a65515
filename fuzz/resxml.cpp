// Fuzzes the res.xml reader: any text read into the registry, then every lookup it offers.

#include "engine/core/NameHash.h"
#include "engine/resources/Resources.h"

#include <stddef.h>
#include <stdint.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Resources& r = Resources::Get();
    r.Clear();
    r.LoadListFromText(text.c_str());
    for (uint32_t i = 0; i < r.Count(); ++i) {
        Resource* e = r.EntryAt(i);
        r.GetPathOf(e->Key());
        r.GetParametersOf(e->Key());
    }
    r.Find(NameHash("title"));
    r.ReleaseUnused();
    r.Clear();
    return 0;
}
