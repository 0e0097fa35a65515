// The pages of the title menu and of the play screen: sub-states with one layout each, drawn
// over their owner. The layouts hold everything shown and every widget; the program copies the
// settings into the page's variables when it opens, copies them back when the page asks, and acts
// on the result code that a widget writes into the page's variable "pushed" (MenuActions.h).
#pragma once

#include <stdint.h>

#include "engine/core/StringDyn.h"
#include "engine/manager/SubState.h"
#include "game/screens/MenuCodes.h"

#include <string>

class Leaderboard_Table;

// A page with no behaviour of its own beyond its layout.
class MenuPage : public SubState {
public:
    MenuPage(int id, const char* layout) : SubState(id, layout) {}
};

class SubState_Menu_Main : public MenuPage {
public:
    SubState_Menu_Main() : MenuPage(Page_Main, "layout_menu_main.xml") {}
};
class SubState_Menu_Gameplay : public MenuPage {
public:
    SubState_Menu_Gameplay() : MenuPage(Page_Gameplay, "layout_menu_gameplay.xml") {}
};
// Online play: Host and Join. "onlinenote" says how the partner finds this game: through the
// lobby named by the setting online_lobby, or by this computer's address when none is set.
class SubState_Menu_Online : public MenuPage {
public:
    SubState_Menu_Online() : MenuPage(Page_Online, "layout_menu_online.xml") {}
    bool Enter() override;
};
// Joining: one field for a room code or an address ("edittxttarget"), kept between visits;
// "joinnote" says what it takes, "joinmsg" why Join was refused.
class SubState_Menu_OnlineJoin : public MenuPage {
public:
    SubState_Menu_OnlineJoin() : MenuPage(Page_OnlineJoin, "layout_menu_online_join.xml") {}
    bool Enter() override;
    void Leave() override;

private:
    StringDyn m_typed;
};
class SubState_Menu_Scores : public MenuPage {
public:
    SubState_Menu_Scores() : MenuPage(Page_Scores, "layout_menu_scores.xml") {}
};
// Asks before the game closes: No (the focus starts there, Escape answers it) goes back to the
// main page, Yes quits.
class SubState_Menu_Quit : public MenuPage {
public:
    SubState_Menu_Quit() : MenuPage(Page_Quit, "layout_menu_quit.xml") {}
};
class SubState_Menu_Options : public MenuPage {
public:
    SubState_Menu_Options() : MenuPage(Page_Options, "layout_menu_options.xml") {}
};
class SubState_Menu_OptionsInGame : public MenuPage {
public:
    SubState_Menu_OptionsInGame() : MenuPage(Page_Options, "layout_menu_options_ingame.xml") {}
};
// The graphics page explains the row that has the focus: its layout's "help_<key>" for the row
// "r_<key>" is shown in "helptext".
class SubState_Menu_Graphics : public MenuPage {
public:
    SubState_Menu_Graphics() : MenuPage(Page_Graphics, "layout_menu_graphics.xml") {}
    void Update() override;
};
class SubState_Menu_Audio : public MenuPage {
public:
    SubState_Menu_Audio() : MenuPage(Page_Audio, "layout_menu_audio.xml") {}
};
class SubState_Menu_AudioInGame : public MenuPage {
public:
    SubState_Menu_AudioInGame() : MenuPage(Page_Audio, "layout_menu_audio_ingame.xml") {}
};
class SubState_Menu_Controls : public MenuPage {
public:
    SubState_Menu_Controls() : MenuPage(Page_Controls, "layout_menu_controls.xml") {}
};

// The key bindings of one player: the display name of each trigger's binding is shown in the
// variable "edittxt" + the trigger's label.
class SubState_Menu_Controls_P1 : public MenuPage {
public:
    SubState_Menu_Controls_P1() : MenuPage(Page_ControlsP1, "layout_menu_controls_p1.xml") {}
    void ShowBindingNames() override;
};
class SubState_Menu_Controls_P2 : public MenuPage {
public:
    SubState_Menu_Controls_P2() : MenuPage(Page_ControlsP2, "layout_menu_controls_p2.xml") {}
    void ShowBindingNames() override;
};

// The achievements: one row per achievement ("desc%u"), dimmed while locked ("fade%u"), and the
// count unlocked in "headertext".
class SubState_Menu_Achievements : public MenuPage {
public:
    SubState_Menu_Achievements() : MenuPage(Page_Achievements, "layout_achievements.xml") {}
    bool Enter() override;
    void Update() override;
};

// One score table, twelve rows; the online list when online scores are on.
class SubState_Menu_Leaderboard : public MenuPage {
public:
    SubState_Menu_Leaderboard() : MenuPage(Page_Leaderboard, "layout_leaderboard.xml") {}
    bool Enter() override;
    void Update() override;
    void Leave() override;
    // Rewrites the rows from the selected table (also called when a table arrives online).
    void Refresh(Leaderboard_Table* ready);
    // The row text of one rank: rank in three columns, the name in eleven, eight score digits.
    static void FormatRow(StringDyn& out, unsigned rank, const char* name, uint32_t score);
    // The same row for the page's three columns ("rank%u", "name%u", "score%u"): "7.", the name
    // cut to eleven characters, and the score's eight digits.
    static void FormatColumns(unsigned rank, const char* name, uint32_t score, StringDyn& rankText, StringDyn& nameText,
                              StringDyn& scoreText);

    // Replays behind the entries (MenuReplays.cpp). A row whose entry was made by a kept game
    // ends in ReplayMark; choosing it (result WatchRow0 + rank) shows that game on the play
    // screen, which comes back to this page afterwards. A row without one says so in
    // "replaynote".
    enum { WatchRow0 = 1100 };
    static const char* const ReplayMark;
    // The kept replay behind the entry at `rank` of the shown table ("" when none).
    std::string ReplayFor(unsigned rank);
    // The row at `rank` was chosen (the menu's result handling calls it).
    void WatchRow(unsigned rank);

    // What the page says about the online table ("onlinenote"): nothing with local scores
    // chosen, else why the local table is shown instead, or how the online one is coming.
    enum OnlineNote {
        Online_Off,
        Online_NoServer,
        Online_NotRegistered,
        Online_Fetching,
        Online_NoConnection,
        Online_Empty,
        Online_Shown,
        Online_Count
    };
    int OnlineState(Leaderboard_Table* table) const;

private:
    void MarkReplays();
    bool OnlineWanted() const;
    void OnAnswer(int code, const StringDyn& message);
    int m_shownState = Online_Off;
    StringDyn m_refusal;  // the service's last refusal while the page is open
};

// Registering with the online score service: the service's answer is shown, and a successful
// answer closes the page two seconds later.
class SubState_Login : public MenuPage {
public:
    SubState_Login() : MenuPage(Page_Login, "layout_login.xml"), m_closeTimer(0.0f) {}
    bool Enter() override;
    void Update() override;
    void Leave() override;
    void OnAnswer(int code, const StringDyn& message);
    // A request of the page got no answer: the service cannot be reached.
    void OnNoAnswer(int kind);
    float CloseTimer() const { return m_closeTimer; }

private:
    float m_closeTimer;
};

// Placing the on-screen buttons (play screen only): the play layout shows its buttons for
// dragging while "config" is 1, and the dragged positions are stored when the page closes. The
// page's "touch_buttons" row (whether they show in play without a touch screen) is stored as it
// changes.
class SubState_Menu_ButtonConfig : public MenuPage {
public:
    SubState_Menu_ButtonConfig() : MenuPage(Page_ButtonConfig, "layout_menu_buttonconfig.xml") {}
    bool Enter() override;
    void Update() override;
    void Leave() override;

protected:
    SubState_Menu_ButtonConfig(int id, const char* layout) : MenuPage(id, layout) {}

private:
    void ShowTouchChoice();
};
class SubState_Menu_ButtonConfig2 : public SubState_Menu_ButtonConfig {
public:
    SubState_Menu_ButtonConfig2() : SubState_Menu_ButtonConfig(Page_ButtonConfig2, "layout_menu_buttonconfig2.xml") {}
};

// Name entry after a ranked score (play screen only). The play screen remembers the table and
// the score; leaving the page inserts the entry under the typed name and rebuilds the board.
class SubState_EnterName : public MenuPage {
public:
    SubState_EnterName() : MenuPage(Page_EnterName, "layout_enter_name.xml"), m_table(nullptr), m_score(0), m_date(0) {}
    void Remember(Leaderboard_Table* table, uint32_t score, uint32_t date);
    bool Enter() override;
    // Return that ends typing also enters the name (the page's result 57).
    void Update() override;
    void Leave() override;
    // The typed name made fit for a score row: printable ASCII only, surrounding blanks dropped,
    // at most eleven characters, and a default tag instead of an empty name.
    static void CleanName(const StringDyn& typed, StringDyn& out);
    static const char* DefaultName() { return "PILOT"; }
    // Called after the entry is inserted (the play screen rebuilds its score board there).
    void (*onInserted)(void* context) = nullptr;
    void* onInsertedContext = nullptr;

private:
    Leaderboard_Table* m_table;
    uint32_t m_score;
    uint32_t m_date;
    const void* m_edited = nullptr;  // the field being typed into at the last update
    bool m_started = false;          // the name field was given the keys
};
