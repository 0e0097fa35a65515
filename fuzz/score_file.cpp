// Fuzzes the score file loader: the input is the file's bytes (packed or not, and
// also packed by us so the reader behind the checksum is reached).
// Checks: no memory errors (sanitizers); every table stays in order; loading the same
// text twice adds nothing the second time.

#include "engine/core/PackedText.h"
#include "engine/scores/Leaderboards.h"

#include <cstdint>
#include <cstdlib>

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

namespace {

void CheckOrder(const Leaderboards& b) {
    for (uint32_t t = 0; t < b.TableCount(); t++) {
        const Leaderboard_Table* table = b.TableByIndex(int(t));
        for (uint32_t i = 1; i < table->LocalCount(); i++) {
            const Leaderboard_TableEntry* a = table->LocalAt(i - 1);
            const Leaderboard_TableEntry* c = table->LocalAt(i);
            if (table->IsBetter(c->score, c->date, a->score, a->date)) std::abort();
            if (c->name.Length() > 11) std::abort();
        }
    }
}

void LoadTwice(const StringDyn& text) {
    Leaderboards b(nullptr);
    b.AddGameTables();
    for (int i = 0; i < 36; i++) b.AddAchievement(i, "", "title", "id");
    b.LoadText(text.CStr());
    CheckOrder(b);
    uint32_t counts[8];
    for (int t = 0; t < 8; t++) counts[t] = b.TableByIndex(t)->LocalCount();
    b.LoadText(text.CStr());
    for (int t = 0; t < 8; t++)
        if (b.TableByIndex(t)->LocalCount() != counts[t]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (256u << 10)) return 0;
    StringDyn raw;
    raw.Set(reinterpret_cast<const char*>(data), uint32_t(size));
    StringDyn file(raw);
    UnpackText(file);
    LoadTwice(file);
    StringDyn packed(raw);
    PackText(packed, true);
    if (!UnpackText(packed)) std::abort();
    LoadTwice(packed);
    return 0;
}
