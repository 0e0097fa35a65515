// Fuzzes the score server's backup reader (korvane-scores --import). Checks: no memory
// errors (sanitizers); a file it accepts, written again record by record, reads back
// to the same records.

#include "server/StoreTransfer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<StoreRecord> records;
    std::string error;
    if (!StoreTransfer::Parse(text, records, error)) {
        if (error.compare(0, 5, "line ") != 0) std::abort();  // every refusal names its line
        return 0;
    }
    std::string again = "{\"korvane_scores_backup\":1}\n";
    for (const StoreRecord& r : records) again += StoreTransfer::Line(r) + "\n";
    again += "{\"korvane_scores_backup_end\":" + std::to_string(records.size()) + "}\n";
    std::vector<StoreRecord> back;
    if (!StoreTransfer::Parse(again, back, error) || back.size() != records.size()) std::abort();
    for (size_t i = 0; i < back.size(); i++) {
        const StoreRecord &a = records[i], &b = back[i];
        if (a.kind != b.kind || a.mail != b.mail || a.text != b.text || a.table != b.table || a.score != b.score ||
            a.date != b.date)
            std::abort();
    }
    return 0;
}
