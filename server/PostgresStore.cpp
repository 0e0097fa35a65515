/*
 * Keeps players, scores, replays and unlocked achievements in a PostgreSQL database behind the
 * ScoreStore interface. Open connects with Latin-1 as the client encoding, creates the schema
 * under an advisory lock, then PrepareAll issues LISTEN and prepares every statement of
 * kStatements by name. Later queries go through Run, which remakes a lost connection once and then
 * executes a prepared statement with its parameters as separate text values. Writes that span
 * several statements (a verified score with its replay and pruning, an import) start with
 * Run(nullptr), which sends BEGIN, and end with COMMIT or ROLLBACK. ChangedElsewhere drains the
 * notifications that the schema's triggers send, so a caller can drop what it built from earlier
 * reads.
 */
#include "server/ScoreStore.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace {

// Every statement is idempotent (IF NOT EXISTS, OR REPLACE, and a trigger made only when
// pg_trigger lacks it), so running it on each Open against an existing store changes nothing. The
// whole string goes through one PQexec, which runs all the statements as one transaction. The
// index scores_rank follows the ORDER BY of top and rank, and scores_player follows the per-player
// lookup of best.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS players(mail TEXT PRIMARY KEY, name TEXT NOT NULL, created BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scores(id BIGSERIAL PRIMARY KEY, tbl TEXT NOT NULL, mail TEXT NOT NULL,"
    " score BIGINT NOT NULL, date BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores(tbl, score DESC, date, id);"
    "CREATE INDEX IF NOT EXISTS scores_player ON scores(tbl, mail, score DESC, date, id);"
    "CREATE TABLE IF NOT EXISTS unlocked(mail TEXT NOT NULL, achievement TEXT NOT NULL, date BIGINT NOT NULL,"
    " PRIMARY KEY(mail, achievement));"
    // A store made before scores could be verified: its scores are unverified.
    "ALTER TABLE scores ADD COLUMN IF NOT EXISTS verified INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE IF NOT EXISTS replays(score BIGINT PRIMARY KEY REFERENCES scores(id) ON DELETE CASCADE,"
    " data BYTEA NOT NULL);"
    // Every server on this database hears of every write (LISTEN korvane_scores) and
    // drops the pages it made before.
    "CREATE OR REPLACE FUNCTION korvane_scores_notify() RETURNS trigger LANGUAGE plpgsql AS"
    " $$BEGIN PERFORM pg_notify('korvane_scores', TG_TABLE_NAME); RETURN NULL; END$$;"
    "DO $$DECLARE t TEXT; BEGIN FOREACH t IN ARRAY ARRAY['players', 'scores', 'unlocked'] LOOP"
    " IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = t || '_changed' AND tgrelid = t::regclass) THEN"
    " EXECUTE format('CREATE TRIGGER %I AFTER INSERT OR UPDATE OR DELETE ON %I FOR EACH STATEMENT"
    " EXECUTE FUNCTION korvane_scores_notify()', t || '_changed', t);"
    " END IF; END LOOP; END$$;";

// Servers starting together make the schema one at a time (a lock of this session).
const char* const kSchemaLock = "SELECT pg_advisory_lock(7265747)";
const char* const kSchemaUnlock = "SELECT pg_advisory_unlock(7265747)";

// Statements prepared once per connection; parameters always travel separately from
// the SQL text.
struct Prepared {
    const char* name;
    const char* sql;
};
// The names are what Run passes to PQexecPrepared, and each $n is filled by position from Run's
// parameter list. In register, RETURNING (xmax = 0) is true only for a freshly inserted row and
// false when ON CONFLICT updated the name. In top and best, verified>=$5 keeps only verified rows
// when given 1 and every row when given 0. rank counts the rows strictly ahead in the same order
// that top uses: higher score, then earlier date, then lower id.
const Prepared kStatements[] = {
    {"find", "SELECT name FROM players WHERE mail=$1"},
    {"register",
     "INSERT INTO players(mail,name,created) VALUES($1,$2,$3) ON CONFLICT(mail) DO UPDATE SET name=EXCLUDED.name"
     " RETURNING (xmax = 0)"},
    {"add", "INSERT INTO scores(tbl,mail,score,date,verified) VALUES($1,$2,$3,$4,$5) RETURNING id"},
    {"top",
     "SELECT p.name, s.score, s.date, s.mail=$4, s.verified, COALESCE(r.score, 0) FROM scores s"
     " JOIN players p ON p.mail=s.mail LEFT JOIN replays r ON r.score=s.id WHERE s.tbl=$1 AND s.verified>=$5"
     " ORDER BY s.score DESC, s.date, s.id LIMIT $2 OFFSET $3"},
    {"best",
     "SELECT s.id, s.score, s.date, p.name, s.verified, COALESCE(r.score, 0) FROM scores s"
     " JOIN players p ON p.mail=s.mail LEFT JOIN replays r ON r.score=s.id"
     " WHERE s.tbl=$1 AND s.mail=$2 AND s.verified>=$3 ORDER BY s.score DESC, s.date, s.id LIMIT 1"},
    {"rank",
     "SELECT COUNT(*) FROM scores WHERE tbl=$1 AND verified>=$5 AND (score>$2 OR (score=$2 AND (date<$3 OR"
     " (date=$3 AND id<$4))))"},
    {"add_replay", "INSERT INTO replays(score,data) VALUES($1,decode($2,'hex'))"},
    {"prune_replays",
     "DELETE FROM replays WHERE score IN (SELECT id FROM scores WHERE tbl=$1 AND verified=1"
     " ORDER BY score DESC, date, id OFFSET $2)"},
    {"replay", "SELECT encode(data,'hex') FROM replays WHERE score=$1"},
    {"unlock", "INSERT INTO unlocked(mail,achievement,date) VALUES($1,$2,$3) ON CONFLICT DO NOTHING"},
    {"achievements", "SELECT achievement FROM unlocked WHERE mail=$1 ORDER BY achievement"},
    {"counts", "SELECT achievement, COUNT(*) AS n FROM unlocked GROUP BY achievement ORDER BY n DESC, achievement"},
    {"count", "SELECT COUNT(*) FROM scores WHERE tbl=$1"},
    {"players", "SELECT COUNT(*) FROM players"},
    {"ping", "SELECT 1 FROM players LIMIT 1"},
    {"import_player", "INSERT INTO players(mail,name,created) VALUES($1,$2,$3)"},
};

// Owns one PGresult and clears it when it goes out of scope, so every early return in the store
// frees its result. Ok accepts both a command that returns no rows and a query that returns rows.
class Result {
public:
    explicit Result(PGresult* r) : m_r(r) {}
    ~Result() { PQclear(m_r); }
    bool Ok() const {
        const ExecStatusType s = PQresultStatus(m_r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    int Rows() const { return PQntuples(m_r); }
    // Takes the length from libpq rather than stopping at a terminating zero, so the whole value
    // is kept.
    std::string Text(int row, int col) const {
        return std::string(PQgetvalue(m_r, row, col), size_t(PQgetlength(m_r, row, col)));
    }
    // Parses the text form as decimal, and stops at the first character that is not a digit. An
    // empty value, which is what libpq gives for NULL, reads as 0.
    uint64_t Number(int row, int col) const { return std::strtoull(PQgetvalue(m_r, row, col), nullptr, 10); }

private:
    PGresult* m_r;
};

class PostgresStore : public ScoreStore {
public:
    explicit PostgresStore(std::string conninfo) : m_conninfo(std::move(conninfo)) {}
    ~PostgresStore() override {
        if (m_conn) PQfinish(m_conn);
    }

    bool Open(std::string& error) override {
        // The game's text is 8-bit Latin-1: the database converts it to and from its own
        // encoding (a name with a byte above 127 is not valid UTF-8 as it stands).
        const char* const keys[] = {"dbname", "client_encoding", nullptr};
        // With expand_dbname set to 1, the string given to the constructor may be a plain database
        // name or a full connection string.
        const char* const values[] = {m_conninfo.c_str(), "LATIN1", nullptr};
        m_conn = PQconnectdbParams(keys, values, 1);
        // Even a failed connect leaves a PGconn in m_conn, and the destructor frees it.
        if (PQstatus(m_conn) != CONNECTION_OK) {
            error = PQerrorMessage(m_conn);
            return false;
        }
        // Notices ("relation already exists, skipping") are not errors: keep them off stderr.
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
        // The same durability as the SQLite store (WAL, synchronous NORMAL): a commit
        // does not wait for its WAL flush, so a crash of the database machine itself
        // can take back the last fraction of a second, never more and never corrupt.
        // Waiting for a flush per request would serialise every score on the disk (this
        // server answers from one thread): about 150 requests per second instead of
        // thousands. A crash of this program loses nothing either way.
        Result sync(PQexec(m_conn, "SET synchronous_commit TO off"));
        // The lock waits until no other session holds the same key, so servers that start together
        // run the DDL one after another. The error text is copied before the unlock, so it is the
        // schema's message. The unlock runs whether or not the schema succeeded, so a failed Open
        // never leaves the key held.
        Result lock(PQexec(m_conn, kSchemaLock));
        Result schema(PQexec(m_conn, kSchema));
        if (!schema.Ok()) error = PQerrorMessage(m_conn);
        Result unlock(PQexec(m_conn, kSchemaUnlock));
        if (!schema.Ok()) return false;
        return PrepareAll(error);
    }

    // What a connection needs before use: its prepared statements and its LISTEN.
    bool PrepareAll(std::string& error) {
        // LISTEN and prepared statements belong to one session. This runs on the fresh session
        // made by Open or by PQreset in Run, where no name exists yet, so PQprepare has nothing to
        // clash with.
        Result listen(PQexec(m_conn, "LISTEN korvane_scores"));
        if (!listen.Ok()) {
            error = PQerrorMessage(m_conn);
            return false;
        }
        for (const Prepared& p : kStatements) {
            Result r(PQprepare(m_conn, p.name, p.sql, 0, nullptr));
            if (!r.Ok()) {
                error = PQerrorMessage(m_conn);
                return false;
            }
        }
        return true;
    }

    bool FindPlayer(const std::string& mail, std::string* name, bool* found) override {
        Result r(Run("find", {mail}));
        // A false return means the query failed. A missing player is a true return with found set
        // to false, and name may be null when only presence matters.
        if (!r.Ok()) return false;
        *found = r.Rows() > 0;
        if (*found && name) *name = r.Text(0, 0);
        return true;
    }

    bool RegisterPlayer(const std::string& mail, const std::string& name, uint32_t now, bool* isNew) override {
        Result r(Run("register", {mail, name, std::to_string(now)}));
        // The insert and the ON CONFLICT update both return exactly one row; isNew reads its
        // boolean, which libpq gives as the text "t" or "f".
        if (!r.Ok() || r.Rows() != 1) return false;
        *isNew = r.Text(0, 0) == "t";
        return true;
    }

    bool AddScore(const std::string& table, const std::string& mail, uint32_t score, uint32_t date) override {
        // An unverified score has no replay and no id to give back, and it runs as its own
        // autocommit statement.
        return Insert(table, mail, score, date, false, std::string(), nullptr);
    }

    bool AddVerifiedScore(const std::string& table, const std::string& mail, uint32_t score, uint32_t date,
                          const std::string& replay, uint64_t* id) override {
        // The score, its replay and the pruning commit together, and a failure at any step rolls
        // all of them back. As a result, no replay row ever exists without its score. The prune
        // removes the replays of verified scores in this table that rank below the first
        // kKeptReplays. The score rows themselves stay.
        if (!Result(Run(nullptr, {})).Ok()) return false;
        bool ok = Insert(table, mail, score, date, true, replay, id) &&
                  Result(Run("prune_replays", {table, std::to_string(kKeptReplays)})).Ok();
        ok = ok && Result(PQexec(m_conn, "COMMIT")).Ok();
        if (!ok) Result rollback(PQexec(m_conn, "ROLLBACK"));
        return ok;
    }

    bool ReplayOf(uint64_t id, std::string* bytes, bool* found) override {
        Result r(Run("replay", {std::to_string(id)}));
        if (!r.Ok()) return false;
        *found = r.Rows() > 0;
        // The query returns the bytea through encode(..., 'hex'), so the text is bare hex digits
        // for FromHex.
        if (*found && bytes) *bytes = FromHex(r.Text(0, 0));
        return true;
    }

    bool TopRows(const std::string& table, uint32_t start, uint32_t count, std::vector<ScoreProtocol::Row>& rows,
                 const std::string& mark, bool verifiedOnly) override {
        rows.clear();
        // start is 1-based and OFFSET is 0-based. For example, start 26 with count 25 gives OFFSET
        // 25 LIMIT 25, which is ranks 26 to 50. A start of 0 gets offset 0, like a start of 1.
        Result r(Run("top", {table, std::to_string(count), std::to_string(start > 0 ? start - 1 : 0), mark,
                             verifiedOnly ? "1" : "0"}));
        if (!r.Ok()) return false;
        for (int i = 0; i < r.Rows(); i++) {
            ScoreProtocol::Row row;
            // The rank is the row's position in the window, so tied scores still get consecutive
            // ranks in date, then id, order.
            row.rank = start + uint32_t(i);
            row.name = r.Text(i, 0);
            row.score = uint32_t(r.Number(i, 1));
            row.date = uint32_t(r.Number(i, 2));
            // An empty mark never flags a row, whatever the mail comparison returned.
            row.own = !mark.empty() && r.Text(i, 3) == "t";
            row.verified = r.Number(i, 4) != 0;
            // The value is the score's id when a replay row exists and 0 otherwise, because of the
            // COALESCE over the left join.
            row.replay = r.Number(i, 5);
            rows.push_back(row);
        }
        return true;
    }

    bool PlayerBest(const std::string& table, const std::string& mail, ScoreProtocol::Row* row, bool* found,
                    bool verifiedOnly) override {
        // The same flag filters both the best row and the rank count, so a rank among verified
        // scores is counted among verified scores only.
        const std::string only = verifiedOnly ? "1" : "0";
        Result r(Run("best", {table, mail, only}));
        if (!r.Ok()) return false;
        *found = r.Rows() > 0;
        if (!*found) return true;
        row->score = uint32_t(r.Number(0, 1));
        row->date = uint32_t(r.Number(0, 2));
        row->name = r.Text(0, 3);
        row->verified = r.Number(0, 4) != 0;
        row->replay = r.Number(0, 5);
        // The best row's id (column 0) breaks ties exactly as top orders them. With 3 rows
        // strictly ahead, the rank is 4, which is the row's position in top.
        Result c(Run("rank", {table, std::to_string(row->score), std::to_string(row->date), r.Text(0, 0), only}));
        if (!c.Ok() || c.Rows() != 1) return false;
        row->rank = uint32_t(c.Number(0, 0)) + 1;
        return true;
    }

    bool Unlock(const std::string& mail, const std::string& achievement, uint32_t now) override {
        // ON CONFLICT DO NOTHING makes a repeated unlock succeed while keeping the first date.
        return Result(Run("unlock", {mail, achievement, std::to_string(now)})).Ok();
    }

    bool PlayerAchievements(const std::string& mail, std::vector<std::string>& out) override {
        out.clear();
        Result r(Run("achievements", {mail}));
        if (!r.Ok()) return false;
        for (int i = 0; i < r.Rows(); i++) out.push_back(r.Text(i, 0));
        return true;
    }

    bool AchievementCounts(std::vector<std::pair<std::string, uint32_t>>& out) override {
        out.clear();
        // The most unlocked achievement comes first, and ties are ordered by achievement id.
        Result r(Run("counts", {}));
        if (!r.Ok()) return false;
        for (int i = 0; i < r.Rows(); i++) out.push_back({r.Text(i, 0), uint32_t(r.Number(i, 1))});
        return true;
    }

    bool CountPlayers(uint64_t* count) override {
        Result r(Run("players", {}));
        if (!r.Ok() || r.Rows() != 1) return false;
        *count = r.Number(0, 0);
        return true;
    }

    bool CountScores(const std::string& table, uint64_t* count) override {
        Result r(Run("count", {table}));
        if (!r.Ok() || r.Rows() != 1) return false;
        *count = r.Number(0, 0);
        return true;
    }

    bool Ping() override {
        Result r(Run("ping", {}));
        return r.Ok();
    }

    bool ChangedElsewhere() override {
        // A reconnect missed every notification sent while this server was disconnected. So the
        // first call after a reconnect reports a change even when the queue is empty.
        bool changed = m_reconnected;  // writes while it was away were not heard
        m_reconnected = false;
        // PQconsumeInput reads what the server has already sent without blocking. PQnotifies then
        // hands back each queued notification once, so the next call reports only newer writes.
        if (PQstatus(m_conn) == CONNECTION_OK) PQconsumeInput(m_conn);
        while (PGnotify* n = PQnotifies(m_conn)) {
            changed = true;
            PQfreemem(n);
        }
        return changed;
    }

    bool ExportRecords(const std::function<bool(const StoreRecord&)>& each) override {
        // One REPEATABLE READ snapshot makes the three export queries see the same state of the
        // database, even while other servers write.
        if (!Result(PQexec(m_conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")).Ok()) return false;
        bool ok = true;
        for (int kind = 0; kind < 3 && ok; kind++) {
            // Row by row: a large database is never held in memory whole.
            ok = PQsendQuery(m_conn, kExportQueries[kind]) == 1 && PQsetSingleRowMode(m_conn) == 1;
            StoreRecord rec;
            rec.kind = StoreRecord::Kind(kind);
            while (PGresult* part = PQgetResult(m_conn)) {
                Result r(part);
                // Only the final result of a query lands here, so its status decides whether the
                // whole query succeeded.
                if (PQresultStatus(part) != PGRES_SINGLE_TUPLE) {
                    ok = ok && PQresultStatus(part) == PGRES_TUPLES_OK;
                    continue;
                }
                if (!ok) continue;  // read the rest of the answer, unused
                rec.mail = r.Text(0, 0);
                rec.text = r.Text(0, 1);
                rec.date = uint32_t(r.Number(0, 2));
                rec.table = r.Text(0, 3);
                rec.score = uint32_t(r.Number(0, 4));
                // All three kinds share one column layout, and only a score reads the verified
                // flag and the replay.
                if (rec.kind == StoreRecord::Score) {
                    rec.verified = r.Number(0, 5) != 0;
                    // bytea in its text form: "\x" and hex digits; NULL without a replay.
                    const std::string data = PQgetisnull(part, 0, 6) ? std::string() : r.Text(0, 6);
                    // Without the prefix, the replay is empty, which Insert treats as no replay at
                    // all.
                    rec.replay = data.compare(0, 2, "\\x") == 0 ? FromHex(data.substr(2)) : std::string();
                }
                ok = each(rec);
            }
        }
        // The transaction was read-only, so COMMIT merely ends it, on success or failure alike.
        Result end(PQexec(m_conn, "COMMIT"));
        return ok;
    }

    bool ImportRecords(const std::vector<StoreRecord>& records, std::string& error) override {
        // All the records go into one transaction, and the first failure rolls back every record
        // before it. A failed import therefore leaves the store as it was.
        if (!Result(Run(nullptr, {})).Ok()) {
            error = PQerrorMessage(m_conn);
            return false;
        }
        for (const StoreRecord& r : records) {
            const std::string date = std::to_string(r.date);
            // Any kind other than Player or Score is stored as an achievement unlock, with text as
            // the achievement id. import_player has no ON CONFLICT clause, so an existing mail
            // fails the import.
            const bool done = r.kind == StoreRecord::Player ? Result(Run("import_player", {r.mail, r.text, date})).Ok()
                              : r.kind == StoreRecord::Score
                                  ? Insert(r.table, r.mail, r.score, r.date, r.verified, r.replay, nullptr)
                                  : Result(Run("unlock", {r.mail, r.text, date})).Ok();
            if (!done) {
                error = PQerrorMessage(m_conn);
                Result rollback(PQexec(m_conn, "ROLLBACK"));
                return false;
            }
        }
        Result commit(PQexec(m_conn, "COMMIT"));
        if (!commit.Ok()) {
            error = PQerrorMessage(m_conn);
            return false;
        }
        return true;
    }

private:
    // A score row, and its replay when one is given (the caller holds the transaction).
    bool Insert(const std::string& table, const std::string& mail, uint32_t score, uint32_t date, bool verified,
                const std::string& replay, uint64_t* id) {
        // The verified flag goes in as the integer 1 or 0, which is the form that the verified>=
        // filters compare.
        Result r(Run("add", {table, mail, std::to_string(score), std::to_string(date), verified ? "1" : "0"}));
        if (!r.Ok() || r.Rows() != 1) return false;
        if (id) *id = r.Number(0, 0);
        // The replay links to the new row through the id that the insert returns. The bytes travel
        // as hex text, and decode() turns them back into bytea. An empty replay adds no row.
        return replay.empty() || Result(Run("add_replay", {r.Text(0, 0), ToHex(replay)})).Ok();
    }
    // Writes two lowercase digits per byte, high nibble first, so byte 0xA7 becomes "a7".
    static std::string ToHex(const std::string& bytes) {
        static const char kDigits[] = "0123456789abcdef";
        std::string out;
        out.reserve(bytes.size() * 2);
        for (unsigned char c : bytes) {
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 15]);
        }
        return out;
    }
    // Accepts either case through c | 0x20 and ignores an odd trailing digit, so "a7f" gives the
    // single byte 0xA7.
    static std::string FromHex(const std::string& hex) {
        auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        std::string out;
        out.reserve(hex.size() / 2);
        for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(digit(hex[i]) * 16 + digit(hex[i + 1])));
        return out;
    }

    // `name` null: BEGIN (after making the connection again when needed).
    PGresult* Run(const char* name, std::initializer_list<std::string> params) {
        // A connection lost since the last request is made again once.
        // (prepared statements belong to the connection and are made again).
        if (PQstatus(m_conn) != CONNECTION_OK) {
            // PQreset reopens the connection with the same parameters. Only a session that is up
            // again gets its statements and LISTEN back. Either way, m_reconnected tells
            // ChangedElsewhere that notifications may have been lost. If the reset failed, the
            // statement below fails, and the next call tries again.
            PQreset(m_conn);
            std::string error;
            if (PQstatus(m_conn) == CONNECTION_OK) PrepareAll(error);
            m_reconnected = true;
        }
        // A null name sends BEGIN, after the same reconnection check as any statement.
        if (!name) return PQexec(m_conn, "BEGIN");
        const char* values[8];
        int lengths[8];
        int n = 0;
        for (const std::string& p : params) {
            values[n] = p.c_str();
            lengths[n] = int(p.size());
            n++;
        }
        // Null formats make every parameter text, and result format 0 asks for text results, which
        // Result::Text and Number read.
        return PQexecPrepared(m_conn, name, n, values, lengths, nullptr, 0);
    }

    std::string m_conninfo;
    // Owned by the store and finished in the destructor.
    PGconn* m_conn = nullptr;
    bool m_reconnected = false;
};

}  // namespace

// The store comes back unopened; Open makes the connection and the schema.
std::unique_ptr<ScoreStore> MakePostgresStore(const std::string& conninfo) {
    return std::unique_ptr<ScoreStore>(new PostgresStore(conninfo));
}
