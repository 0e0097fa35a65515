// Fuzzes the replay file reader. The fuzzer's bytes are sealed with a correct check value first
// (otherwise nearly every input would stop at the check), so the header and input checks are
// what is exercised. A file that reads must have valid input calls only, and written back it
// must read as the same replay (the deflated part may be packed differently the first time).
#include "game/replay/Recorder.h"
#include "game/replay/Replay.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : file) {
        h ^= b;
        h *= 1099511628211ull;
    }
    for (int i = 0; i < 8; i++) file.push_back(uint8_t(h >> (8 * i)));
    replay::Replay r;
    std::string error;
    if (!replay::Decode(file.data(), file.size(), r, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const replay::Run& run : r.runs)
        if (!replay::ValidCalls(run.calls.data(), run.calls.size())) std::abort();
    std::vector<uint8_t> again;
    replay::Encode(r, again);
    replay::Replay back;
    if (!replay::Decode(again.data(), again.size(), back, &error)) std::abort();
    std::vector<uint8_t> third;
    replay::Encode(back, third);
    if (third != again) std::abort();
    return 0;
}
