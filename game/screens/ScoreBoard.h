// ScoreBoard: the one object that joins the shooter core's score displays to the game's score
// tables. It makes the eight tables, picks the one that matches the player's difficulty and
// player count, writes that table into the core's high-score page, gives the heads-up display
// its best score and hands a finished game's score to the tables.
//
// The core reaches it through its best-score hook, which points at the process-wide board made
// last (Install); a finished game's score comes as the session's game-over event, to which the
// play screens subscribe the current board. Everything runs on the user-interface thread.
#pragma once

#include "game/session/CoreSession.h"

#include <cstdint>

class Leaderboards;
class Leaderboard_Table;
class Settings;

class ScoreBoard final : public kv::CoreListener {
public:
    enum { PageLines = 15, LineBytes = 30, TextColumns = 24, Ranks = 12, MaxNameLength = 11 };

    // `leaderboards` keeps the tables; it must outlive the board (the game manager owns both).
    explicit ScoreBoard(Leaderboards* leaderboards);
    ~ScoreBoard() override;
    ScoreBoard(const ScoreBoard&) = delete;
    ScoreBoard& operator=(const ScoreBoard&) = delete;

    // The process-wide board the core's hook reaches (null when none is installed).
    static ScoreBoard* Current();
    // Makes this board the current one and points the core's best-score hook at it.
    void Install();

    // Makes the eight tables with their twelve default entries each. The selection stays empty.
    void MakeTables();

    // Selects the table for "difficulty" (0..3) plus 4 when "mode" (two players) is not 0,
    // table 0 when that one does not exist, and rebuilds the page.
    void SelectTable(const Settings& settings);
    void SelectTableIndex(int index);
    Leaderboard_Table* SelectedTable() const { return m_table; }
    Leaderboards* GetLeaderboards() const { return m_leaderboards; }

    // Writes the selected table into the core's high-score page (fifteen lines of 30 bytes:
    // x and y as 16-bit integers, then 24 characters; an x of 0 ends the list) and takes the
    // best score from its first rank. Without a table the page is empty.
    void BuildPage();
    // The same into any 450-byte buffer (the core's page is one).
    void BuildPageInto(char* page);

    uint32_t BestScore() const { return m_bestScore; }
    // The heads-up display's eight-character best-score field: the first rank's score as eight
    // digits; left as it is when the selected table is empty; blanks without a table.
    void WriteBestScore(char* field8) const;

    // A game is over: hands its score to the selected table (see the .cpp).
    void onGameOver(const kv::GameOverEvent& e) override;

private:
    Leaderboards* m_leaderboards;
    Leaderboard_Table* m_table;
    uint32_t m_bestScore;
};
