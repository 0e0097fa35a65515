// The score board: the selected score table as the core's high-score page and best score, and a
// finished game's score on its way into the table.
#include "game/screens/ScoreBoard.h"

#include "engine/core/Settings.h"
#include "engine/core/StringDyn.h"
#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"
#include "game/core/Core.h"

#include <cstdio>
#include <cstring>

namespace {

ScoreBoard* g_current = nullptr;

void HookWriteBestScore(char* field8) {
    if (g_current) g_current->WriteBestScore(field8);
}

// The value of a player's eight score digits (anything but a digit counts as 0).
uint32_t ScoreDigits(const char* s) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) v = v * 10 + (uint32_t)(s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : 0);
    return v;
}

// One page line: position, then exactly 24 characters (shorter text is padded with blanks).
void PutLine(char* page, int line, int x, int y, const char* text) {
    char* l = page + line * ScoreBoard::LineBytes;
    memset(l, 0, ScoreBoard::LineBytes);
    const int16_t sx = (int16_t)x, sy = (int16_t)y;
    memcpy(l, &sx, 2);
    memcpy(l + 2, &sy, 2);
    char* t = l + 4;
    memset(t, ' ', ScoreBoard::TextColumns);
    for (int i = 0; i < ScoreBoard::TextColumns && text[i]; i++) {
        const unsigned char c = (unsigned char)text[i];
        // The core's font has printable ASCII only; a stored name may hold anything.
        t[i] = c >= 32 && c < 127 ? (char)c : ' ';
    }
}

}  // namespace

ScoreBoard::ScoreBoard(Leaderboards* leaderboards) : m_leaderboards(leaderboards), m_table(nullptr), m_bestScore(0) {}

ScoreBoard::~ScoreBoard() {
    if (g_current == this) {
        g_current = nullptr;
        kv::hooks.writeBestScore = nullptr;
    }
}

ScoreBoard* ScoreBoard::Current() {
    return g_current;
}

void ScoreBoard::Install() {
    g_current = this;
    kv::hooks.writeBestScore = HookWriteBestScore;
}

void ScoreBoard::MakeTables() {
    if (!m_leaderboards) return;
    Leaderboards::Seed seeds[ScoreCatalog::kDefaultEntryCount];
    for (int i = 0; i < ScoreCatalog::kDefaultEntryCount; i++)
        seeds[i] = {ScoreCatalog::kDefaultEntries[i].name, ScoreCatalog::kDefaultEntries[i].score};
    for (const ScoreCatalog::Table& t : ScoreCatalog::kTables) {
        Leaderboard_Table* table =
            m_leaderboards->AddTable(t.index, t.title, t.storeId, ScoreCatalog::kTableKind, MaxNameLength);
        if (table) m_leaderboards->SeedTable(table, seeds, ScoreCatalog::kDefaultEntryCount);
    }
    m_table = nullptr;
}

void ScoreBoard::SelectTable(const Settings& settings) {
    int index = settings.Get("difficulty").ToInt();
    if (settings.Get("mode").ToInt() != 0) index += 4;
    SelectTableIndex(index);
}

void ScoreBoard::SelectTableIndex(int index) {
    m_table = nullptr;
    if (m_leaderboards) {
        m_table = m_leaderboards->TableByIndex(index);
        if (!m_table) m_table = m_leaderboards->TableByIndex(0);
    }
    BuildPage();
}

void ScoreBoard::BuildPage() {
    BuildPageInto(kv::highScorePageBuffer());
}

void ScoreBoard::BuildPageInto(char* page) {
    m_bestScore = 0;
    memset(page, 0, PageLines * LineBytes);
    if (!m_table || !m_leaderboards) return;

    char text[64];
    PutLine(page, 0, 91, 66, " ** BRAVEST AVIATORS ** ");

    // "(TITLE)" centred in the 24 columns; a title too long for them is cut on the right.
    char title[64];
    snprintf(title, sizeof title, "(%s)", m_table->Title().CStr());
    int length = (int)strlen(title);
    if (length > TextColumns) length = TextColumns;
    memset(text, ' ', TextColumns);
    text[TextColumns] = 0;
    memcpy(text + (TextColumns - length) / 2, title, (size_t)length);
    PutLine(page, 1, 95, 82, text);

    for (int r = 1; r <= Ranks; r++) {
        const Leaderboard_TableEntry* e = m_leaderboards->EntryAt(m_table, (uint32_t)r, true);
        if (e) {
            StringDyn name(e->name);
            name.ToUpper();
            snprintf(text, sizeof text, "%2u. %-11.11s %08u", (unsigned)r, name.CStr(), (unsigned)e->score);
            if (r == 1) m_bestScore = e->score;
        } else {
            text[0] = 0;
        }
        PutLine(page, 1 + r, 91, 98 + 11 * (r - 1), text);
    }
    PutLine(page, 14, 0, 0, "");
}

void ScoreBoard::WriteBestScore(char* field8) const {
    if (!m_table) {
        memset(field8, ' ', 8);
        return;
    }
    if (!m_leaderboards) return;
    const Leaderboard_TableEntry* e = m_leaderboards->EntryAt(m_table, 1, true);
    if (!e) return;
    char digits[16];
    snprintf(digits, sizeof digits, "%08u", (unsigned)(e->score % 100000000u));
    memcpy(field8, digits, 8);
}

// A finished game (the session tells none for the attract demo). A two-player game is one
// entry: the sum of both scores. The entry goes without a name; the leaderboards hand it to the
// play screen's callback, which opens the name entry when it ranks.
void ScoreBoard::onGameOver(const kv::GameOverEvent& e) {
    if (!m_table || !m_leaderboards) return;
    uint32_t score = ScoreDigits(e.scores[0]);
    if (e.players == 2) score += ScoreDigits(e.scores[1]);
    Leaderboard_TableEntry entry;
    entry.score = score;
    entry.date = Leaderboard_FinishedGame;
    m_leaderboards->AddScore(m_table->Index(), entry, nullptr);
}
