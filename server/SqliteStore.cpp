/*
 * Implements ScoreStore on one SQLite connection. Open opens or creates the file, switches it to
 * WAL, creates the schema, adds the verified column to older files and prepares a fixed list of
 * statements. Every other method borrows one of these statements by position through St and wraps
 * it in Use, which resets it when the method returns, so Open has to succeed before any other
 * call. A verified score, its replay and the pruning of older replays are written in one IMMEDIATE
 * transaction. Export reads inside one transaction and import writes inside one transaction, so
 * either every record goes in or none does.
 */
#include "server/ScoreStore.h"

#include <sqlite3.h>

namespace {

// scores_rank matches the ranking order (score high to low, then date, then id) used by TopRows
// and by the rank count in PlayerBest; scores_player serves a player's best row. Because replays
// cascade on delete, removing a score also removes its replay.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS players(mail TEXT PRIMARY KEY, name TEXT NOT NULL, created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scores(id INTEGER PRIMARY KEY, tbl TEXT NOT NULL, mail TEXT NOT NULL,"
    " score INTEGER NOT NULL, date INTEGER NOT NULL, verified INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores(tbl, score DESC, date, id);"
    "CREATE INDEX IF NOT EXISTS scores_player ON scores(tbl, mail, score DESC, date, id);"
    "CREATE TABLE IF NOT EXISTS unlocked(mail TEXT NOT NULL, achievement TEXT NOT NULL, date INTEGER NOT NULL,"
    " PRIMARY KEY(mail, achievement));"
    "CREATE TABLE IF NOT EXISTS replays(score INTEGER PRIMARY KEY REFERENCES scores(id) ON DELETE CASCADE,"
    " data BLOB NOT NULL);";

// A store made before scores could be verified: its scores are unverified.
const char* const kAddVerified = "ALTER TABLE scores ADD COLUMN verified INTEGER NOT NULL DEFAULT 0";

// A prepared statement, kept for the life of the store.
class Statement {
public:
    // Owns one prepared statement; sqlite3_finalize on a null handle does nothing, so a statement
    // that was never prepared can still be destroyed.
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_stmt); }
    bool Prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* Get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// One use of a prepared statement. It is reset when the use ends: a statement left
// active would keep the connection's implicit transaction open, so a write made
// meanwhile would not be committed when its call returns.
class Use {
public:
    // Does not own the statement: it only resets it and clears its bindings, so the next use
    // starts unbound.
    explicit Use(sqlite3_stmt* s) : m_s(s) {}
    ~Use() {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    operator sqlite3_stmt*() const { return m_s; }

private:
    sqlite3_stmt* m_s;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes, so `v` may be gone before the step runs; passing
// the length keeps embedded NUL bytes.
void Bind(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
}

// A NULL column gives an empty string, and the length comes from sqlite3_column_bytes, so the text
// is not cut at an embedded NUL.
std::string Text(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, col))) : std::string();
}

// SQLite returns a null pointer for a zero-length blob as well as for NULL; both give an empty
// string.
std::string Blob(sqlite3_stmt* s, int col) {
    const void* b = sqlite3_column_blob(s, col);
    return b ? std::string(static_cast<const char*>(b), size_t(sqlite3_column_bytes(s, col))) : std::string();
}

class SqliteStore : public ScoreStore {
public:
    explicit SqliteStore(std::string path) : m_path(std::move(path)) {}
    // The statements are finalized first because sqlite3_close refuses to close a connection that
    // still has statements.
    ~SqliteStore() override {
        m_statements.clear();
        if (m_db) sqlite3_close(m_db);
    }

    bool Open(std::string& error) override {
        // NOMUTEX turns off SQLite's own locking for this connection, so calls must come from one
        // thread at a time, as the ScoreStore contract requires.
        if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            error = m_db ? sqlite3_errmsg(m_db) : "cannot open the database";
            return false;
        }
        // Waits up to 5000 ms for another process's lock to clear instead of failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
        // WAL: readers never wait for the writer, and a commit is one append. NORMAL
        // syncing keeps every committed score through a crash of this process; only
        // a power loss could take the last moments back.
        char* msg = nullptr;
        // The conditions short-circuit, so msg holds the first failure's text. HasColumn runs only
        // after the schema exists; a new file already has the verified column, so the ALTER runs
        // only on older files.
        if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr,
                         nullptr, &msg) != SQLITE_OK ||
            sqlite3_exec(m_db, kSchema, nullptr, nullptr, &msg) != SQLITE_OK ||
            (!HasColumn("scores", "verified") &&
             sqlite3_exec(m_db, kAddVerified, nullptr, nullptr, &msg) != SQLITE_OK)) {
            error = msg ? msg : "cannot prepare the database";
            sqlite3_free(msg);
            return false;
        }
        // Methods refer to these statements by index through St, so the order must stay fixed. In
        // 4, an unbound ?4 is NULL, so s.mail=?4 marks no row. In 4, 5 and 6, verified>=?5 (or
        // >=?3 in 5) with 0 takes every row and with 1 only verified rows. COALESCE gives the id
        // of a row whose replay is kept, or 0. Statement 6 counts the rows strictly ahead in
        // ranking order. In 15, LIMIT -1 OFFSET ?2 skips the best ?2 verified rows and deletes the
        // replays of all the others.
        static const char* const kSql[] = {
            /*0*/ "SELECT name FROM players WHERE mail=?1",
            /*1*/ "INSERT INTO players(mail,name,created) VALUES(?1,?2,?3)",
            /*2*/ "UPDATE players SET name=?2 WHERE mail=?1",
            /*3*/ "INSERT INTO scores(tbl,mail,score,date,verified) VALUES(?1,?2,?3,?4,?5)",
            /*4*/
            "SELECT p.name, s.score, s.date, s.mail=?4, s.verified, COALESCE(r.score, 0) FROM scores s"
            " JOIN players p ON p.mail=s.mail LEFT JOIN replays r ON r.score=s.id WHERE s.tbl=?1 AND s.verified>=?5"
            " ORDER BY s.score DESC, s.date, s.id LIMIT ?2 OFFSET ?3",
            /*5*/
            "SELECT s.id, s.score, s.date, p.name, s.verified, COALESCE(r.score, 0) FROM scores s"
            " JOIN players p ON p.mail=s.mail LEFT JOIN replays r ON r.score=s.id"
            " WHERE s.tbl=?1 AND s.mail=?2 AND s.verified>=?3 ORDER BY s.score DESC, s.date, s.id LIMIT 1",
            /*6*/
            "SELECT COUNT(*) FROM scores WHERE tbl=?1 AND verified>=?5 AND (score>?2 OR (score=?2 AND (date<?3 OR"
            " (date=?3 AND id<?4))))",
            /*7*/ "INSERT OR IGNORE INTO unlocked(mail,achievement,date) VALUES(?1,?2,?3)",
            /*8*/ "SELECT achievement FROM unlocked WHERE mail=?1 ORDER BY achievement",
            /*9*/ "SELECT achievement, COUNT(*) AS n FROM unlocked GROUP BY achievement ORDER BY n DESC, achievement",
            /*10*/ "SELECT COUNT(*) FROM scores WHERE tbl=?1",
            /*11*/ "SELECT COUNT(*) FROM players",
            /*12*/ "SELECT 1 FROM players LIMIT 1",
            /*13*/ "PRAGMA data_version",
            /*14*/ "INSERT INTO replays(score,data) VALUES(?1,?2)",
            /*15*/
            "DELETE FROM replays WHERE score IN (SELECT id FROM scores WHERE tbl=?1 AND verified=1"
            " ORDER BY score DESC, date, id LIMIT -1 OFFSET ?2)",
            /*16*/ "SELECT data FROM replays WHERE score=?1",
        };
        // If preparing fails, the statements already prepared stay in the list and are finalized
        // by the destructor.
        for (const char* sql : kSql) {
            m_statements.emplace_back(new Statement);
            if (!m_statements.back()->Prepare(m_db, sql)) {
                error = sqlite3_errmsg(m_db);
                return false;
            }
        }
        return true;
    }

    // Returns true both when the mail is found and when it is not; returns false only when the
    // step itself fails.
    bool FindPlayer(const std::string& mail, std::string* name, bool* found) override {
        Use s(St(0));
        Bind(s, 1, mail);
        const int rc = sqlite3_step(s);
        *found = rc == SQLITE_ROW;
        if (*found && name) *name = Text(s, 0);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }

    // Checks first and then inserts or updates, which relies on one caller at a time. ?3 (created)
    // is bound only for the insert, so renaming a player keeps the original registration date.
    bool RegisterPlayer(const std::string& mail, const std::string& name, uint32_t now, bool* isNew) override {
        bool found = false;
        if (!FindPlayer(mail, nullptr, &found)) return false;
        *isNew = !found;
        Use s(St(found ? 2 : 1));
        Bind(s, 1, mail);
        Bind(s, 2, name);
        if (!found) sqlite3_bind_int64(s, 3, now);
        return sqlite3_step(s) == SQLITE_DONE;
    }

    bool AddScore(const std::string& table, const std::string& mail, uint32_t score, uint32_t date) override {
        return Insert(table, mail, score, date, false);
    }

    bool AddVerifiedScore(const std::string& table, const std::string& mail, uint32_t score, uint32_t date,
                          const std::string& replay, uint64_t* id) override {
        // IMMEDIATE takes the write lock at once, so no other writer can commit between the insert
        // and the pruning.
        if (!Exec("BEGIN IMMEDIATE")) return false;
        bool ok = Insert(table, mail, score, date, true);
        // Read right after Insert and before any other insert, so this is the id of the new score
        // row.
        const int64_t row = sqlite3_last_insert_rowid(m_db);
        if (ok) ok = InsertReplay(row, replay);
        if (ok) {
            // The new row can lose its own replay here: if 100 verified rows rank above it, it
            // falls past OFFSET 100, its replay is deleted, yet the score stays verified and its
            // id is still returned.
            Use p(St(15));
            Bind(p, 1, table);
            sqlite3_bind_int64(p, 2, kKeptReplays);
            ok = sqlite3_step(p) == SQLITE_DONE;
        }
        // Any failure, including a failed COMMIT, rolls back the score, its replay and the pruning
        // together.
        if (!ok || !Exec("COMMIT")) {
            Exec("ROLLBACK");
            return false;
        }
        if (id) *id = uint64_t(row);
        return true;
    }

    bool ReplayOf(uint64_t id, std::string* bytes, bool* found) override {
        Use s(St(16));
        sqlite3_bind_int64(s, 1, int64_t(id));
        const int rc = sqlite3_step(s);
        *found = rc == SQLITE_ROW;
        if (*found && bytes) *bytes = Blob(s, 0);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }

    // `start` is a 1-based rank: start 11 with count 10 gives OFFSET 10 LIMIT 10, and the rows are
    // numbered with ranks 11 to 20.
    bool TopRows(const std::string& table, uint32_t start, uint32_t count, std::vector<ScoreProtocol::Row>& rows,
                 const std::string& mark, bool verifiedOnly) override {
        rows.clear();
        Use s(St(4));
        Bind(s, 1, table);
        sqlite3_bind_int64(s, 2, count);
        sqlite3_bind_int64(s, 3, start > 0 ? start - 1 : 0);
        if (!mark.empty()) Bind(s, 4, mark);  // unbound: NULL, no row is marked
        sqlite3_bind_int(s, 5, verifiedOnly ? 1 : 0);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ScoreProtocol::Row r;
            r.rank = start + uint32_t(rows.size());
            r.name = Text(s, 0);
            r.score = uint32_t(sqlite3_column_int64(s, 1));
            r.date = uint32_t(sqlite3_column_int64(s, 2));
            r.own = sqlite3_column_int(s, 3) != 0;
            r.verified = sqlite3_column_int(s, 4) != 0;
            r.replay = uint64_t(sqlite3_column_int64(s, 5));
            rows.push_back(r);
        }
        return rc == SQLITE_DONE;
    }

    // The rank is the number of rows ahead plus one, with ties broken by date and then id, the
    // same order TopRows uses, so both report the same rank for the same row.
    bool PlayerBest(const std::string& table, const std::string& mail, ScoreProtocol::Row* row, bool* found,
                    bool verifiedOnly) override {
        Use s(St(5));
        Bind(s, 1, table);
        Bind(s, 2, mail);
        sqlite3_bind_int(s, 3, verifiedOnly ? 1 : 0);
        int rc = sqlite3_step(s);
        *found = rc == SQLITE_ROW;
        if (!*found) return rc == SQLITE_DONE;
        const int64_t id = sqlite3_column_int64(s, 0);
        row->score = uint32_t(sqlite3_column_int64(s, 1));
        row->date = uint32_t(sqlite3_column_int64(s, 2));
        row->name = Text(s, 3);
        row->verified = sqlite3_column_int(s, 4) != 0;
        row->replay = uint64_t(sqlite3_column_int64(s, 5));
        Use c(St(6));
        Bind(c, 1, table);
        sqlite3_bind_int64(c, 2, row->score);
        sqlite3_bind_int64(c, 3, row->date);
        sqlite3_bind_int64(c, 4, id);
        sqlite3_bind_int(c, 5, verifiedOnly ? 1 : 0);
        // A failed count makes the call fail even though *found is already true and the row fields
        // are filled.
        if (sqlite3_step(c) != SQLITE_ROW) return false;
        row->rank = uint32_t(sqlite3_column_int64(c, 0)) + 1;
        return true;
    }

    // INSERT OR IGNORE: unlocking an achievement again keeps the first date and still returns
    // true.
    bool Unlock(const std::string& mail, const std::string& achievement, uint32_t now) override {
        Use s(St(7));
        Bind(s, 1, mail);
        Bind(s, 2, achievement);
        sqlite3_bind_int64(s, 3, now);
        return sqlite3_step(s) == SQLITE_DONE;
    }

    bool PlayerAchievements(const std::string& mail, std::vector<std::string>& out) override {
        out.clear();
        Use s(St(8));
        Bind(s, 1, mail);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) out.push_back(Text(s, 0));
        return rc == SQLITE_DONE;
    }

    bool AchievementCounts(std::vector<std::pair<std::string, uint32_t>>& out) override {
        out.clear();
        Use s(St(9));
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) out.push_back({Text(s, 0), uint32_t(sqlite3_column_int64(s, 1))});
        return rc == SQLITE_DONE;
    }

    bool CountPlayers(uint64_t* count) override {
        Use s(St(11));
        if (sqlite3_step(s) != SQLITE_ROW) return false;
        *count = uint64_t(sqlite3_column_int64(s, 0));
        return true;
    }

    bool CountScores(const std::string& table, uint64_t* count) override {
        Use s(St(10));
        Bind(s, 1, table);
        if (sqlite3_step(s) != SQLITE_ROW) return false;
        *count = uint64_t(sqlite3_column_int64(s, 0));
        return true;
    }

    // Cheaper than counting players; an empty table returns SQLITE_DONE and still counts as the
    // store answering.
    bool Ping() override {
        Use s(St(12));
        const int rc = sqlite3_step(s);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }

    // The first call only records a baseline, because 0 means no version has been seen yet; this
    // connection's own commits do not change data_version.
    bool ChangedElsewhere() override {
        // The data version moves when another connection (another process on the same
        // file) commits.
        Use s(St(13));
        if (sqlite3_step(s) != SQLITE_ROW) return false;
        const int64_t version = sqlite3_column_int64(s, 0);
        const bool changed = m_dataVersion != 0 && version != m_dataVersion;
        m_dataVersion = version;
        return changed;
    }

    // The export statements are prepared on each call and finalized when each loop pass ends. One
    // StoreRecord is reused: verified and replay are set only while reading scores, and a false
    // return from `each` stops the export.
    bool ExportRecords(const std::function<bool(const StoreRecord&)>& each) override {
        // One read transaction: the three lists agree with each other.
        if (!Exec("BEGIN")) return false;
        bool ok = true;
        for (int kind = 0; kind < 3 && ok; kind++) {
            Statement st;
            if (!st.Prepare(m_db, kExportQueries[kind])) {
                ok = false;
                break;
            }
            int rc = SQLITE_DONE;
            StoreRecord r;
            // The loop index matches both the Kind order (Player, Score, Achievement) and the
            // order of kExportQueries.
            r.kind = StoreRecord::Kind(kind);
            while (ok && (rc = sqlite3_step(st.Get())) == SQLITE_ROW) {
                r.mail = Text(st.Get(), 0);
                r.text = Text(st.Get(), 1);
                r.date = uint32_t(sqlite3_column_int64(st.Get(), 2));
                r.table = Text(st.Get(), 3);
                r.score = uint32_t(sqlite3_column_int64(st.Get(), 4));
                if (r.kind == StoreRecord::Score) {
                    r.verified = sqlite3_column_int(st.Get(), 5) != 0;
                    r.replay = Blob(st.Get(), 6);
                }
                ok = each(r);
            }
            ok = ok && rc == SQLITE_DONE;
        }
        // Ends the read transaction whether the export succeeded or not.
        Exec("COMMIT");
        return ok;
    }

    // Players go through statement 1, a plain INSERT, so a mail address that already exists fails
    // the whole import. Achievements go through statement 7, INSERT OR IGNORE, so repeated ones
    // are skipped. A replay is attached to the score row just inserted.
    bool ImportRecords(const std::vector<StoreRecord>& records, std::string& error) override {
        if (!Exec("BEGIN IMMEDIATE")) {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        for (const StoreRecord& r : records) {
            bool ok;
            if (r.kind == StoreRecord::Score) {
                ok = Insert(r.table, r.mail, r.score, r.date, r.verified) &&
                     (r.replay.empty() || InsertReplay(sqlite3_last_insert_rowid(m_db), r.replay));
            } else {
                Use s(St(r.kind == StoreRecord::Player ? 1 : 7));
                Bind(s, 1, r.mail);
                Bind(s, 2, r.text);
                sqlite3_bind_int64(s, 3, r.date);
                ok = sqlite3_step(s) == SQLITE_DONE;
            }
            if (!ok) {
                // The message is read before ROLLBACK, so it describes the step that failed.
                error = sqlite3_errmsg(m_db);
                Exec("ROLLBACK");
                return false;
            }
        }
        if (!Exec("COMMIT")) {
            error = sqlite3_errmsg(m_db);
            Exec("ROLLBACK");
            return false;
        }
        return true;
    }

private:
    // Valid only after Open has filled m_statements.
    sqlite3_stmt* St(size_t i) { return m_statements[i]->Get(); }
    bool Insert(const std::string& table, const std::string& mail, uint32_t score, uint32_t date, bool verified) {
        Use s(St(3));
        Bind(s, 1, table);
        Bind(s, 2, mail);
        sqlite3_bind_int64(s, 3, score);
        sqlite3_bind_int64(s, 4, date);
        sqlite3_bind_int(s, 5, verified ? 1 : 0);
        return sqlite3_step(s) == SQLITE_DONE;
    }
    bool InsertReplay(int64_t score, const std::string& replay) {
        Use s(St(14));
        sqlite3_bind_int64(s, 1, score);
        sqlite3_bind_blob(s, 2, replay.data(), int(replay.size()), SQLITE_TRANSIENT);
        return sqlite3_step(s) == SQLITE_DONE;
    }
    bool HasColumn(const char* table, const char* column) {
        Statement st;
        if (!st.Prepare(m_db, (std::string("PRAGMA table_info(") + table + ")").c_str())) return false;
        while (sqlite3_step(st.Get()) == SQLITE_ROW)
            if (Text(st.Get(), 1) == column) return true;
        return false;
    }
    // Errors are not reported here; callers that need a reason read sqlite3_errmsg.
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    int64_t m_dataVersion = 0;

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::vector<std::unique_ptr<Statement>> m_statements;
};

}  // namespace

// The store is returned unopened; Open must be called before any other method.
std::unique_ptr<ScoreStore> MakeSqliteStore(const std::string& path) {
    return std::unique_ptr<ScoreStore>(new SqliteStore(path));
}
