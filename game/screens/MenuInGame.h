// MenuInGamePages: the title menu's side of the pages shown over the play screen. The play screen
// registers them through this object, hands it each page's result and asks it to bind a page's
// widgets; the name-entry page receives the ranked score and, when it closes, enters the name
// and has the score board rebuilt.
#pragma once

#include "game/screens/InGamePages.h"

class ScoreBoard;
class SubState_EnterName;

class MenuInGamePages : public InGamePages {
public:
    // The board is rebuilt after a name is entered; it may be null.
    explicit MenuInGamePages(ScoreBoard* board) : m_board(board), m_enterName(nullptr) {}

    void RegisterPages(GameState* playScreen) override;
    int HandlePageResult(GameState* playScreen) override;
    void BindSettingsWidgets(GameState* page) override;
    void SetRankedScore(Leaderboard_Table* table, unsigned rank, Leaderboard_Score score) override;

    SubState_EnterName* EnterNamePage() const { return m_enterName; }

private:
    static void Rebuild(void* self);

    ScoreBoard* m_board;
    SubState_EnterName* m_enterName;
};
