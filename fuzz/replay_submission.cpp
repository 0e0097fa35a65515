// Fuzzes a replay sent with a score as the score server reads it: the claim judged from the
// header alone, then (when it may be played) the whole file read as a verifier reads it, within
// the server's limits. The first byte picks the table, the rest is the file, sealed with a
// correct check value so that the fields behind it are reached; the claimed score is the one the
// header says when it can be read, so that playable claims come up.
#include "engine/scores/ScoreCatalog.h"
#include "game/replay/Recorder.h"
#include "game/replay/Replay.h"
#include "server/Verifier.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ScoreCatalog::Table& table = ScoreCatalog::kTables[data[0] % ScoreCatalog::kTableCount];
    data++;
    size--;
    std::string file(reinterpret_cast<const char*>(data), size);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i++) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    for (int i = 0; i < 8; i++) file.push_back(char(uint8_t(h >> (8 * i))));

    VerifierOptions limits;
    limits.maxBytes = 4096;
    limits.maxSteps = 100000;
    replay::Replay head;
    const bool headRead = replay::DecodeHead(reinterpret_cast<const uint8_t*>(file.data()), file.size(), head, nullptr);
    uint32_t claim = 1;
    if (headRead) {
        claim = uint32_t(std::atoi(head.score1));
        if (head.players == 2) claim += uint32_t(std::atoi(head.score2));
    }
    std::string message;
    const int verdict = JudgeClaim(file, table.storeId, claim, limits, message);
    // Every refusal says why; only a readable header of this table, within the limits, passes.
    if (verdict != ScoreCatalog::Code_Table && message.empty()) std::abort();
    if (verdict == ScoreCatalog::Code_Table &&
        (!headRead || file.size() > limits.maxBytes || head.steps > limits.maxSteps ||
         head.players != ScoreCatalog::TablePlayers(table.index) ||
         head.difficulty != ScoreCatalog::TableDifficulty(table.index)))
        std::abort();
    if (verdict != ScoreCatalog::Code_Table) return 0;
    // The verifier's read: a whole file agrees with its header, and its runs cover its steps.
    replay::Replay whole;
    std::string error;
    if (!replay::Decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), whole, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    uint64_t steps = 0;
    for (const replay::Run& run : whole.runs) {
        if (!replay::ValidCalls(run.calls.data(), run.calls.size())) std::abort();
        steps += run.count;
    }
    if (steps != whole.steps || whole.steps != head.steps || whole.players != head.players ||
        whole.difficulty != head.difficulty || std::strcmp(whole.score1, head.score1) != 0 ||
        std::strcmp(whole.score2, head.score2) != 0)
        std::abort();
    return 0;
}
