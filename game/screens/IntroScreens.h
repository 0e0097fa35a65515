// The screens around the game that do not run the shooter core: the intro, the start-up pass to
// the menu, the how-to pages and the short scene before a game.
#pragma once

#include "engine/manager/GameState.h"
#include "engine/manager/SubState.h"

// Applies the player's sound and display settings: both volumes, full screen and vertical sync;
// "fullscreen" is then written back as the window really is. Shared with the title menu.
void ApplyAudioAndDisplaySettings(GameState* screen);

// The opening animation; it goes on to the menu when it has played or on a press, confirm or back.
class Intro : public GameState {
public:
    Intro();
    bool Enter() override;
    void Update() override;
};

// A pass-through at start-up: its first update goes on to the menu.
class PolyDetector : public GameState {
public:
    PolyDetector();
    bool Enter() override;
    void Leave() override;
    void Update() override;
};

// How to play: the controls, the pick-ups and the enemies, one page each, a click or confirm to
// go on. Entered from the attract demo it shows the pick-ups page alone for 7.3 s.
class HowTo : public GameState {
public:
    enum { Page0 = 22, Page1 = 23, Page2 = 24 };
    HowTo();
    bool Enter() override;
    void Leave() override;
    void Update() override;

    bool Automatic() const { return m_automatic; }
    int PageCounter() const { return m_page; }
    float Timer() const { return m_timer; }

private:
    int m_page;
    bool m_automatic;
    float m_timer;
};

class SubState_HowTo_Page0 : public SubState {
public:
    SubState_HowTo_Page0();
};
class SubState_HowTo_Page1 : public SubState {
public:
    SubState_HowTo_Page1();
};
class SubState_HowTo_Page2 : public SubState {
public:
    SubState_HowTo_Page2();
};

// The short scene before a game (one for one player, one for two), then play.
class PseudoMovie : public GameState {
public:
    PseudoMovie();
    bool Enter() override;
    void Leave() override;
    void Update() override;
};
