/*
 * Registers the in-game pages on the play screen and passes their results and entry to
 * MenuActions. RegisterPages stores the screen that the later calls use, so it must run first. For
 * a score ranked 1 to 12, SetRankedScore hands the name-entry page the table, score and date, and
 * a callback that rebuilds the score board after the entry is inserted.
 */
#include "game/screens/InGameMenuPages.h"

#include "engine/manager/GameState.h"
#include "game/screens/MenuActions.h"
#include "game/screens/MenuPages.h"
#include "game/screens/ScoreBoard.h"

void InGameMenuPages::RegisterPages(GameState* screen) {
    m_screen = screen;
    GameStates& pages = screen->SubStates();
    pages.Register(new SubState_Menu_OptionsInGame());
    pages.Register(new SubState_Menu_Graphics());
    pages.Register(new SubState_Menu_AudioInGame());
    pages.Register(new SubState_Menu_Controls());
    pages.Register(new SubState_Menu_Controls_P1());
    pages.Register(new SubState_Menu_Controls_P2());
    pages.Register(new SubState_Menu_ButtonConfig());
    pages.Register(new SubState_Menu_ButtonConfig2());
    pages.Register(new SubState_EnterName());
}

int InGameMenuPages::HandlePageResult(GameState* screen) {
    return MenuActions::HandlePageResult(screen);
}

void InGameMenuPages::BindSettingsWidgets(GameState* page) {
    MenuActions::PageEntered(m_screen, page);
}

void InGameMenuPages::SetRankedScore(Leaderboard_Table* table, unsigned rank, Leaderboard_Score score) {
    // Only a score that reaches the shown ranks gets the name-entry page.
    if (!m_screen || rank < 1 || rank > 12) return;
    // The cast assumes the page found under Page_EnterName is the SubState_EnterName registered
    // above.
    SubState_EnterName* page = static_cast<SubState_EnterName*>(m_screen->SubStates().Find(Page_EnterName));
    if (!page) return;
    page->Remember(table, score.score, score.date);
    page->onInserted = &InGameMenuPages::OnInserted;
    page->onInsertedContext = this;
}

// The context is the InGameMenuPages that SetRankedScore stored; without a board nothing is
// rebuilt.
void InGameMenuPages::OnInserted(void* context) {
    InGameMenuPages* self = static_cast<InGameMenuPages*>(context);
    if (self->m_board) self->m_board->BuildPage();
}
