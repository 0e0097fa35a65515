#pragma once
// Where the score server keeps players, scores and unlocked achievements. SQLite is
// the embedded default (one file); PostgreSQL serves when one machine is not enough.
// A store is used from one thread at a time (the server's event thread). Every
// write is committed before the call returns: an answered request is stored.

#include "server/ScoreProtocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One stored fact, as a backup holds it.
struct StoreRecord {
    enum Kind { Player, Score, Achievement };
    Kind kind = Player;
    std::string mail;
    std::string text;   // the player's name, or the achievement
    std::string table;  // scores only
    uint32_t score = 0;
    uint32_t date = 0;      // the player's registration, the score's arrival, the unlock
    bool verified = false;  // scores only: its game was played again on the server
    std::string replay;     // scores only: the kept replay's encoded bytes (empty: none)
};

// Verified rows of a table that keep their replays: the best ones; the rest are pruned.
constexpr uint32_t kKeptReplays = 100;

// The queries a backup reads, the same SQL in both stores: players, scores in the order
// they arrived, achievements; each row is mail, text, date, table, score, then for scores
// whether it is verified and its kept replay (NULL: none).
constexpr const char* kExportQueries[3] = {
    "SELECT mail, name, created, '', 0 FROM players ORDER BY created, mail",
    "SELECT s.mail, '', s.date, s.tbl, s.score, s.verified, r.data FROM scores s LEFT JOIN replays r ON r.score = s.id"
    " ORDER BY s.id",
    "SELECT mail, achievement, date, '', 0 FROM unlocked ORDER BY date, mail, achievement",
};

class ScoreStore {
public:
    virtual ~ScoreStore() = default;

    // Opens (and on first use creates) the store. False with a reason on failure.
    virtual bool Open(std::string& error) = 0;

    // Adds a player or renames a known one; *isNew tells which.
    virtual bool RegisterPlayer(const std::string& mail, const std::string& name, uint32_t now, bool* isNew) = 0;
    // Whether the mail address is registered (and its name).
    virtual bool FindPlayer(const std::string& mail, std::string* name, bool* found) = 0;
    // Every score is kept, with the time it arrived. These came without a replay: unverified.
    virtual bool AddScore(const std::string& table, const std::string& mail, uint32_t score, uint32_t date) = 0;
    // A score whose game the server played again: stored as verified with its replay (the
    // encoded file, whose input is already deflated), in one transaction that also drops the
    // replays of the table's verified rows beyond the best kKeptReplays. *id is the new row's.
    virtual bool AddVerifiedScore(const std::string& table, const std::string& mail, uint32_t score, uint32_t date,
                                  const std::string& replay, uint64_t* id) = 0;
    // The replay kept for the score row `id` (*found false when none is kept).
    virtual bool ReplayOf(uint64_t id, std::string* bytes, bool* found) = 0;
    // Rows start .. start + count - 1 of a table: score high to low, then older first;
    // verified rows only when asked. Rows of the player with the mail `mark` (if given)
    // have `own` set.
    virtual bool TopRows(const std::string& table, uint32_t start, uint32_t count,
                         std::vector<ScoreProtocol::Row>& rows, const std::string& mark = std::string(),
                         bool verifiedOnly = false) = 0;
    // The player's best row in a table with its rank (*found false when none), among the
    // verified rows only when asked.
    virtual bool PlayerBest(const std::string& table, const std::string& mail, ScoreProtocol::Row* row, bool* found,
                            bool verifiedOnly = false) = 0;
    virtual bool Unlock(const std::string& mail, const std::string& achievement, uint32_t now) = 0;
    virtual bool PlayerAchievements(const std::string& mail, std::vector<std::string>& out) = 0;
    // How many players unlocked each achievement, most first.
    virtual bool AchievementCounts(std::vector<std::pair<std::string, uint32_t>>& out) = 0;
    virtual bool CountPlayers(uint64_t* count) = 0;
    // Number of scores stored in a table (for checks and the web page).
    virtual bool CountScores(const std::string& table, uint64_t* count) = 0;

    // Whether the store answers (for health checks); cheap.
    virtual bool Ping() {
        uint64_t n = 0;
        return CountPlayers(&n);
    }
    // True when someone else (another server on the same database) has written to it
    // since the last call; may also be true after this store's own writes.
    virtual bool ChangedElsewhere() { return false; }
    // Every record, from one consistent view: players, then scores in the order they
    // arrived, then unlocked achievements. Stops and fails when `each` returns false.
    virtual bool ExportRecords(const std::function<bool(const StoreRecord&)>& each) = 0;
    // Adds the records in one transaction: all of them, or (false, with a reason) none.
    virtual bool ImportRecords(const std::vector<StoreRecord>& records, std::string& error) = 0;
};

// SQLite in WAL mode; the file is made when missing.
std::unique_ptr<ScoreStore> MakeSqliteStore(const std::string& path);
// PostgreSQL through libpq; `conninfo` is a libpq connection string.
std::unique_ptr<ScoreStore> MakePostgresStore(const std::string& conninfo);
