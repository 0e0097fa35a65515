// The game's 36 achievements: their texts, the test that decides when each is reached from the
// counters the shooter core keeps (kv::achievements), the share of the enemy empire destroyed,
// and the popup that announces a new achievement inside the core's picture.
//
// One process-wide handler. The title menu attaches it to the achievement keeper once; the play
// screen calls Init when it is entered, ResetGame when a new game starts, and Evaluate every
// second core step of a one-player game, before the keeper checks and announces. The core steps
// the popup in every play step through its achievement hook (installed by Init). Two-player
// games and the attract demo show no popup.
#pragma once

#include "engine/core/StringDyn.h"

class AchievementKeeper;

// One row of the achievement list.
struct AchievementInfo {
    int index;
    int numericId;        // not used by the game; kept for the store's own records
    const char* key;      // not used by the game
    const char* text;     // the text shown, lines separated by '\n'
    const char* storeId;  // the online score service's name for it
};

class AchievementHandler {
public:
    enum {
        Count = 36,
        HeadingIndex = 36,  // the popup's heading instead of an achievement's text
        JingleSound = 28,   // the core's sound number of the "jinglea" jingle
        PopupEnd = 460,     // the popup step at which the popup is over
        TextStart = 180,    // the popup step at which the heading gives way to the text
        CentreX = 402       // the plane column the popup lines are centred on
    };

    // The process-wide handler.
    static AchievementHandler& Get();

    // Row n of the list (0..35), or null.
    static const AchievementInfo* Info(int index);
    static const char* HeadingText();

    // Makes the 36 achievements in the keeper and binds the test and the announcement to this
    // handler. The popup is idle afterwards.
    void Attach(AchievementKeeper* keeper);
    // The play screen is entered: the popup is idle, the core's popup hook points here, and the
    // game's counters start afresh (ResetGame).
    void Init();
    // A new game: every counter zero, except that the surface counts as already exploded (the
    // stealth run can only be flown in a lap the core starts afresh).
    void ResetGame();
    // Adds to the empire percentage for the scroll lines passed and notes a raised weapon.
    void Evaluate();
    // Whether achievement `index` is reached now. Reaching the finale's achievement sets the
    // empire percentage to 100.
    bool IsReached(int index);
    // Whether the popup is being drawn into the core's pictures.
    bool PopupShowing() const { return m_counter != 0; }
    // Starts the popup for achievement `index`; false (try again later) while a popup runs.
    bool Announce(int index);
    // One play step of the popup: moves it, plays the jingle at its two starts and draws it into
    // the core's current picture.
    void StepPopup();

    // ---- What the popup shows (for the play screen's tests) ----
    unsigned PopupCounter() const { return m_counter; }
    int PopupIndex() const { return m_index; }
    int PopupY() const { return m_y; }
    const StringDyn& PopupLine(int i) const { return m_lines[i < 0 ? 0 : i > 2 ? 2 : i]; }
    int PopupX(int i) const { return m_x[i < 0 ? 0 : i > 2 ? 2 : i]; }
    bool UnderworldThreeDone() const { return m_underworld3Done; }

    // The width of one popup line in plane pixels (the font's own advances).
    static int MeasureLine(const char* text);

private:
    AchievementHandler();
    AchievementHandler(const AchievementHandler&) = delete;
    AchievementHandler& operator=(const AchievementHandler&) = delete;

    void SetPopupText(int index);
    void DrawPopup() const;
    void PlayJingle() const;

    int m_index;
    unsigned m_counter;
    int m_y;
    StringDyn m_lines[3];
    int m_x[3];
    bool m_underworld3Done;
    AchievementKeeper* m_keeper;
    // The scroll line (and its world) at which the percentage last grew: a held scroll is not
    // counted twice. -1 when nothing has been counted in this game.
    int m_countedWorld;
    int m_countedLine;
    // Underworld 3's own record, taken at every evaluation there: the core clears the world's
    // weapon and Nova flags when it leaves the world, before the evaluation that sees it done.
    bool m_underworld3Weapon;
    bool m_underworld3Nova;
};
