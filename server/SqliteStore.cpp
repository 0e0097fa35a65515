#include "server/ScoreStore.h"

#include <sqlite3.h>

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS players(mail TEXT PRIMARY KEY, name TEXT NOT NULL, created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scores(id INTEGER PRIMARY KEY, tbl TEXT NOT NULL, mail TEXT NOT NULL,"
    " score INTEGER NOT NULL, date INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores(tbl, score DESC, date, id);"
    "CREATE INDEX IF NOT EXISTS scores_player ON scores(tbl, mail, score DESC, date, id);"
    "CREATE TABLE IF NOT EXISTS unlocked(mail TEXT NOT NULL, achievement TEXT NOT NULL, date INTEGER NOT NULL,"
    " PRIMARY KEY(mail, achievement));";

// A prepared statement, kept for the life of the store.
class Statement {
public:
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
    explicit Use(sqlite3_stmt* s) : m_s(s) {}
    ~Use() {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    operator sqlite3_stmt*() const { return m_s; }

private:
    sqlite3_stmt* m_s;
};

void Bind(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
}

std::string Text(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, col))) : std::string();
}

class SqliteStore : public ScoreStore {
public:
    explicit SqliteStore(std::string path) : m_path(std::move(path)) {}
    ~SqliteStore() override {
        m_statements.clear();
        if (m_db) sqlite3_close(m_db);
    }

    bool Open(std::string& error) override {
        if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            error = m_db ? sqlite3_errmsg(m_db) : "cannot open the database";
            return false;
        }
        sqlite3_busy_timeout(m_db, 5000);
        // WAL: readers never wait for the writer, and a commit is one append. NORMAL
        // syncing keeps every committed score through a crash of this process; only
        // a power loss could take the last moments back.
        char* msg = nullptr;
        if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr,
                         nullptr, &msg) != SQLITE_OK ||
            sqlite3_exec(m_db, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
            error = msg ? msg : "cannot prepare the database";
            sqlite3_free(msg);
            return false;
        }
        static const char* const kSql[] = {
            /*0*/ "SELECT name FROM players WHERE mail=?1",
            /*1*/ "INSERT INTO players(mail,name,created) VALUES(?1,?2,?3)",
            /*2*/ "UPDATE players SET name=?2 WHERE mail=?1",
            /*3*/ "INSERT INTO scores(tbl,mail,score,date) VALUES(?1,?2,?3,?4)",
            /*4*/
            "SELECT p.name, s.score, s.date, s.mail=?4 FROM scores s JOIN players p ON p.mail=s.mail WHERE s.tbl=?1"
            " ORDER BY s.score DESC, s.date, s.id LIMIT ?2 OFFSET ?3",
            /*5*/
            "SELECT s.id, s.score, s.date, p.name FROM scores s JOIN players p ON p.mail=s.mail"
            " WHERE s.tbl=?1 AND s.mail=?2 ORDER BY s.score DESC, s.date, s.id LIMIT 1",
            /*6*/
            "SELECT COUNT(*) FROM scores WHERE tbl=?1 AND (score>?2 OR (score=?2 AND (date<?3 OR (date=?3 AND "
            "id<?4))))",
            /*7*/ "INSERT OR IGNORE INTO unlocked(mail,achievement,date) VALUES(?1,?2,?3)",
            /*8*/ "SELECT achievement FROM unlocked WHERE mail=?1 ORDER BY achievement",
            /*9*/ "SELECT achievement, COUNT(*) AS n FROM unlocked GROUP BY achievement ORDER BY n DESC, achievement",
            /*10*/ "SELECT COUNT(*) FROM scores WHERE tbl=?1",
            /*11*/ "SELECT COUNT(*) FROM players",
            /*12*/ "SELECT 1 FROM players LIMIT 1",
            /*13*/ "PRAGMA data_version",
        };
        for (const char* sql : kSql) {
            m_statements.emplace_back(new Statement);
            if (!m_statements.back()->Prepare(m_db, sql)) {
                error = sqlite3_errmsg(m_db);
                return false;
            }
        }
        return true;
    }

    bool FindPlayer(const std::string& mail, std::string* name, bool* found) override {
        Use s(St(0));
        Bind(s, 1, mail);
        const int rc = sqlite3_step(s);
        *found = rc == SQLITE_ROW;
        if (*found && name) *name = Text(s, 0);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }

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
        Use s(St(3));
        Bind(s, 1, table);
        Bind(s, 2, mail);
        sqlite3_bind_int64(s, 3, score);
        sqlite3_bind_int64(s, 4, date);
        return sqlite3_step(s) == SQLITE_DONE;
    }

    bool TopRows(const std::string& table, uint32_t start, uint32_t count, std::vector<ScoreProtocol::Row>& rows,
                 const std::string& mark) override {
        rows.clear();
        Use s(St(4));
        Bind(s, 1, table);
        sqlite3_bind_int64(s, 2, count);
        sqlite3_bind_int64(s, 3, start > 0 ? start - 1 : 0);
        if (!mark.empty()) Bind(s, 4, mark);  // unbound: NULL, no row is marked
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ScoreProtocol::Row r;
            r.rank = start + uint32_t(rows.size());
            r.name = Text(s, 0);
            r.score = uint32_t(sqlite3_column_int64(s, 1));
            r.date = uint32_t(sqlite3_column_int64(s, 2));
            r.own = sqlite3_column_int(s, 3) != 0;
            rows.push_back(r);
        }
        return rc == SQLITE_DONE;
    }

    bool PlayerBest(const std::string& table, const std::string& mail, ScoreProtocol::Row* row, bool* found) override {
        Use s(St(5));
        Bind(s, 1, table);
        Bind(s, 2, mail);
        int rc = sqlite3_step(s);
        *found = rc == SQLITE_ROW;
        if (!*found) return rc == SQLITE_DONE;
        const int64_t id = sqlite3_column_int64(s, 0);
        row->score = uint32_t(sqlite3_column_int64(s, 1));
        row->date = uint32_t(sqlite3_column_int64(s, 2));
        row->name = Text(s, 3);
        Use c(St(6));
        Bind(c, 1, table);
        sqlite3_bind_int64(c, 2, row->score);
        sqlite3_bind_int64(c, 3, row->date);
        sqlite3_bind_int64(c, 4, id);
        if (sqlite3_step(c) != SQLITE_ROW) return false;
        row->rank = uint32_t(sqlite3_column_int64(c, 0)) + 1;
        return true;
    }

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

    bool Ping() override {
        Use s(St(12));
        const int rc = sqlite3_step(s);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }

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
            r.kind = StoreRecord::Kind(kind);
            while (ok && (rc = sqlite3_step(st.Get())) == SQLITE_ROW) {
                r.mail = Text(st.Get(), 0);
                r.text = Text(st.Get(), 1);
                r.date = uint32_t(sqlite3_column_int64(st.Get(), 2));
                r.table = Text(st.Get(), 3);
                r.score = uint32_t(sqlite3_column_int64(st.Get(), 4));
                ok = each(r);
            }
            ok = ok && rc == SQLITE_DONE;
        }
        Exec("COMMIT");
        return ok;
    }

    bool ImportRecords(const std::vector<StoreRecord>& records, std::string& error) override {
        if (!Exec("BEGIN IMMEDIATE")) {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        for (const StoreRecord& r : records) {
            Use s(St(r.kind == StoreRecord::Player ? 1 : r.kind == StoreRecord::Score ? 3 : 7));
            if (r.kind == StoreRecord::Player) {
                Bind(s, 1, r.mail);
                Bind(s, 2, r.text);
                sqlite3_bind_int64(s, 3, r.date);
            } else if (r.kind == StoreRecord::Score) {
                Bind(s, 1, r.table);
                Bind(s, 2, r.mail);
                sqlite3_bind_int64(s, 3, r.score);
                sqlite3_bind_int64(s, 4, r.date);
            } else {
                Bind(s, 1, r.mail);
                Bind(s, 2, r.text);
                sqlite3_bind_int64(s, 3, r.date);
            }
            if (sqlite3_step(s) != SQLITE_DONE) {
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
    sqlite3_stmt* St(size_t i) { return m_statements[i]->Get(); }
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    int64_t m_dataVersion = 0;

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::vector<std::unique_ptr<Statement>> m_statements;
};

}  // namespace

std::unique_ptr<ScoreStore> MakeSqliteStore(const std::string& path) {
    return std::unique_ptr<ScoreStore>(new SqliteStore(path));
}
