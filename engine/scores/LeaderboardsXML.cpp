/*
 * Reads both the score file and the service's answers through one SAX-style pass. An entry or row
 * element starts a record and picks its table: entries by table index, rows by service id. The
 * child elements then fill the record's fields, and the closing element hands the record to
 * Leaderboards. Codes, messages, player fields, outbox requests and unlocked achievements are
 * applied or recorded as soon as their element opens.
 */
#include "engine/scores/LeaderboardsXML.h"

#include "engine/core/NameHash.h"

#include <cstdlib>

namespace {

// Values are unsigned 32-bit numbers in decimal; anything else reads as 0 (a value
// above 32 bits is refused rather than wrapped).
uint32_t ToUnsigned(const StringDyn& text) {
    const char* s = text.CStr();
    while (*s == ' ') ++s;
    // strtoull accepts a leading minus and wraps it to a huge value, so a negative number is
    // refused here instead.
    if (*s == '-') return 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    // No digits, or anything above 32 bits such as 4294967296, gives 0.
    if (end == s || v > 0xFFFFFFFFull) return 0;
    return uint32_t(v);
}

}  // namespace

LeaderboardsXML::LeaderboardsXML(Leaderboards* boards) : m_boards(boards) {}

bool LeaderboardsXML::OnElementStart(const StringDyn& name, StringPairs& attributes) {
    const StringDyn& value = attributes.Find("value");
    switch (NameHash(name.CStr())) {
    case NameHash("leaderboard"): sawRoot = true; break;
    case NameHash("entry"):
        m_table = m_boards->TableByIndex(int(ToUnsigned(value)));
        // An empty value would read as 0 and pick table 0, so the entry is given no table at all.
        if (value.IsEmpty()) m_table = nullptr;
        m_inRow = false;
        m_score = m_date = m_hash = m_rank = 0;
        m_name.Clear();
        break;
    case NameHash("row"):
        m_table = m_boards->TableByServiceId(value.CStr());
        m_inRow = true;
        m_score = m_date = m_hash = m_rank = 0;
        m_verified = false;
        m_replay = 0;
        m_name.Clear();
        break;
    case NameHash("verified"): m_verified = ToUnsigned(value) == 1; break;
    // The replay id takes the full 64 bits and is not range-checked like the other values; text
    // that is not a number gives 0.
    case NameHash("replay"): m_replay = std::strtoull(value.CStr(), nullptr, 10); break;
    case NameHash("score"): m_score = ToUnsigned(value); break;
    case NameHash("date"): m_date = ToUnsigned(value); break;
    case NameHash("name"): m_name.Set(value); break;
    case NameHash("hash"): m_hash = ToUnsigned(value); break;
    case NameHash("rank"): m_rank = ToUnsigned(value); break;
    case NameHash("code"):
        code = value.ToInt();
        hasCode = true;
        break;
    case NameHash("message"): message.Set(value); break;
    // Player and online_id each replace one field and pass the current value of the other back
    // unchanged.
    case NameHash("player"): m_boards->SetPlayerFields(value.CStr(), m_boards->PlayerMail().CStr()); break;
    case NameHash("online_id"): m_boards->SetPlayerFields(m_boards->PlayerName().CStr(), value.CStr()); break;
    case NameHash("onlinesync"):
        m_inSync = true;
        synchronisation = true;
        break;
    case NameHash("synced"): synchronisation = true; break;
    case NameHash("outbox"):
        if (fileText)
            m_boards->RestoreRequest(int(ToUnsigned(value)), attributes.Find("table").ToInt(),
                                     attributes.Find("answer").ToInt() != 0, attributes.Find("text").CStr(),
                                     attributes.Find("replay").CStr());
        break;
    case NameHash("achievement"): {
        Leaderboard_Achievement* a = nullptr;
        // Inside onlinesync, achievements are named by service id; elsewhere by index, and an
        // empty value is skipped because it would read as index 0.
        if (m_inSync)
            a = m_boards->AchievementById(value.CStr());
        else if (!value.IsEmpty())
            a = m_boards->AchievementByIndex(int(ToUnsigned(value)));
        if (a) {
            m_boards->Unlock(a, false);
            if (m_inSync) a->m_synchronised = true;
        }
        break;
    }
    default: break;
    }
    return true;
}

bool LeaderboardsXML::OnElementEnd(const StringDyn& name) {
    switch (NameHash(name.CStr())) {
    case NameHash("entry"):
        // A score or date of 0 drops the entry; the m_inRow test keeps a row's fields from being
        // closed as an entry.
        if (m_table && !m_inRow && m_score != 0 && m_date != 0) {
            Leaderboard_TableEntry e;
            e.score = m_score;
            e.date = m_date;
            Leaderboard_Table* table = m_table;
            // The stored date is kept (see Leaderboards::LoadText).
            const uint32_t rank = m_boards->InsertStoredEntry(table, e, m_name.CStr());
            if (rank) {
                // The stored hash must equal the hash the inserted entry received, or the entry is
                // taken out again and not counted.
                if (table->LocalAt(rank - 1)->hash != m_hash)
                    m_boards->RemoveEntry(table, rank);
                else
                    entriesRead++;
            }
        }
        m_table = nullptr;
        break;
    case NameHash("row"):
        if (m_table && m_inRow) {
            Leaderboard_TableEntry e;
            e.score = m_score;
            e.date = m_date;
            e.name.Set(m_name);
            e.verified = m_verified;
            e.replay = m_replay;
            // m_rank stays 0 when the row had no rank element.
            m_boards->AddOnlineEntry(m_table, e, m_rank);
            rowsRead++;
        }
        m_table = nullptr;
        m_inRow = false;
        break;
    case NameHash("onlinesync"): m_inSync = false; break;
    default: break;
    }
    return true;
}
