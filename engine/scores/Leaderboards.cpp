/*
 * Keeps score tables and achievements for a game, saves them in a packed text file and exchanges
 * them with an online score service. Each table holds a local list kept in rank order as rows are
 * inserted, and an online list filled from service answers and sorted only when it is next read.
 * Requests caused by the player (registration, scores, unlocks) are posted through a ScoreRequests
 * worker and kept in an outbox until the service settles them. Update must be called regularly to
 * collect answers and apply them. Load reads the file or its backup and resends unposted outbox
 * items, and Save writes the file atomically; a change counter tracks edits since the last save.
 */
#include "engine/scores/Leaderboards.h"

#include "engine/core/Files.h"
#include "engine/core/NameHash.h"
#include "engine/core/PackedText.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Random.h"
#include "engine/core/Settings.h"
#include "engine/scores/LeaderboardsXML.h"
#include "engine/scores/ScoreCatalog.h"
#include "engine/scores/ScoreRequests.h"
#include "engine/scores/WebAccess.h"

#include <cstdio>
#include <string>
#include <cstring>
#include <ctime>

namespace {

const char kFileName[] = "leaderboards.dat";
const char kBackupName[] = "leaderboards.dat.bak";
const char kMailKey[] = "online_score_mail";
const char kUrlKey[] = "online_score_url";
const char kRequestKeyKey[] = "online_request_key";

// Identifies an entry by the hash of its name plus the hash of its score written in decimal, so
// the same name and score always give the same value. Insert and AddOnlineEntry use it, together
// with the score, to spot duplicates.
uint32_t EntryHash(const char* name, uint32_t score) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%u", score);
    return NameHash(name) + NameHash(digits);
}

// Double quotes and apostrophes become blanks; blanks around the text are removed.
void CleanPlayerText(const char* in, StringDyn& out) {
    // A null input is treated as empty text.
    out.Set(in ? in : "");
    out.ReplaceChar('"', ' ');
    out.ReplaceChar('\'', ' ');
    // end is one past the last kept byte. For "  a " start skips to 2 and end backs off to 3,
    // giving "a"; text of only blanks makes the two meet and leaves it empty.
    uint32_t start = 0, end = out.Length();
    while (start < end && out[start] == ' ') start++;
    while (end > start && out[end - 1] == ' ') end--;
    // The kept bytes are read from out's own buffer, so they are copied into a separate string
    // before out is replaced.
    StringDyn trimmed;
    trimmed.Set(out.CStr() + start, end - start);
    out.Set(trimmed);
}

// Request values travel inside key=value&key=value: the bytes that would end a value
// or be read as an escape are written as %XX (the service decodes them).
void AppendRequestValue(StringDyn& out, const char* value) {
    // Bytes of 0x80 and above pass unchanged. Only the separators, the escape byte itself, '+' and
    // control bytes are encoded; for example "a&b" becomes "a%26b".
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value ? value : ""); *p; ++p) {
        if (*p == '%' || *p == '&' || *p == '=' || *p == '+' || *p < 0x20 || *p == 0x7F)
            out.AppendFormat("%%%02X", *p);
        else
            out.Append(char(*p));
    }
}

// Returns the encoded copy so a call can sit directly in a format argument list: the temporary
// lives to the end of the full expression, which covers the formatting call.
StringDyn RequestValue(const char* value) {
    StringDyn s;
    AppendRequestValue(s, value);
    return s;
}

// A text counts as whole only when both the opening and the closing root tag appear, so a text cut
// short before its end is refused.
bool IsGoodFileText(const StringDyn& text) {
    return std::strstr(text.CStr(), "<leaderboard>") != nullptr &&
           std::strstr(text.CStr(), "</leaderboard>") != nullptr;
}

}  // namespace

// ---- Leaderboard_TableEntry ----

float Leaderboard_TableEntry::ScoreFloat() const {
    // For float tables the score field holds the raw bits of a float; memcpy reinterprets them
    // without breaking aliasing rules.
    float f;
    std::memcpy(&f, &score, sizeof(f));
    return f;
}

// ---- Leaderboard_Table ----

Leaderboard_Table::Leaderboard_Table(Leaderboards* owner, int index, const char* title, const char* serviceId, int kind,
                                     int maxNameLength)
    : m_owner(owner),
      m_index(index),
      m_title(title),
      m_serviceId(serviceId),
      m_kind(kind >= 0 && kind <= 2 ? kind : 0),
      m_maxNameLength(maxNameLength > 0 ? maxNameLength : 0),
      m_hash(NameHash(title) + NameHash(serviceId)) {}

bool Leaderboard_Table::IsBetter(uint32_t scoreA, uint32_t dateA, uint32_t scoreB, uint32_t dateB) const {
    // Different bit patterns can still be equal floats, such as 0.0 and -0.0, and those fall
    // through to the date comparison.
    if (scoreA != scoreB) {
        if (m_kind == 0) return scoreA > scoreB;
        float a, b;
        std::memcpy(&a, &scoreA, sizeof(a));
        std::memcpy(&b, &scoreB, sizeof(b));
        if (a != b) return m_kind == 1 ? a > b : a < b;
    }
    // Equal scores: the older entry first; real dates sort before the default mark,
    // which sorts before the finished-game mark.
    return dateA < dateB;
}

// ---- Leaderboard_Achievement ----

Leaderboard_Achievement::Leaderboard_Achievement(Leaderboards* owner, int index, const char* firstId, const char* title,
                                                 const char* serviceId)
    : m_owner(owner),
      m_index(index),
      m_firstId(firstId),
      m_title(title),
      m_serviceId(serviceId),
      m_hash(NameHash(firstId) + NameHash(title) + NameHash(serviceId)) {}

// ---- Leaderboards ----

Leaderboards::Leaderboards(Settings* settings) : m_settings(settings) {
    // Settings is optional. Without it every SettingText read is empty, so IsOnline answers false.
    if (m_settings) {
        m_settings->Register(kMailKey, "");
        m_settings->Register(kUrlKey, "");
        m_settings->Register(kRequestKeyKey, ScoreCatalog::kDefaultRequestKey);
    }
}

Leaderboards::~Leaderboards() {
    delete m_requests;  // ends a running transfer and joins the worker
}

Leaderboard_Table* Leaderboards::AddTable(int index, const char* title, const char* serviceId, int kind,
                                          int maxNameLength) {
    // m_tables owns the table once it is added. If Add returns 0 the table is deleted and null is
    // returned, which SeedTable accepts.
    Leaderboard_Table* t = new Leaderboard_Table(this, index, title, serviceId, kind, maxNameLength);
    if (m_tables.Add(t) == 0) {
        delete t;
        return nullptr;
    }
    return t;
}

// Seed rows carry the default date mark. Insert therefore does not stamp them with the current
// time, and they rank after any real entry with the same score.
void Leaderboards::SeedTable(Leaderboard_Table* table, const Seed* entries, uint32_t count) {
    if (!table) return;
    for (uint32_t i = 0; i < count; i++) {
        Leaderboard_TableEntry e;
        e.score = entries[i].score;
        e.date = Leaderboard_DefaultDate;
        InsertEntry(table, e, entries[i].name, false);
    }
}

void Leaderboards::AddGameTables() {
    // The catalogue's default rows are converted to Seed form once and reused for every table.
    Seed seeds[ScoreCatalog::kDefaultEntryCount];
    for (int i = 0; i < ScoreCatalog::kDefaultEntryCount; i++)
        seeds[i] = {ScoreCatalog::kDefaultEntries[i].name, ScoreCatalog::kDefaultEntries[i].score};
    for (const ScoreCatalog::Table& t : ScoreCatalog::kTables) {
        Leaderboard_Table* table =
            AddTable(t.index, t.title, t.storeId, ScoreCatalog::kTableKind, ScoreCatalog::kMaxNameLength);
        SeedTable(table, seeds, ScoreCatalog::kDefaultEntryCount);
    }
}

Leaderboard_Achievement* Leaderboards::AddAchievement(int index, const char* firstId, const char* title,
                                                      const char* serviceId) {
    // Owned by m_achievements once added. A failed Add deletes the achievement and returns null.
    Leaderboard_Achievement* a = new Leaderboard_Achievement(this, index, firstId, title, serviceId);
    if (m_achievements.Add(a) == 0) {
        delete a;
        return nullptr;
    }
    return a;
}

Leaderboard_Table* Leaderboards::TableByIndex(int index) const {
    // When the table sits in the slot matching its index it is returned at once; otherwise a
    // linear search compares stored indices. A negative or unknown index gives null.
    if (index >= 0 && uint32_t(index) < m_tables.Count() && m_tables[index]->m_index == index) return m_tables[index];
    for (uint32_t i = 0; i < m_tables.Count(); i++)
        if (m_tables[i]->m_index == index) return m_tables[i];
    return nullptr;
}

Leaderboard_Table* Leaderboards::TableByServiceId(const char* id) const {
    // Exact comparison with the service id; a null id gives null.
    if (!id) return nullptr;
    for (uint32_t i = 0; i < m_tables.Count(); i++)
        if (m_tables[i]->m_serviceId.Compare(id) == 0) return m_tables[i];
    return nullptr;
}

Leaderboard_Achievement* Leaderboards::AchievementByIndex(int index) const {
    // Same lookup as TableByIndex: the matching slot first, then a search.
    if (index >= 0 && uint32_t(index) < m_achievements.Count() && m_achievements[index]->m_index == index)
        return m_achievements[index];
    for (uint32_t i = 0; i < m_achievements.Count(); i++)
        if (m_achievements[i]->m_index == index) return m_achievements[i];
    return nullptr;
}

Leaderboard_Achievement* Leaderboards::AchievementById(const char* id) const {
    // Searches by service id, not by the first id; a null id gives null.
    if (!id) return nullptr;
    for (uint32_t i = 0; i < m_achievements.Count(); i++)
        if (m_achievements[i]->m_serviceId.Compare(id) == 0) return m_achievements[i];
    return nullptr;
}

// Rank is 1-based: the position of the first local row the entry beats, or one past the end. With
// rows 500 and 300 in a kind 0 table, 400 gets rank 2 and 100 gets rank 3. A tie with an older row
// goes below it. A null table gives 0.
uint32_t Leaderboards::RankOf(const Leaderboard_Table* table, const Leaderboard_TableEntry& entry) const {
    if (!table) return 0;
    const uint32_t n = table->m_local.Count();
    for (uint32_t i = 0; i < n; i++) {
        const Leaderboard_TableEntry* e = table->m_local[i];
        if (table->IsBetter(entry.score, entry.date, e->score, e->date)) return i + 1;
    }
    return n + 1;
}

Leaderboard_TableEntry* Leaderboards::MakeEntry(Leaderboard_Table* table, uint32_t score, uint32_t date,
                                                const char* name) const {
    // The caller owns the new entry. The name is cut to the table's maximum length in bytes, where
    // 0 means no limit, and double quotes become apostrophes. The hash is taken after both
    // changes, so duplicate checks compare the stored form.
    Leaderboard_TableEntry* e = new Leaderboard_TableEntry;
    e->score = score;
    e->date = date;
    e->table = table;
    const char* n = name ? name : "";
    uint32_t length = uint32_t(std::strlen(n));
    if (table->m_maxNameLength > 0 && length > uint32_t(table->m_maxNameLength))
        length = uint32_t(table->m_maxNameLength);
    e->name.Set(n, length);
    e->name.ReplaceChar('"', '\'');
    e->hash = EntryHash(e->name.CStr(), score);
    return e;
}

uint32_t Leaderboards::Insert(Leaderboard_Table* table, Leaderboard_TableEntry& entry, const char* name,
                              bool keepDate) {
    // An entry already carrying the no-date mark has been inserted before (see below), so passing
    // it again does nothing and returns 0.
    if (!table || entry.date == Leaderboard_NoDate) return 0;
    // Dates below the default mark are play dates. Unless the caller keeps them, they become the
    // current time, so a new score ties below older equal ones.
    if (entry.date < Leaderboard_DefaultDate && !keepDate) entry.date = uint32_t(std::time(nullptr));
    // The rank is found before the duplicate check and is used only if the entry is kept.
    const uint32_t rank = RankOf(table, entry);
    Leaderboard_TableEntry* e = MakeEntry(table, entry.score, entry.date, name);
    // A row with the same hash and score counts as the same entry, so reading a file twice or
    // seeding again does not double it.
    for (uint32_t i = 0; i < table->m_local.Count(); i++) {
        const Leaderboard_TableEntry* o = table->m_local[i];
        if (o->hash == e->hash && o->score == e->score) {
            delete e;
            return 0;
        }
    }
    // rank - 1 is at most the list's count, so the row lands inside the list or at its end.
    if (table->m_local.Insert(rank - 1, e) == 0) {
        delete e;
        return 0;
    }
    // The caller's entry is marked as used so it cannot go in twice. The result is the 1-based
    // rank, or 0 when nothing was added.
    entry.date = Leaderboard_NoDate;
    m_changes++;
    return rank;
}

// A play-time insert: dates below the default mark are stamped with the current time. The notify
// argument is not used.
uint32_t Leaderboards::InsertEntry(Leaderboard_Table* table, Leaderboard_TableEntry& entry, const char* name,
                                   bool /*notify*/) {
    return Insert(table, entry, name, false);
}

// Keeps the entry's own date, for rows whose date is already fixed.
uint32_t Leaderboards::InsertStoredEntry(Leaderboard_Table* table, Leaderboard_TableEntry& entry, const char* name) {
    return Insert(table, entry, name, true);
}

// The rank is taken before submitting and inserting, so a newScore callback learns where the score
// would land. The score is first sent to the service or held. With no name and a newScore callback
// set, the callback receives the table, rank and score; with neither, the entry is inserted with
// an empty name.
void Leaderboards::AddScore(int tableIndex, Leaderboard_TableEntry& entry, const char* name) {
    Leaderboard_Table* table = TableByIndex(tableIndex);
    if (!table) return;
    const uint32_t rank = RankOf(table, entry);
    SubmitScore(table, entry);
    if (name) {
        InsertEntry(table, entry, "Mr. Return", true);
    } else if (newScore.IsSet()) {
        Leaderboard_Score s;
        s.score = entry.score;
        s.date = entry.date;
        newScore(table, rank, s);
    } else {
        InsertEntry(table, entry, "", true);
    }
}

void Leaderboards::SortOnline(Leaderboard_Table* table) {
    // Insertion sort: stable, and the lists are a few dozen rows.
    Leaderboard_EntryList& list = table->m_online;
    // Each row moves up past the rows it beats. IsBetter is false for equal score and date, so
    // equal rows keep the order the answers gave them.
    for (uint32_t i = 1; i < list.Count(); i++) {
        Leaderboard_TableEntry* e = list[i];
        uint32_t j = i;
        while (j > 0 && table->IsBetter(e->score, e->date, list[j - 1]->score, list[j - 1]->date)) {
            list[j] = list[j - 1];
            j--;
        }
        list[j] = e;
    }
    // The cleared flag lets EntryAt skip sorting until AddOnlineEntry adds another row.
    table->m_onlineNeedsSort = false;
}

Leaderboard_TableEntry* Leaderboards::EntryAt(Leaderboard_Table* table, uint32_t rank, bool localOnly) {
    // rank is 1-based, and 0 gives null. Mode 0 or localOnly reads the local list. Otherwise the
    // online list is read, sorted first if rows were added since. While it is empty, the first
    // look starts a fetch, and rows appear only after Update applies the answer.
    if (!table || rank == 0) return nullptr;
    if (localOnly || m_onlineMode == 0) return table->m_local.GetChecked(rank - 1);
    if (table->m_online.Count() > 0) {
        if (table->m_onlineNeedsSort) SortOnline(table);
        return table->m_online.GetChecked(rank - 1);
    }
    if (!table->m_onlineRequested) FetchTable(table);
    return table->m_online.GetChecked(rank - 1);
}

void Leaderboards::RemoveEntry(Leaderboard_Table* table, uint32_t rank) {
    // Ranks outside the list are ignored. A removal counts as a change to be saved.
    if (!table || rank == 0 || rank > table->m_local.Count()) return;
    table->m_local.RemoveAt(rank - 1);
    m_changes++;
}

// ---- Achievements ----

void Leaderboards::CheckAchievements(int index) {
    // Nothing can be decided without the test callback. A negative index tests every achievement,
    // any other index only those with that index, and unlocked ones are never tested again.
    if (!achievementTest.IsSet()) return;
    for (uint32_t i = 0; i < m_achievements.Count(); i++) {
        Leaderboard_Achievement* a = m_achievements[i];
        if (index >= 0 && a->m_index != index) continue;
        if (!a->m_unlocked && achievementTest(a)) Unlock(a, true);
    }
}

void Leaderboards::Unlock(Leaderboard_Achievement* achievement, bool notify) {
    // An achievement unlocks once; later calls do nothing. Without notify, no announcement is
    // queued and no request is sent.
    if (!achievement || achievement->m_unlocked) return;
    achievement->m_unlocked = true;
    m_changes++;
    if (notify && announcement.IsSet()) {
        bool listed = false;
        // The pending list holds an achievement at most once.
        for (uint32_t i = 0; i < m_pending.Count(); i++) listed = listed || m_pending[i] == achievement;
        if (!listed) m_pending.Add(achievement);
    }
    // Earned in play by a registered player: tell the service (the answer marks it
    // synchronised).
    if (notify && IsRegistered() && !achievement->m_serviceId.IsEmpty())
        Request(true, Request_Unlock, -1, "cmd=%s&achievement=%s&mail=%s", ScoreCatalog::kCommandUnlock,
                RequestValue(achievement->m_serviceId.CStr()).CStr(), RequestValue(m_playerMail.CStr()).CStr());
}

void Leaderboards::ShowNextAnnouncement() {
    if (m_pending.Count() == 0 || !announcement.IsSet()) return;
    // The oldest pending announcement leaves the queue only when the callback returns true, so a
    // callback that cannot show it now gets the same one on the next call.
    if (announcement(m_pending[0])) m_pending.DetachAt(0);
}

// ---- Player and online service ----

const char* Leaderboards::SettingText(const char* key) const {
    // Empty text when there are no settings.
    return m_settings ? m_settings->Get(key).CStr() : "";
}

// The first call decides and stores the answer: m_online below zero means not yet known, and later
// calls return the stored 1 or 0. Being online needs both a service URL in the settings and the
// web library.
bool Leaderboards::IsOnline() {
    // The HTTP library is only loaded when a service is configured: an offline game never maps it.
    if (m_online < 0) m_online = *SettingText(kUrlKey) && WebAccess::Available() ? 1 : 0;
    return m_online == 1;
}

// Sets name and mail without writing the mail setting or contacting the service; only a real
// change counts for saving.
void Leaderboards::SetPlayerFields(const char* name, const char* mail) {
    StringDyn n, m;
    CleanPlayerText(name, n);
    CleanPlayerText(mail, m);
    if (n.Equals(m_playerName) && m.Equals(m_playerMail)) return;
    m_playerName.Set(n);
    m_playerMail.Set(m);
    m_changes++;
}

// A new name replaces the mail too, and a new mail alone replaces only the mail. Any change counts
// for saving and writes the mail setting. A non-empty mail asks the service to register. If that
// request cannot be posted, the call repeats itself with an empty mail, which clears the stored
// mail and sends nothing.
void Leaderboards::SetPlayer(const char* name, const char* mail) {
    StringDyn n, m;
    CleanPlayerText(name, n);
    CleanPlayerText(mail, m);
    bool changed = false;
    if (!n.Equals(m_playerName)) {
        m_playerName.Set(n);
        m_playerMail.Set(m);
        changed = true;
    } else if (!m.Equals(m_playerMail)) {
        m_playerMail.Set(m);
        changed = true;
    }
    if (!changed) return;
    m_changes++;
    if (m_settings) m_settings->SetText(kMailKey, m_playerMail);
    if (m_playerMail.IsEmpty()) return;
    if (!Request(true, Request_Register, -1, "cmd=%s&mail=%s&name=%s", ScoreCatalog::kCommandRegister,
                 RequestValue(m_playerMail.CStr()).CStr(), RequestValue(m_playerName.CStr()).CStr())) {
        // A copy is passed so the argument does not point into the member the inner call compares
        // and may set.
        StringDyn keep(m_playerName);
        SetPlayer(keep.CStr(), "");
    }
}

void Leaderboards::SetOnlineVerifiedOnly(bool only) {
    if (only == m_verifiedOnly) return;
    m_verifiedOnly = only;
    // The rows held are of the other view: the next look fetches them anew.
    const int mode = m_onlineMode;
    // Moving the mode to another value and then back makes SetOnlineMode see a change. That clears
    // every table's online rows, while the mode ends where it was.
    m_onlineMode = mode == 0 ? 1 : 0;
    SetOnlineMode(mode);
}

// Returns false when the mode does not change. A new mode drops every table's online rows and
// fetch flags, so the next EntryAt fetches again.
bool Leaderboards::SetOnlineMode(int mode) {
    if (mode == m_onlineMode) return false;
    m_onlineMode = mode;
    for (uint32_t i = 0; i < m_tables.Count(); i++) {
        Leaderboard_Table* t = m_tables[i];
        t->m_online.Reset();
        t->m_onlineNeedsSort = false;
        t->m_onlineRequested = false;
        t->m_fetchFailed = false;
    }
    return true;
}

void Leaderboards::SubmitScore(Leaderboard_Table* table, const Leaderboard_TableEntry& entry) {
    // Zero scores and unregistered players send nothing. While scores are held, only the latest
    // table and score are remembered, for ReleaseGameScore to send.
    if (!table || entry.score == 0 || !IsRegistered()) return;
    if (m_holdScore) {
        m_scoreHeld = true;
        m_heldTable = table->m_index;
        m_heldScore = entry.score;
        return;
    }
    SendScore(table, entry.score, StringDyn());
}

// An answer is wanted only when a replay goes with the score; Update then reads its code to decide
// whether the outbox item is settled.
void Leaderboards::SendScore(Leaderboard_Table* table, uint32_t score, const StringDyn& replay) {
    StringDyn text;
    text.Format("cmd=%s&leaderboard=%s&score=%u&mail=%s", ScoreCatalog::kCommandAdd,
                RequestValue(table->m_serviceId.CStr()).CStr(), score, RequestValue(m_playerMail.CStr()).CStr());
    // With a replay the answer says whether the service took it or is too busy for now.
    Queue(!replay.IsEmpty(), Request_AddScore, table->m_index, text, replay);
}

void Leaderboards::HoldGameScore() {
    // From now on SubmitScore keeps the score back instead of sending it, so it can later go out
    // with the game's replay.
    m_holdScore = true;
    m_scoreHeld = false;
}

void Leaderboards::ReleaseGameScore(const char* replayPath) {
    // Holding ends either way. The held score is sent with the replay at replayPath as the body,
    // unless nothing was held, the table is gone or the player is not registered.
    const bool held = m_holdScore && m_scoreHeld;
    m_holdScore = m_scoreHeld = false;
    Leaderboard_Table* table = held ? TableByIndex(m_heldTable) : nullptr;
    if (table && IsRegistered()) SendScore(table, m_heldScore, StringDyn(replayPath ? replayPath : ""));
}

void Leaderboards::FetchTable(Leaderboard_Table* table) {
    // One fetch per table at a time. m_onlineRequested is set first so EntryAt does not ask again.
    // m_fetchRunning is set only if the request was posted, and Update clears it when the answer
    // comes. The request asks for the first kAnswerRows rows, filtered to verified ones when that
    // view is chosen.
    if (!table || !IsRegistered() || table->m_fetchRunning) return;
    table->m_onlineRequested = true;
    table->m_fetchFailed = false;
    if (Request(true, Request_Table, table->m_index, "cmd=%s&leaderboard=%s&start=1&count=%d&mail=%s&verified=%d",
                ScoreCatalog::kCommandTable, RequestValue(table->m_serviceId.CStr()).CStr(), ScoreCatalog::kAnswerRows,
                RequestValue(m_playerMail.CStr()).CStr(), m_verifiedOnly ? 1 : 0))
        table->m_fetchRunning = true;
}

void Leaderboards::BuildRequestUrl(const char* base, const char* key, const StringDyn& text, StringDyn& url) {
    // The URL is the base, the request path and the parameter name, followed by the text packed
    // with the key and Base64 encoded in its URL-safe form so the packed bytes survive in a query
    // string. The text is packed from a copy, so the caller's text is unchanged.
    StringDyn packed(text);
    PackTextWithKey(packed, false, key);
    url.Set(base);
    url.AppendFormat("%s?%s=", ScoreCatalog::kRequestPath, ScoreCatalog::kRequestParameter);
    StringDyn encoded;
    Base64Append(encoded, packed.CStr(), packed.Length());
    Base64UrlSafe(encoded);
    url.Append(encoded);
}

bool Leaderboards::Request(bool answerWanted, RequestKind kind, int tableIndex, const char* format, ...) {
    // Formats the request text printf-style and queues it without a replay. Returns whether it was
    // posted.
    StringDyn text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    return Queue(answerWanted, kind, tableIndex, text, StringDyn());
}

bool Leaderboards::Queue(bool answerWanted, RequestKind kind, int tableIndex, const StringDyn& text,
                         const StringDyn& replay) {
    // Empty text or an offline game queues nothing and returns false.
    if (text.IsEmpty()) return false;
    if (!IsOnline()) return false;
    // What the player did goes into the outbox: a fetched table is only asked again.
    if (kind == Request_Table) return Send(answerWanted, kind, tableIndex, text, 0, replay);
    // Every other request gets the next outbox id; table fetches above carry 0, which Settle
    // ignores.
    const uint32_t id = m_nextOutgoing++;
    // Only a request the worker accepted is recorded in the outbox.
    if (!Send(answerWanted, kind, tableIndex, text, id, replay)) return false;
    // The outbox is bounded: when it is full, the oldest item is dropped to make room.
    if (m_outbox.Count() >= kMaxOutbox) m_outbox.RemoveAt(0);
    Outgoing* o = new Outgoing;
    o->id = id;
    o->kind = kind;
    o->table = tableIndex;
    o->answerWanted = answerWanted;
    o->posted = true;
    o->text.Set(text);
    o->replay.Set(replay);
    // The request has already been posted, so the result is true even if the item cannot be
    // stored.
    if (m_outbox.Add(o) == 0) {
        delete o;
        return true;
    }
    m_changes++;
    return true;
}

bool Leaderboards::Send(bool answerWanted, int kind, int tableIndex, const StringDyn& text, uint32_t outboxId,
                        const StringDyn& replay) {
    if (!IsOnline()) return false;
    // The replay goes as the body; a file gone since (the folder keeps only the newest) or
    // too large leaves a plain request, whose score the service keeps unverified.
    std::string body;
    if (!replay.IsEmpty()) {
        if (FILE* f = fopen(replay.CStr(), "rb")) {
            char chunk[16384];
            size_t n;
            while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0 && body.size() <= kMaxReplayBytes) body.append(chunk, n);
            // Reading stops once the body passes kMaxReplayBytes. A read error or an oversized
            // file clears the body, so the request goes without a replay.
            if (ferror(f) || body.size() > kMaxReplayBytes) body.clear();
            fclose(f);
        }
    }
    StringDyn salted(text);
    // A random salt makes each request text differ, even when the same command is sent twice.
    salted.AppendFormat("&salt=%u", Random::Global().Next());
    StringDyn url;
    BuildRequestUrl(SettingText(kUrlKey), SettingText(kRequestKeyKey), salted, url);
    // The worker is created on the first send; the destructor deletes it.
    if (!m_requests) m_requests = new ScoreRequests;
    ScoreRequests::Job job;
    job.url.assign(url.CStr(), url.Length());
    job.post = std::move(body);
    job.answerWanted = answerWanted;
    job.kind = kind;
    job.table = tableIndex;
    job.outboxId = outboxId;
    // The outbox id travels with the job, so the collected answer can settle or mark the right
    // item.
    return m_requests->Post(job);
}

void Leaderboards::MarkUnposted(uint32_t outboxId) {
    // Load sends again any outbox item not marked as posted.
    for (uint32_t i = 0; i < m_outbox.Count(); i++)
        if (m_outbox[i]->id == outboxId) m_outbox[i]->posted = false;
}

void Leaderboards::Settle(uint32_t outboxId) {
    // Id 0, carried by table fetches, is never in the outbox. Removing an item counts as a change,
    // so the smaller outbox is saved.
    if (outboxId == 0) return;
    for (uint32_t i = 0; i < m_outbox.Count(); i++)
        if (m_outbox[i]->id == outboxId) {
            m_outbox.RemoveAt(i);
            m_changes++;
            return;
        }
}

void Leaderboards::RestoreRequest(int kind, int tableIndex, bool answerWanted, const char* text, const char* replay) {
    // Restores an outbox item read from the file. Empty texts, kinds outside the request range and
    // table fetches are skipped, as is an item equal in kind and text to one already held, so
    // reading the file twice adds nothing. A full outbox takes no more, and each restored item
    // gets a fresh id.
    if (!text || !*text || kind < Request_Register || kind > Request_Unlock || kind == Request_Table) return;
    for (uint32_t i = 0; i < m_outbox.Count(); i++)
        if (m_outbox[i]->kind == kind && m_outbox[i]->text.Compare(text) == 0) return;
    if (m_outbox.Count() >= kMaxOutbox) return;
    Outgoing* o = new Outgoing;
    o->id = m_nextOutgoing++;
    o->kind = kind;
    o->table = tableIndex;
    o->answerWanted = answerWanted;
    o->text.Set(text);
    o->replay.Set(replay ? replay : "");
    if (m_outbox.Add(o) == 0) delete o;
}

bool Leaderboards::ApplyAnswer(const char* body, int* code) {
    LeaderboardsXML reader(this);
    // False when the body cannot be parsed. A synchronisation answer marks every unlocked
    // achievement as known to the service. The serviceAnswer callback hears only about a non-zero
    // code or a non-empty message.
    if (!reader.Parse(body)) return false;
    if (code) *code = reader.code;
    if (reader.synchronisation)
        for (uint32_t i = 0; i < m_achievements.Count(); i++)
            if (m_achievements[i]->m_unlocked) m_achievements[i]->m_synchronised = true;
    if (serviceAnswer.IsSet() && (reader.code != 0 || !reader.message.IsEmpty()))
        serviceAnswer(reader.code, reader.message);
    return true;
}

void Leaderboards::AddOnlineEntry(Leaderboard_Table* table, const Leaderboard_TableEntry& entry, uint32_t rank) {
    // Adds one row from a table answer. With a non-zero rank the row is added unless the same name
    // and score is already listed, and sorting waits for the next EntryAt. A row with rank 0 is
    // kept only as the first row of an empty list. tableReady is called after every row, whether
    // kept or not.
    if (!table) return;
    Leaderboard_TableEntry* e = MakeEntry(table, entry.score, entry.date, entry.name.CStr());
    e->verified = entry.verified;
    e->replay = entry.replay;
    if (rank != 0) {
        bool duplicate = false;
        for (uint32_t i = 0; i < table->m_online.Count() && !duplicate; i++)
            duplicate = table->m_online[i]->hash == e->hash && table->m_online[i]->score == e->score;
        if (duplicate || table->m_online.Add(e) == 0)
            delete e;
        else
            table->m_onlineNeedsSort = true;
    } else if (table->m_online.Count() == 0 && table->m_online.Add(e) != 0) {
        table->m_onlineNeedsSort = false;
    } else {
        delete e;
    }
    if (tableReady.IsSet()) tableReady(table);
}

void Leaderboards::Update() {
    // Drains every finished job from the worker. For a table fetch the running flag is cleared and
    // any failure is recorded before the answer is handled.
    if (!m_requests) return;
    ScoreRequests::Job job;
    while (m_requests->Collect(job)) {
        Leaderboard_Table* table = TableByIndex(job.table);
        if (job.kind == Request_Table && table) {
            table->m_fetchRunning = false;
            table->m_fetchFailed = !job.ok;
        }
        // Taken by the service, or a registration given up below: out of the outbox. A
        // request that did not get through stays there and is sent again at the next start,
        // as does a game the service had no room to verify now.
        bool settled = job.ok || job.kind == Request_Register;
        // A score sent with a replay is settled only when its answer carries a code that
        // ScoreCatalog::AddSettled accepts. Otherwise the item stays and is marked unposted, so
        // the next Load sends it again.
        if (job.ok && job.kind == Request_AddScore && job.answerWanted) {
            LeaderboardsXML reader(this);
            reader.Parse(job.body.c_str());
            settled = reader.hasCode && ScoreCatalog::AddSettled(reader.code);
            if (!settled) MarkUnposted(job.outboxId);
        }
        if (settled) Settle(job.outboxId);
        // Score answers need nothing further.
        if (job.kind == Request_AddScore) continue;
        if (job.kind == Request_Register && !job.ok) {
            // The service did not take the registration: the player is not registered.
            StringDyn keep(m_playerName);
            SetPlayer(keep.CStr(), "");
        }
        // The failure callback hears only about requests whose answer was wanted.
        if (!job.ok && job.answerWanted && requestFailed.IsSet()) requestFailed(job.kind);
        if (job.kind == Request_Register && !job.ok) continue;
        // Only successful answers that were wanted are parsed below.
        if (!job.ok || !job.answerWanted) continue;
        // Achievements earned before this registration go up now, before the answer
        // marks everything unlocked as synchronised.
        Array<Leaderboard_Achievement*> upload;
        if (job.kind == Request_Register)
            for (uint32_t i = 0; i < m_achievements.Count(); i++)
                if (m_achievements[i]->m_unlocked && !m_achievements[i]->m_synchronised) upload.Add(m_achievements[i]);
        int code = 0;
        ApplyAnswer(job.body.c_str(), &code);
        if (job.kind == Request_Register && code < 0) {
            // The service answered but refused the registration (a negative code names
            // the reason, already shown through the answer callback).
            StringDyn keep(m_playerName);
            SetPlayer(keep.CStr(), "");
            continue;
        }
        // Registration is checked before each upload, since each request carries the player's
        // mail.
        for (uint32_t i = 0; i < upload.Count() && IsRegistered(); i++)
            Request(true, Request_Unlock, -1, "cmd=%s&achievement=%s&mail=%s", ScoreCatalog::kCommandUnlock,
                    RequestValue(upload[i]->m_serviceId.CStr()).CStr(), RequestValue(m_playerMail.CStr()).CStr());
    }
}

// Up to four rounds, each waiting up to timeoutMs, so the call can last about four times that.
// True only when the last wait ended idle and no job is left busy.
bool Leaderboards::Flush(int timeoutMs) {
    bool idle = true;
    // Applying answers can queue more requests (uploads after a registration).
    for (int round = 0; round < 4 && m_requests; round++) {
        idle = m_requests->WaitIdle(timeoutMs);
        Update();
        if (m_requests->Busy() == 0) break;
    }
    return idle && (!m_requests || m_requests->Busy() == 0);
}

// ---- Local file ----

void Leaderboards::BuildFileText(StringDyn& out) const {
    // The file text has one entry element per local row with its table index, score, date, escaped
    // name and hash. Then come the unlocked achievements by index, the player's mail and name, and
    // each outbox item with its kind, table, answer flag, text and optional replay path.
    out.Set("<leaderboard>");
    for (uint32_t t = 0; t < m_tables.Count(); t++) {
        const Leaderboard_Table* table = m_tables[t];
        for (uint32_t i = 0; i < table->m_local.Count(); i++) {
            const Leaderboard_TableEntry* e = table->m_local[i];
            out.AppendFormat("<entry value=\"%u\"><score value=\"%u\"/><date value=\"%u\"/><name value=\"",
                             uint32_t(table->m_index), e->score, e->date);
            // Names are the player's own text: escaped, so that no byte of a name can
            // end the attribute or the element.
            Settings::AppendEscaped(out, e->name);
            out.AppendFormat("\"/><hash value=\"%u\"/></entry>", e->hash);
        }
    }
    for (uint32_t i = 0; i < m_achievements.Count(); i++)
        if (m_achievements[i]->m_unlocked)
            out.AppendFormat("<achievement value=\"%u\"/>", uint32_t(m_achievements[i]->m_index));
    out.Append("<online_id value=\"");
    Settings::AppendEscaped(out, m_playerMail);
    out.Append("\"/><player value=\"");
    Settings::AppendEscaped(out, m_playerName);
    out.Append("\"/>");
    for (uint32_t i = 0; i < m_outbox.Count(); i++) {
        const Outgoing* o = m_outbox[i];
        out.AppendFormat("<outbox value=\"%d\" table=\"%d\" answer=\"%d\" text=\"", o->kind, o->table,
                         o->answerWanted ? 1 : 0);
        Settings::AppendEscaped(out, o->text);
        if (!o->replay.IsEmpty()) {
            out.Append("\" replay=\"");
            Settings::AppendEscaped(out, o->replay);
        }
        out.Append("\"/>");
    }
    out.Append("</leaderboard>");
    // A fresh random salt after the closing root tag changes the text on every save.
    out.AppendFormat("<salt value=\"%u\"/>", Random::Global().Next());
}

bool Leaderboards::LoadText(const char* text) {
    // The file reader fills this object as it parses. The result tells whether the root element
    // was seen, not whether every element was read.
    if (!text) return false;
    LeaderboardsXML reader(this);
    reader.fileText = true;
    reader.Parse(text);
    return reader.sawRoot;
}

// Reads and unpacks one score file; true only for a complete packed score text.
bool Leaderboards::LoadFileText(const char* path, StringDyn& text) const {
    // LoadFile reads the packed bytes, which UnpackText turns back into the text in place.
    if (!text.LoadFile(path)) return false;
    if (!UnpackText(text)) return false;
    return IsGoodFileText(text);
}

bool Leaderboards::Load() {
    StringDyn path, text;
    PathBuilder::Instance().Compose(path, kFileName, Root_Data);
    bool read = LoadFileText(path.CStr(), text);
    if (!read) {
        // A damaged or missing file: the copy of the previous good one.
        PathBuilder::Instance().Compose(path, kBackupName, Root_Data);
        read = LoadFileText(path.CStr(), text);
    }
    // The backup is used when the main file fails. If both fail, the lists stay as they were and
    // the result is false.
    read = read && LoadText(text.CStr());
    // What was just read is what the file holds.
    m_savedChanges = m_changes;
    // What the service had not taken when the file was written goes out again.
    for (uint32_t i = 0; i < m_outbox.Count(); i++) {
        Outgoing* o = m_outbox[i];
        // posted records whether the send was accepted, so an item that still cannot go out is
        // tried again at the next Load.
        if (!o->posted) o->posted = Send(o->answerWanted, o->kind, o->table, o->text, o->id, o->replay);
    }
    return read;
}

bool Leaderboards::Save() {
    StringDyn text;
    // The change count is read before the text is built; m_savedChanges takes this value only
    // after a successful write.
    const uint32_t changes = m_changes;
    BuildFileText(text);
    PackText(text, true);
    StringDyn path, backup, previous;
    PathBuilder::Instance().Compose(path, kFileName, Root_Data);
    PathBuilder::Instance().Compose(backup, kBackupName, Root_Data);
    // The data folder may not exist yet at the first save.
    CreateFolders(path.CStr());
    // Keep the file being replaced when it is a good one: a crash or a bad disk during
    // the next write then costs nothing.
    if (LoadFileText(path.CStr(), previous) && previous.LoadFile(path.CStr()))
        WriteFileAtomic(backup.CStr(), previous.CStr(), previous.Length());
    // A failed write leaves m_savedChanges unchanged, so the changes still count as unsaved.
    if (!WriteFileAtomic(path.CStr(), text.CStr(), text.Length())) return false;
    m_savedChanges = changes;
    return true;
}
