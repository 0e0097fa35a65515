/*
 * Writes every record of a score store as one JSON object per line, between a header line and a
 * trailer line that holds the record count, and reads such text back into records. Parse reads
 * line by line. LineReader turns each line into a flat key-to-value map. Record checks that map
 * against the fields of its kind and against the players and achievements already seen. The
 * trailer must match the number of records collected. ImportFile parses the whole file before it
 * checks that the store is empty and hands every record to the store in one call. ExportFile
 * writes to a temporary file beside the target and renames it over the target only when every
 * write and the sync succeeded.
 */
#include "server/StoreTransfer.h"

#include "engine/core/Files.h"
#include "engine/scores/ScoreCatalog.h"
#include "game/replay/Replay.h"
#include "server/ScoreProtocol.h"
#include "server/WebPages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace StoreTransfer {

namespace {

// The first line must equal this text byte for byte, after one trailing carriage return is
// dropped, so even added spaces make the file be refused.
const char* const kHeader = "{\"korvane_scores_backup\":1}";
// Key of the last line's only field, whose number is the count of records between the header and
// the trailer.
const char* const kTrailerKey = "korvane_scores_backup_end";

// One value of a flat JSON object: a string or a whole number of at most 32 bits.
struct Value {
    // Set when the value was written in quotes; then text holds the decoded value, otherwise
    // number does.
    bool isText = false;
    std::string text;
    uint32_t number = 0;
};

// A line of one flat object; false with the reason.
class LineReader {
public:
    // Keeps a reference to the line, not a copy, so the reader must not outlive it; m_at starts at
    // zero and only moves forward.
    explicit LineReader(const std::string& line) : m_s(line) {}

    // Parses the whole line as one object whose values are strings or unsigned whole numbers.
    // Nested objects, arrays, negative or fractional numbers, true, false and null all fail in
    // Number, and a repeated key fails. Only spaces and tabs count as whitespace, and anything
    // else after the closing brace fails in End.
    bool Object(std::map<std::string, Value>& out, std::string& why) {
        Space();
        if (!Take('{')) return Fail(why, "not a JSON object");
        Space();
        if (Take('}')) return End(why);
        for (;;) {
            std::string key;
            Value v;
            Space();
            if (!String(key, why)) return false;
            Space();
            if (!Take(':')) return Fail(why, "':' expected after \"" + key + "\"");
            Space();
            // A quote starts a text value; any other character goes to Number, which fails unless
            // it is a digit.
            if (Peek() == '"') {
                v.isText = true;
                if (!String(v.text, why)) return false;
            } else if (!Number(v.number, why)) {
                return false;
            }
            if (!out.emplace(key, v).second) return Fail(why, "\"" + key + "\" given twice");
            Space();
            if (Take('}')) return End(why);
            if (!Take(',')) return Fail(why, "',' or '}' expected");
        }
    }

private:
    // Gives NUL at the end of the line, which matches neither a quote nor a digit.
    char Peek() const { return m_at < m_s.size() ? m_s[m_at] : '\0'; }
    bool Take(char c) {
        if (m_at < m_s.size() && m_s[m_at] == c) {
            m_at++;
            return true;
        }
        return false;
    }
    void Space() {
        while (m_at < m_s.size() && (m_s[m_at] == ' ' || m_s[m_at] == '\t')) m_at++;
    }
    static bool Fail(std::string& why, const std::string& what) {
        why = what;
        return false;
    }
    bool End(std::string& why) {
        Space();
        return m_at == m_s.size() || Fail(why, "text after the object");
    }
    // Reads at most 11 digits into a 64-bit sum, so the 32-bit bound is checked without overflow.
    // For example, 4294967295 passes, 4294967296 fails on v, and a 12-digit run stops after 11
    // digits and fails on the count. A leading zero is refused unless the number is just 0, so 007
    // fails.
    bool Number(uint32_t& n, std::string& why) {
        const size_t from = m_at;
        uint64_t v = 0;
        while (m_at < m_s.size() && m_s[m_at] >= '0' && m_s[m_at] <= '9' && m_at - from <= 10)
            v = v * 10 + uint64_t(m_s[m_at++] - '0');
        const size_t digits = m_at - from;
        if (digits == 0) return Fail(why, "a text or a whole number expected");
        if ((digits > 1 && m_s[from] == '0') || digits > 10 || v > 0xFFFFFFFFull)
            return Fail(why, "number out of range");
        n = uint32_t(v);
        return true;
    }
    // Value of one hex digit in either case, or -1 for any other character.
    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // A string; characters beyond U+00FF cannot be the game's 8-bit text.
    bool String(std::string& out, std::string& why) {
        // Decoded text is appended to `out`, one byte per character. A raw byte below 0x20 fails,
        // while escaped control characters such as \n are accepted.
        if (!Take('"')) return Fail(why, "'\"' expected");
        for (;;) {
            if (m_at >= m_s.size()) return Fail(why, "unfinished text");
            const unsigned char c = (unsigned char)m_s[m_at++];
            if (c == '"') return true;
            if (c < 0x20) return Fail(why, "control character in a text");
            if (c >= 0x80) {
                // UTF-8 of U+0080 .. U+00FF: C2 or C3, then 80 .. BF.
                if ((c != 0xC2 && c != 0xC3) || m_at >= m_s.size() || ((unsigned char)m_s[m_at] & 0xC0) != 0x80)
                    return Fail(why, "a character beyond U+00FF or bad UTF-8");
                // Two-byte UTF-8 carries the top two bits in the low bits of the lead byte. For
                // example, C3 A9 gives (3 << 6) | 0x29 = 0xE9, and C2 80 gives 0x80.
                out += char(((c & 0x03) << 6) | ((unsigned char)m_s[m_at++] & 0x3F));
                continue;
            }
            if (c != '\\') {
                out += char(c);
                continue;
            }
            // A backslash at the very end yields NUL here, which strchr would find as the
            // terminator of kFrom; hence the guard on the next line.
            const char e = m_at < m_s.size() ? m_s[m_at++] : '\0';
            // The two tables are parallel: the position of an escape letter in kFrom picks its
            // character in kTo.
            static const char kFrom[] = "\"\\/bfnrt", kTo[] = "\"\\/\b\f\n\r\t";
            const char* known = e ? std::strchr(kFrom, e) : nullptr;
            if (known) {
                out += kTo[known - kFrom];
            } else if (e == 'u' && m_at + 4 <= m_s.size()) {
                int v = 0;
                for (int i = 0; i < 4; i++) {
                    const int h = Hex(m_s[m_at + size_t(i)]);
                    if (h < 0) return Fail(why, "bad \\u escape");
                    v = v * 16 + h;
                }
                m_at += 4;
                if (v > 0xFF) return Fail(why, "a character beyond U+00FF");
                out += char(v);
            } else {
                return Fail(why, "bad escape");
            }
        }
    }

    const std::string& m_s;
    size_t m_at = 0;
};

// Takes the fields a record must have, and only those.
bool Fields(std::map<std::string, Value>& in, const std::vector<std::pair<const char*, bool>>& wanted,
            std::map<std::string, Value>& out, std::string& why) {
    // Each wanted pair is a field name and whether its value must be a text. Found fields move
    // from `in` to `out`, so whatever remains in `in` was not asked for; only the first such name
    // in key order is reported.
    for (const auto& w : wanted) {
        auto it = in.find(w.first);
        if (it == in.end()) {
            why = std::string("\"") + w.first + "\" is missing";
            return false;
        }
        if (it->second.isText != w.second) {
            why = std::string("\"") + w.first + (w.second ? "\" must be a text" : "\" must be a number");
            return false;
        }
        out[w.first] = it->second;
        in.erase(it);
    }
    if (!in.empty()) {
        why = "unknown field \"" + in.begin()->first + "\"";
        return false;
    }
    return true;
}

// Copies `what` into `why` only on failure and passes `ok` through. This lets checks chain with
// &&, and the first failing check gives the reason.
bool Check(bool ok, const char* what, std::string& why) {
    if (!ok) why = what;
    return ok;
}

// One record's line into `r`, checked against what came before.
bool Record(std::map<std::string, Value>& obj, std::set<std::string>& players,
            std::set<std::pair<std::string, std::string>>& unlocked, StoreRecord& r, std::string& why) {
    // The type is removed before Fields runs, so it never counts as an unknown field for any kind.
    auto type = obj.find("type");
    if (type == obj.end() || !type->second.isText) return Check(false, "no record \"type\"", why);
    const std::string kind = type->second.text;
    obj.erase(type);
    std::map<std::string, Value> f;
    if (kind == "player") {
        if (!Fields(obj, {{"mail", true}, {"name", true}, {"created", false}}, f, why)) return false;
        r.kind = StoreRecord::Player;
        r.mail = f["mail"].text;
        r.text = f["name"].text;
        r.date = f["created"].number;
        // Because && stops at the first failure, the mail joins `players` only after both validity
        // checks pass; a second player with the same mail fails the parse.
        return Check(ScoreProtocol::IsValidMail(r.mail), "not a valid mail address", why) &&
               Check(ScoreProtocol::IsValidName(r.text), "not a valid name", why) &&
               Check(players.insert(r.mail).second, "this player came before", why);
    }
    if (kind == "score") {
        // Whether it was verified and its replay came later: a backup without them holds
        // unverified scores.
        r.verified = false;
        r.replay.clear();
        // The two optional fields are told apart by their first letter: replay must be a text and
        // verified a number. Each one found is erased, so Fields later sees only the required
        // fields.
        for (const char* optional : {"verified", "replay"}) {
            auto it = obj.find(optional);
            if (it == obj.end()) continue;
            if (it->second.isText != (optional[0] == 'r'))
                return Check(false, optional[0] == 'r' ? "\"replay\" must be a text" : "\"verified\" must be a number",
                             why);
            if (optional[0] == 'v') {
                if (it->second.number > 1) return Check(false, "\"verified\" is 0 or 1", why);
                r.verified = it->second.number == 1;
            } else {
                replay::Replay head;
                // The replay must be valid base64, and its decoded bytes must pass
                // replay::DecodeHead.
                if (!ScoreProtocol::DecodeBase64(it->second.text, r.replay) ||
                    !replay::DecodeHead(reinterpret_cast<const uint8_t*>(r.replay.data()), r.replay.size(), head,
                                        nullptr))
                    return Check(false, "the replay is not readable", why);
            }
            obj.erase(it);
        }
        // A replay is kept only with a verified score; a verified score without a replay is
        // allowed.
        if (!r.replay.empty() && !r.verified) return Check(false, "a replay kept with an unverified score", why);
        if (!Fields(obj, {{"table", true}, {"mail", true}, {"score", false}, {"date", false}}, f, why)) return false;
        r.kind = StoreRecord::Score;
        r.table = f["table"].text;
        r.mail = f["mail"].text;
        r.score = f["score"].number;
        r.date = f["date"].number;
        // The table must be known to the catalog and the score must lie between 1 and kMaxScore.
        // Its player must appear on an earlier line; a player listed later in the file does not
        // count.
        return Check(ScoreCatalog::TableByStoreId(r.table.c_str()) != nullptr, "unknown table", why) &&
               Check(r.score >= 1 && r.score <= ScoreCatalog::kMaxScore, "score out of range", why) &&
               Check(players.count(r.mail) != 0, "a score of a player not listed before", why);
    }
    if (kind == "achievement") {
        if (!Fields(obj, {{"mail", true}, {"id", true}, {"date", false}}, f, why)) return false;
        r.kind = StoreRecord::Achievement;
        r.mail = f["mail"].text;
        r.text = f["id"].text;
        r.date = f["date"].number;
        return Check(ScoreProtocol::IsValidAchievement(r.text), "not a valid achievement", why) &&
               Check(players.count(r.mail) != 0, "an achievement of a player not listed before", why) &&
               Check(unlocked.insert({r.mail, r.text}).second, "this achievement came before", why);
    }
    return Check(false, "unknown record type", why);
}

// The store is empty only when it has no players, no achievement counts and no scores in any
// catalog table. A query that fails makes the result not empty, so a store that cannot answer is
// never restored into.
bool StoreIsEmpty(ScoreStore& store, std::string& error) {
    uint64_t n = 0;
    std::vector<std::pair<std::string, uint32_t>> counts;
    bool empty = store.CountPlayers(&n) && n == 0 && store.AchievementCounts(counts) && counts.empty();
    for (const ScoreCatalog::Table& t : ScoreCatalog::kTables)
        empty = empty && store.CountScores(t.storeId, &n) && n == 0;
    if (!empty) error = "the store is not empty (or does not answer): restore into a new database";
    return empty;
}

}  // namespace

// Builds the line in a fixed field order, with texts through WebPages::AppendJson and numbers
// through std::to_string. Score lines omit verified when it is false and replay when it is empty,
// and Record reads such a line back as unverified with no replay.
std::string Line(const StoreRecord& r) {
    std::string out;
    switch (r.kind) {
    case StoreRecord::Player:
        out = "{\"type\":\"player\",\"mail\":";
        WebPages::AppendJson(out, r.mail);
        out += ",\"name\":";
        WebPages::AppendJson(out, r.text);
        out += ",\"created\":" + std::to_string(r.date) + "}";
        break;
    case StoreRecord::Score:
        out = "{\"type\":\"score\",\"table\":";
        WebPages::AppendJson(out, r.table);
        out += ",\"mail\":";
        WebPages::AppendJson(out, r.mail);
        out += ",\"score\":" + std::to_string(r.score) + ",\"date\":" + std::to_string(r.date);
        if (r.verified) out += ",\"verified\":1";
        if (!r.replay.empty()) {
            StringDyn text;
            Base64Append(text, r.replay.data(), r.replay.size());
            out += ",\"replay\":\"" + std::string(text.CStr(), text.Length()) + "\"";
        }
        out += "}";
        break;
    case StoreRecord::Achievement:
        out = "{\"type\":\"achievement\",\"mail\":";
        WebPages::AppendJson(out, r.mail);
        out += ",\"id\":";
        WebPages::AppendJson(out, r.text);
        out += ",\"date\":" + std::to_string(r.date) + "}";
        break;
    }
    return out;
}

bool ExportFile(ScoreStore& store, const std::string& path, std::string& error) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        error = "cannot write beside " + path;
        return false;
    }
    FILE* f = fdopen(fd, "w");
    uint64_t count = 0;
    // The header is written first. ExportRecords calls the lambda once per record, and the lambda
    // returns false to it when a write fails. count counts every record handed over, and the
    // trailer holds that count.
    bool ok = f && std::fprintf(f, "%s\n", kHeader) > 0 && store.ExportRecords([&](const StoreRecord& r) {
        count++;
        return std::fprintf(f, "%s\n", Line(r).c_str()) > 0;
    });
    ok = ok && std::fprintf(f, "{\"%s\":%llu}\n", kTrailerKey, (unsigned long long)count) > 0;
    // The FILE buffer is flushed and the descriptor synced before the rename, so the file put in
    // place holds every line written.
    ok = ok && std::fflush(f) == 0 && fsync(fd) == 0;
    // When fdopen succeeded, fclose also closes the descriptor; otherwise the descriptor is closed
    // directly. A failed close also fails the export.
    if (f ? std::fclose(f) != 0 : close(fd) != 0) ok = false;
    // Only a complete file replaces `path`. On every failure the temporary file is removed and
    // `path` is left as it was.
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename the export to " + path;
        std::remove(temp.c_str());
        return false;
    }
    if (!ok) {
        error = "the export failed (the store or the disk)";
        std::remove(temp.c_str());
    }
    return ok;
}

bool Parse(const std::string& text, std::vector<StoreRecord>& records, std::string& error) {
    // The sets hold the mails of players read so far and the (mail, id) pairs of achievements, so
    // later lines are checked against earlier ones.
    records.clear();
    std::set<std::string> players;
    std::set<std::pair<std::string, std::string>> unlocked;
    size_t lineNo = 0, at = 0;
    bool ended = false;
    while (at < text.size()) {
        // Lines are split on '\n'. A final line break adds no empty line, but an empty line inside
        // the text fails as "not a JSON object".
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(at, eol - at);
        at = eol + 1;
        lineNo++;
        // Accepts CRLF line ends by dropping one trailing carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string why;
        std::map<std::string, Value> obj;
        // Once the trailer has been read, any further line fails, including an empty line left by
        // a second final line break.
        if (ended) {
            why = "text after the end of the backup";
        } else if (lineNo == 1) {
            if (line != kHeader) why = "not a korvane-scores backup (version 1)";
        } else if (LineReader(line).Object(obj, why)) {
            auto end = obj.find(kTrailerKey);
            if (end != obj.end()) {
                ended = true;
                // The trailer must be the object's only field, a number equal to the records
                // gathered. The header and trailer are not counted, so a backup with no records
                // ends with 0.
                if (obj.size() != 1 || end->second.isText || end->second.number != records.size())
                    why = "the backup's record count does not match";
            } else {
                StoreRecord r;
                if (Record(obj, players, unlocked, r, why)) records.push_back(r);
            }
        }
        // Any line's failure stops the parse at once, with the line's 1-based number put before
        // the reason.
        if (!why.empty()) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        }
    }
    if (!ended) {
        error = "line " + std::to_string(lineNo + 1) + ": the backup ends early (no end line)";
        return false;
    }
    return true;
}

bool ImportFile(ScoreStore& store, const std::string& path, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    // Reads the whole file as bytes; binary mode keeps carriage returns for Parse to drop.
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.good() && !f.eof()) {
        error = "cannot read " + path;
        return false;
    }
    if (!f.is_open()) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<StoreRecord> records;
    // The whole file is parsed before the store is queried, so a damaged file is reported with its
    // path and leaves the store untouched.
    if (!Parse(text, records, error)) {
        error = path + " " + error;
        return false;
    }
    // Only an empty store is restored into, and ImportRecords receives every record in one call.
    if (!StoreIsEmpty(store, error)) return false;
    if (!store.ImportRecords(records, error)) {
        error = "the store refused the records, nothing was added: " + error;
        return false;
    }
    return true;
}

}  // namespace StoreTransfer
