// The numbers the menu's pages and their layouts agree on: the pages' identifiers within their
// owner, and the result codes a widget writes into its page's variable "pushed" (the layouts'
// side of the contract; MenuActions::HandlePageResult acts on them).
#pragma once

// Page identifiers (unique within one owner).
enum MenuPageId {
    Page_Main = 8,
    Page_Gameplay = 9,
    Page_Scores = 10,
    Page_Achievements = 11,
    Page_Leaderboard = 12,
    Page_Options = 13,
    Page_Graphics = 14,
    Page_Audio = 15,
    Page_Controls = 16,
    Page_ControlsP1 = 17,
    Page_ControlsP2 = 18,
    Page_ButtonConfig = 19,
    Page_ButtonConfig2 = 20,
    Page_EnterName = 21,
    Page_Login = 25,
    Page_Quit = 26,
    Page_Online = 27,
    Page_OnlineJoin = 28
};

namespace MenuActions {

enum Result {
    Result_None = 0,
    Result_StartGame = 1,
    Result_Story = 3,
    Result_HowTo = 4,
    Result_Options = 5,
    Result_Quit = 6,
    Result_Scores = 7,
    Result_Graphics = 50,
    Result_Audio = 51,
    Result_Controls = 52,
    Result_MainPage = 53,  // under the play screen, which has no main page: closes the page
    Result_LeavePlay = 54,
    Result_Gameplay = 55,
    Result_ButtonConfig = 56,
    Result_ClosePage = 57,
    Result_AskQuit = 58,  // the page that asks before the game closes
    Result_Online = 59,   // the online page (also Back from its join page)
    Result_OnlineHost = 60,
    Result_OnlineJoinPage = 61,
    Result_OnlineJoin = 62,  // join with the join page's "edittxttarget"
    // Back buttons of the options' own pages, of player 1's keys and of the login page: they
    // lead where Options, Controls and Scores do.
    Result_GraphicsBack = 505,
    Result_AudioBack = 511,
    Result_ControlsBack = 522,
    Result_ControlsP1Back = 5201,
    Result_LoginBack = 10103,
    Result_ControlsP1 = 520,
    Result_ControlsP2 = 521,
    Result_Leaderboard0 = 1000,  // .. 1007: the leaderboard page on table r - 1000
    Result_Achievements = 1008,
    Result_Nothing = 1009,
    Result_CaptureP1 = 6100,  // .. 6107: re-bind trigger r - 6100
    Result_CaptureP2 = 6200,  // .. 6207: re-bind trigger r - 6192
    Result_LoginOrLogout = 9876,
    Result_ApplyAudio = 9998,
    Result_StoreAndApply = 9999,
    Result_Register = 10102,
};

}  // namespace MenuActions
