#pragma once
// The score tables this game keeps and the constants of its score service, in one
// place that the game (its menu and score board), the leaderboards and the score
// server all read. It is plain compile-time data with no includes beyond the C
// library, so the server links it without any of the engine's graphics or sound.
//
// Anything here that reaches a file or the service is part of a stored format:
// store identifiers name tables in the server's database and in online answers,
// the table order is the index kept in leaderboards.dat.

#include <cstdint>

namespace ScoreCatalog {

struct Table {
    int index;
    const char* title;    // shown in the menu, the score board and the web page
    const char* storeId;  // the table's name at the score service
};

constexpr int kTableCount = 8;
constexpr Table kTables[kTableCount] = {
    {0, "CADET", "korvane_cadet"},
    {1, "LIEUTENANT", "korvane_lieutenant"},
    {2, "SQUADRON LEADER", "korvane_squadron_leader"},
    {3, "AIR COMMODORE", "korvane_air_commodore"},
    {4, "DUAL - CADET", "korvane_dual_cadet"},
    {5, "DUAL - LIEUTENANT", "korvane_dual_lieutenant"},
    {6, "DUAL - SQUADRON LEADER", "korvane_dual_squadron_leader"},
    {7, "DUAL - AIR COMMODORE", "korvane_dual_air_commodore"},
};

// Every table of this game: unsigned scores, higher is better, names of at most 11 bytes.
constexpr int kTableKind = 0;
constexpr int kMaxNameLength = 11;

// The twelve entries every table starts with, best first. The names are the tags of
// this game's own imaginary squadron.
constexpr int kDefaultEntryCount = 12;
struct DefaultEntry {
    const char* name;
    uint32_t score;
};
constexpr DefaultEntry kDefaultEntries[kDefaultEntryCount] = {
    {"KRV", 1000000}, {"DRM", 800000}, {"ACE", 600000}, {"SKY", 400000}, {"NOV", 200000}, {"JET", 80000},
    {"FOX", 60000},   {"ORB", 50000},  {"RAY", 40000},  {"VEX", 30000},  {"ZAP", 20000},  {"MAX", 10000},
};

// The score service. The request key scrambles each request (packed text, plain
// variant); it is a setting on both sides and this word is the default of both.
constexpr const char* kDefaultRequestKey = "SKYLARKDAWN";  // eleven characters
constexpr const char* kRequestPath = "tallyscores.php";
constexpr const char* kRequestParameter = "package";

// The largest score the game can make: two players' eight-digit scores added.
constexpr uint32_t kMaxScore = 199999998u;
// Longest mail address the service keeps (the usual limit of an address).
constexpr int kMaxMailLength = 254;
// Rows in one table answer.
constexpr int kAnswerRows = 25;

// The table with this store identifier, or null.
inline const Table* TableByStoreId(const char* id) {
    if (!id) return nullptr;
    for (const Table& t : kTables) {
        const char* a = t.storeId;
        const char* b = id;
        while (*a && *a == *b) ++a, ++b;
        if (*a == 0 && *b == 0) return &t;
    }
    return nullptr;
}

}  // namespace ScoreCatalog
