// Fuzzes the replay file reader. The fuzzer's bytes are sealed with a correct check value first
// (otherwise nearly every input would stop at the check), so the header and input checks are
// what is exercised. A file that reads must have valid input calls only, and written back it
// must read as the same replay (the deflated part may be packed differently the first time).
#include "game/replay/Recorder.h"
#include "game/replay/Replay.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The sealed file in a block of exactly its length: a read past its end is seen.
    std::unique_ptr<uint8_t[]> file(new uint8_t[size + 8]);
    if (size) std::memcpy(file.get(), data, size);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i++) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    for (int i = 0; i < 8; i++) file[size + i] = uint8_t(h >> (8 * i));
    replay::Replay r;
    std::string error;
    if (!replay::Decode(file.get(), size + 8, r, &error)) {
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
