// Fuzzes the score service's answer parser: the input is an answer body.
// Checks: no memory errors (sanitizers); online lists come out sorted and free of
// duplicates; the local tables are never touched by an answer.

#include "engine/scores/Leaderboards.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

namespace {
struct Sink {
    void Answer(int, const StringDyn&) {}
    void Ready(Leaderboard_Table*) {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    StringDyn body;
    body.Set(reinterpret_cast<const char*>(data), uint32_t(size));
    Leaderboards b(nullptr);
    b.AddGameTables();
    for (int i = 0; i < 36; i++) {
        char id[16];
        snprintf(id, sizeof(id), "ach_%d", i);
        b.AddAchievement(i, "", "title", id);
    }
    Sink sink;
    b.serviceAnswer = Closure_2<int, const StringDyn&>(&sink, &Sink::Answer);
    b.tableReady = Closure_1<Leaderboard_Table*>(&sink, &Sink::Ready);
    b.SetOnlineMode(1);
    b.ApplyAnswer(body.CStr());
    for (int t = 0; t < 8; t++) {
        Leaderboard_Table* table = b.TableByIndex(t);
        if (table->LocalCount() != 12) std::abort();
        if (table->OnlineCount() == 0) continue;
        b.EntryAt(table, 1, false);  // sorts the list
        for (uint32_t i = 1; i < table->OnlineCount(); i++) {
            const Leaderboard_TableEntry* a = table->OnlineAt(i - 1);
            const Leaderboard_TableEntry* c = table->OnlineAt(i);
            if (table->IsBetter(c->score, c->date, a->score, a->date)) std::abort();
            for (uint32_t j = 0; j < i; j++)
                if (table->OnlineAt(j)->hash == c->hash && table->OnlineAt(j)->score == c->score) std::abort();
        }
    }
    return 0;
}
