// The title menu's pages as the play screen uses them (InGamePages over MenuPages/MenuActions).
#pragma once

#include "game/screens/InGamePages.h"

class ScoreBoard;

class InGameMenuPages : public InGamePages {
public:
    // `board` (may be null) is rebuilt after the name entry has inserted a score.
    explicit InGameMenuPages(ScoreBoard* board) : m_board(board), m_screen(nullptr) {}
    void RegisterPages(GameState* playScreen) override;
    int HandlePageResult(GameState* playScreen) override;
    void BindSettingsWidgets(GameState* page) override;
    void SetRankedScore(Leaderboard_Table* table, unsigned rank, Leaderboard_Score score) override;

private:
    static void OnInserted(void* context);
    ScoreBoard* m_board;
    GameState* m_screen;
};
