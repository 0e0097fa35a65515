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

// The request's command words (cmd=...) and the answer codes, as both sides spell them.
constexpr const char* kCommandRegister = "register";
constexpr const char* kCommandAdd = "add";
constexpr const char* kCommandTable = "xml";
constexpr const char* kCommandUnlock = "unlock";

// An add may carry the finished game's replay as the body of a POST to the same address
// (Content-Type application/octet-stream): the service plays it again before the score counts.
constexpr const char* kReplayContentType = "application/octet-stream";

// Answer codes: positive means done, negative names what was wrong.
enum Code {
    Code_Table = 0,        // a table answer
    Code_Registered = 1,   // a new player
    Code_Welcome = 2,      // a known player (name updated)
    Code_Accepted = 3,     // score (unverified: it came without a replay) or achievement stored
    Code_Pending = 4,      // score and replay taken: stored as verified once the game has played
    Code_Verified = 5,     // the verdict on a pending score: played again and stored as verified
    Code_BadPackage = -1,  // not decodable with the request key
    Code_UnknownCommand = -2,
    Code_BadMail = -3,
    Code_BadName = -4,
    Code_UnknownTable = -5,
    Code_BadScore = -6,
    Code_NotRegistered = -7,
    Code_TooManyRequests = -8,
    Code_StoreFailed = -9,
    Code_BadAchievement = -10,
    Code_VerifyBusy = -11,      // too many games wait to be played: send again later
    Code_ReplayDamaged = -12,   // the replay cannot be read (cut, damaged, another version)
    Code_ReplayMismatch = -13,  // the replay is not the claimed game (score, players, difficulty)
    Code_ReplayTooLong = -14,   // the replay is over the service's limits (size, steps, CPU time)
    Code_VerifyFailed = -15,    // the service could not play the replay: its fault, not the game's
};

// Whether an add answered with `code` is settled (the game may forget it): anything but a
// refusal for load or a failure on the service's side.
constexpr bool AddSettled(int code) {
    return code != Code_VerifyBusy && code != Code_StoreFailed && code != Code_TooManyRequests &&
           code != Code_VerifyFailed;
}

// The tables' order: the four difficulties for one player, then the same for two.
constexpr int TablePlayers(int index) {
    return index >= 4 ? 2 : 1;
}
constexpr int TableDifficulty(int index) {
    return index % 4;
}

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
