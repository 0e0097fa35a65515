// InGamePages: what the play screen needs of the title menu's pages. The menu owns the pages (the
// options shown during play and the name entry) and what their buttons do; the play screen opens
// them over the game while it is paused. Whoever builds the screens hands one of these to InGame.
#pragma once

#include "engine/scores/Leaderboards.h"
#include "game/screens/MenuCodes.h"

class GameState;

class InGamePages {
public:
    enum {
        Page_OptionsInGame = ::Page_Options,      // opened when play pauses
        Page_ButtonConfig = ::Page_ButtonConfig,  // the on-screen buttons dragged into place (two pages)
        Page_ButtonConfig2 = ::Page_ButtonConfig2,
        Page_EnterName = ::Page_EnterName,                   // opened when a finished game's score ranks
        Result_Resume = MenuActions::Result_ClosePage,       // a page's "resume" button
        Result_ResumeReread = MenuActions::Result_MainPage,  // "resume" after options that change the picture
        Result_StoreAndApply = MenuActions::Result_StoreAndApply
    };
    virtual ~InGamePages() {}
    // Registers the play screen's pages (13 ... 21) in its sub-state level.
    virtual void RegisterPages(GameState* playScreen) = 0;
    // Lets the current page's buttons act; returns the result they produced (0: none).
    virtual int HandlePageResult(GameState* playScreen) = 0;
    // Copies the settings a newly opened page shows into its layout (and, coming back to a page,
    // gives the focus to the control that led away from it).
    virtual void BindSettingsWidgets(GameState* page) = 0;
    // The score the name-entry page will insert under the name typed.
    virtual void SetRankedScore(Leaderboard_Table* table, unsigned rank, Leaderboard_Score score) = 0;
};
