#pragma once
// The game's score tables and achievements, the player's online identity, the local
// score file leaderboards.dat and the client of the online score service.
//
// Everything here runs on the user-interface thread. Online requests are handed to a
// small worker thread (ScoreRequests) and their answers are applied by Update, which
// the game manager calls once per frame: a request never makes the game wait.

#include "engine/core/Array.h"
#include "engine/core/Closure.h"
#include "engine/core/StringDyn.h"

#include <cstdint>

class Leaderboard_Table;
class Leaderboards;
class ScoreRequests;
class Settings;

// Dates with a meaning of their own.
enum : uint32_t {
    Leaderboard_NoDate = 0,                  // no entry / already used
    Leaderboard_DefaultDate = 0xFFFFFFFEu,   // a default entry
    Leaderboard_FinishedGame = 0xFFFFFFFFu,  // an entry made by a finished game
};

// A score and its date as handed around (score bits are a float for the float kinds).
struct Leaderboard_Score {
    uint32_t score = 0;
    uint32_t date = 0;
};

class Leaderboard_TableEntry {
public:
    uint32_t score = 0;  // unsigned, or the bits of a float for kinds 1 and 2
    uint32_t date = 0;   // seconds since 1970, or one of the marks above
    StringDyn name;
    uint32_t hash = 0;  // NameHash(name) + NameHash("%u" of score)
    Leaderboard_Table* table = nullptr;
    // Online rows: the service played the game again and it made this score; the id of the
    // game's replay the service keeps (0: none).
    bool verified = false;
    uint64_t replay = 0;

    float ScoreFloat() const;
};

typedef Array<Leaderboard_TableEntry*, DeletePolicy_Delete> Leaderboard_EntryList;

class Leaderboard_Table {
public:
    Leaderboard_Table(Leaderboards* owner, int index, const char* title, const char* serviceId, int kind,
                      int maxNameLength);
    int Index() const { return m_index; }
    const StringDyn& Title() const { return m_title; }
    const StringDyn& ServiceId() const { return m_serviceId; }
    int Kind() const { return m_kind; }
    int MaxNameLength() const { return m_maxNameLength; }
    uint32_t Hash() const { return m_hash; }
    Leaderboards* Owner() const { return m_owner; }

    // Whether score/date a ranks strictly above b by this table's ordering.
    bool IsBetter(uint32_t scoreA, uint32_t dateA, uint32_t scoreB, uint32_t dateB) const;

    uint32_t LocalCount() const { return m_local.Count(); }
    uint32_t OnlineCount() const { return m_online.Count(); }
    Leaderboard_TableEntry* LocalAt(uint32_t i) const { return m_local.GetChecked(i); }
    Leaderboard_TableEntry* OnlineAt(uint32_t i) const { return m_online.GetChecked(i); }
    bool OnlineRequested() const { return m_onlineRequested; }
    // The online list is being fetched; the last fetch got no answer (no connection, a broken
    // answer). Both are cleared when online mode changes.
    bool FetchRunning() const { return m_fetchRunning; }
    bool FetchFailed() const { return m_fetchFailed; }

private:
    friend class Leaderboards;
    Leaderboards* m_owner;
    int m_index;
    StringDyn m_title;
    StringDyn m_serviceId;
    int m_kind;
    int m_maxNameLength;
    uint32_t m_hash;
    Leaderboard_EntryList m_local;
    Leaderboard_EntryList m_online;
    bool m_onlineNeedsSort = false;
    bool m_onlineRequested = false;
    bool m_fetchRunning = false;
    bool m_fetchFailed = false;
};

class Leaderboard_Achievement {
public:
    Leaderboard_Achievement(Leaderboards* owner, int index, const char* firstId, const char* title,
                            const char* serviceId);
    int Index() const { return m_index; }
    const StringDyn& FirstId() const { return m_firstId; }
    const StringDyn& Title() const { return m_title; }
    const StringDyn& ServiceId() const { return m_serviceId; }
    uint32_t Hash() const { return m_hash; }
    bool IsUnlocked() const { return m_unlocked; }
    bool IsSynchronised() const { return m_synchronised; }
    Leaderboards* Owner() const { return m_owner; }

private:
    friend class Leaderboards;
    friend class LeaderboardsXML;
    Leaderboards* m_owner;
    int m_index;
    StringDyn m_firstId, m_title, m_serviceId;
    uint32_t m_hash;
    bool m_unlocked = false;
    bool m_synchronised = false;
};

class Leaderboards {
public:
    // What an online request is for; decides how its answer is applied.
    enum RequestKind { Request_Register = 0, Request_AddScore = 1, Request_Table = 2, Request_Unlock = 3 };

    // Registers the settings keys online_score_mail, online_score_url and
    // online_request_key. `settings` may be null (no keys, no service).
    explicit Leaderboards(Settings* settings);
    ~Leaderboards();
    Leaderboards(const Leaderboards&) = delete;
    Leaderboards& operator=(const Leaderboards&) = delete;

    // ---- Tables and achievements ----
    Leaderboard_Table* AddTable(int index, const char* title, const char* serviceId, int kind, int maxNameLength);
    struct Seed {
        const char* name;
        uint32_t score;
    };
    void SeedTable(Leaderboard_Table* table, const Seed* entries, uint32_t count);
    Leaderboard_Achievement* AddAchievement(int index, const char* firstId, const char* title, const char* serviceId);
    // Makes this game's eight tables with their default entries (ScoreCatalog.h).
    void AddGameTables();

    uint32_t TableCount() const { return m_tables.Count(); }
    uint32_t AchievementCount() const { return m_achievements.Count(); }
    Leaderboard_Table* TableByIndex(int index) const;
    Leaderboard_Table* TableByServiceId(const char* id) const;
    Leaderboard_Achievement* AchievementByIndex(int index) const;
    Leaderboard_Achievement* AchievementById(const char* id) const;

    // ---- Scores ----
    // 1-based place among the local entries; count + 1 when worse than all.
    uint32_t RankOf(const Leaderboard_Table* table, const Leaderboard_TableEntry& entry) const;
    // Inserts a copy of `entry` under `name` (cut to the table's length, double quotes
    // as apostrophes). Returns the rank, or 0 when the entry's date is 0 or the same
    // name and score are already in the table. On success `entry.date` becomes 0 (used).
    // A date below the default mark is kept as it is (see Leaderboards.cpp).
    uint32_t InsertEntry(Leaderboard_Table* table, Leaderboard_TableEntry& entry, const char* name, bool notify);
    // InsertEntry for an entry read back from the score file: its stored date is kept.
    uint32_t InsertStoredEntry(Leaderboard_Table* table, Leaderboard_TableEntry& entry, const char* name);
    // A score from play: submitted online, then inserted (with a name) or handed to the
    // new-score callback (without one).
    void AddScore(int tableIndex, Leaderboard_TableEntry& entry, const char* name);
    // Local list when localOnly or offline mode; otherwise the online list.
    Leaderboard_TableEntry* EntryAt(Leaderboard_Table* table, uint32_t rank, bool localOnly);
    void RemoveEntry(Leaderboard_Table* table, uint32_t rank);

    // ---- Achievements ----
    void CheckAchievements(int index);
    void Unlock(Leaderboard_Achievement* achievement, bool notify);
    void ShowNextAnnouncement();
    uint32_t PendingAnnouncements() const { return m_pending.Count(); }

    // ---- Player and online service ----
    const StringDyn& PlayerName() const { return m_playerName; }
    const StringDyn& PlayerMail() const { return m_playerMail; }
    bool IsRegistered() const { return !m_playerMail.IsEmpty(); }
    // Whether a score service is configured (online_score_url not empty) and the HTTP
    // library can be loaded. Read once per run, like a connection check.
    bool IsOnline();
    void SetPlayer(const char* name, const char* mail);
    bool SetOnlineMode(int mode);
    int OnlineMode() const { return m_onlineMode; }
    // Online tables show the scores the service verified by playing their games again
    // (true, the default) or every score; a change fetches the tables again.
    void SetOnlineVerifiedOnly(bool only);
    bool OnlineVerifiedOnly() const { return m_verifiedOnly; }
    void SubmitScore(Leaderboard_Table* table, const Leaderboard_TableEntry& entry);
    // The game being played is kept as a replay: its score waits for it. ReleaseGameScore
    // sends the score held since (if any) with the replay file at `replayPath`, which the
    // service plays again before the score counts as verified; with no replay ("": the game
    // was not kept) it goes without, as an unverified score.
    void HoldGameScore();
    void ReleaseGameScore(const char* replayPath);
    void FetchTable(Leaderboard_Table* table);
    // Formats, salts, packs and encodes a request and hands it to the worker. False when
    // the text is empty, no service is configured or the worker's queue is full.
    bool Request(bool answerWanted, RequestKind kind, int tableIndex, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // The address a request text goes to: base + "tallyscores.php?package=" + the text
    // packed (plain) with `key` in URL-safe Base64. The file key is not touched.
    static void BuildRequestUrl(const char* base, const char* key, const StringDyn& text, StringDyn& url);
    // Applies the answers of finished requests (callbacks run here). Called once per frame.
    void Update();
    // For tests and shut-down: waits until the worker has finished every queued request
    // (at most `timeoutMs`), then applies the answers. True when nothing is left running.
    bool Flush(int timeoutMs);
    // Applies one answer document as if a request had returned it; `code` (if given)
    // receives the answer's code.
    bool ApplyAnswer(const char* body, int* code = nullptr);

    // ---- Local file ----
    // Load also sends again what the outbox held when the file was written (once per run).
    bool Load();
    bool Save();
    // Whether anything the score file keeps (local entries, achievements, the player,
    // the outbox) changed since it was last read or written: the game manager writes
    // the file at the end of the pass where that happens.
    bool HasUnsavedChanges() const { return m_changes != m_savedChanges; }
    // Requests the service has not yet taken (scores, unlocks, a registration). They
    // are kept in the score file and sent again at the next start; table fetches are
    // not kept.
    uint32_t OutboxCount() const { return m_outbox.Count(); }
    static constexpr uint32_t kMaxOutbox = 64;
    // The file's text before packing (for tests and tools).
    void BuildFileText(StringDyn& out) const;
    // Reads an unpacked file text into the tables.
    bool LoadText(const char* text);

    // ---- Callbacks (see the game screens) ----
    Closure_1R<Leaderboard_Achievement*, bool> achievementTest;
    Closure_1R<Leaderboard_Achievement*, bool> announcement;
    Closure_3<Leaderboard_Table*, unsigned int, Leaderboard_Score> newScore;
    Closure_1<Leaderboard_Table*> tableReady;
    Closure_2<int, const StringDyn&> serviceAnswer;
    // A request whose answer was wanted got none (the service could not be reached or its answer
    // was cut off); called with the request's kind.
    Closure_1<int> requestFailed;

    // Used by the answer reader.
    void AddOnlineEntry(Leaderboard_Table* table, const Leaderboard_TableEntry& entry, uint32_t rank);
    void SetPlayerFields(const char* name, const char* mail);
    // An outbox request read back from the score file (`text` without its salt); one
    // already in the outbox is not added twice.
    void RestoreRequest(int kind, int tableIndex, bool answerWanted, const char* text, const char* replay = "");
    // The largest replay file sent with a score.
    static constexpr uint32_t kMaxReplayBytes = 256 * 1024;

private:
    // Puts a request text in the outbox (all but table fetches) and hands it to the worker;
    // `replay` is the path of a replay file sent with it (may be empty).
    bool Queue(bool answerWanted, RequestKind kind, int tableIndex, const StringDyn& text, const StringDyn& replay);
    friend class LeaderboardsXML;
    uint32_t Insert(Leaderboard_Table* table, Leaderboard_TableEntry& entry, const char* name, bool keepDate);
    Leaderboard_TableEntry* MakeEntry(Leaderboard_Table* table, uint32_t score, uint32_t date, const char* name) const;
    void SortOnline(Leaderboard_Table* table);
    const char* SettingText(const char* key) const;
    bool LoadFileText(const char* path, StringDyn& text) const;
    // Salts, packs and hands one request text to the worker; `outboxId` (0: none) comes
    // back with the answer.
    bool Send(bool answerWanted, int kind, int tableIndex, const StringDyn& text, uint32_t outboxId,
              const StringDyn& replay);
    // Takes a request out of the outbox once the service has it.
    void Settle(uint32_t outboxId);
    // Leaves a request in the outbox to be sent again at the next start.
    void MarkUnposted(uint32_t outboxId);
    void SendScore(Leaderboard_Table* table, uint32_t score, const StringDyn& replay);

    // A request kept until the service takes it.
    struct Outgoing {
        uint32_t id = 0;
        int kind = 0;
        int table = -1;
        bool answerWanted = false;
        bool posted = false;  // handed to the worker in this run
        StringDyn text;       // without the salt
        StringDyn replay;     // a score's replay file, sent as the request's body
    };

    Settings* m_settings;
    Array<Leaderboard_Table*, DeletePolicy_Delete> m_tables;
    Array<Leaderboard_Achievement*, DeletePolicy_Delete> m_achievements;
    Array<Leaderboard_Achievement*, DeletePolicy_NoDelete> m_pending;
    StringDyn m_playerName;
    StringDyn m_playerMail;
    int m_onlineMode = 0;
    bool m_verifiedOnly = true;
    bool m_holdScore = false;  // the game's score waits for its replay
    bool m_scoreHeld = false;
    int m_heldTable = -1;
    uint32_t m_heldScore = 0;
    int m_online = -1;  // -1 not checked yet
    ScoreRequests* m_requests = nullptr;
    Array<Outgoing*, DeletePolicy_Delete> m_outbox;
    uint32_t m_nextOutgoing = 1;
    // Counts changes of what the file keeps; m_savedChanges is the count on disk.
    uint32_t m_changes = 0;
    uint32_t m_savedChanges = 0;
};
