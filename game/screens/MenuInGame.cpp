/*
 * Registers the pages shown over the play screen and passes their results and widget binding on to
 * MenuActions. The name-entry page is kept: SetRankedScore hands it a score ranked 1 to 12, and
 * once the page inserts the name on leaving, its callback has the score board rebuilt.
 */
#include "game/screens/MenuInGame.h"

#include "engine/manager/GameState.h"
#include "game/screens/MenuActions.h"
#include "game/screens/MenuPages.h"
#include "game/screens/ScoreBoard.h"

void MenuInGamePages::RegisterPages(GameState* play) {
    if (!play) return;
    GameStates& pages = play->SubStates();
    pages.Register(new SubState_Menu_OptionsInGame());
    pages.Register(new SubState_Menu_Graphics());
    pages.Register(new SubState_Menu_AudioInGame());
    pages.Register(new SubState_Menu_Controls());
    pages.Register(new SubState_Menu_Controls_P1());
    pages.Register(new SubState_Menu_Controls_P2());
    pages.Register(new SubState_Menu_ButtonConfig());
    pages.Register(new SubState_Menu_ButtonConfig2());
    m_enterName = new SubState_EnterName();
    // Rebuild is static, so this object travels as the callback's context and is cast back there.
    m_enterName->onInserted = &MenuInGamePages::Rebuild;
    m_enterName->onInsertedContext = this;
    pages.Register(m_enterName);
}

int MenuInGamePages::HandlePageResult(GameState* play) {
    return MenuActions::HandlePageResult(play);
}

void MenuInGamePages::BindSettingsWidgets(GameState* page) {
    MenuActions::BindSettingsWidgets(page);
}

void MenuInGamePages::SetRankedScore(Leaderboard_Table* table, unsigned rank, Leaderboard_Score score) {
    // Only a score that reaches the shown ranks gets the name-entry page.
    if (m_enterName && rank >= 1 && rank <= 12) m_enterName->Remember(table, score.score, score.date);
}

void MenuInGamePages::Rebuild(void* self) {
    MenuInGamePages* pages = static_cast<MenuInGamePages*>(self);
    // A null board, which the constructor allows, just skips the rebuild.
    if (pages->m_board) pages->m_board->BuildPage();
}
