// Menu: the title screen (top-level state 2). Made once at start-up, it is also where the game's
// registrations happen: the menu's settings keys, the sixteen input triggers, its pages,
// the achievements and the score tables. Over its title picture it opens the pages; idle time
// starts the attract demo, and the page that was open comes back when the demo ends.
#pragma once

#include "engine/manager/GameState.h"

class Menu : public GameState {
public:
    enum { Id = 2 };  // StateId_Menu
    // Seconds without input before the attract demo starts: on the main page, on any other page.
    static constexpr float kIdleMain = 10.0f;
    static constexpr float kIdlePage = 30.0f;

    Menu();

    bool Enter() override;
    void Leave() override;
    void Update() override;
    void OnSubStateEntered(GameState* page) override;

    float IdleTimer() const { return m_idle; }
    int Tune() const { return m_tune; }
    bool StartMusicPending() const { return m_startMusicPending; }
    int RestorePage() const { return m_restorePage; }

private:
    void ResetIdleTimer();
    void PlayTune();
    // The title tune kept in the settings (0 when the stored text is not one of the tunes).
    // The page's "tune" and its label "cb_text_tune" from the tune playing.
    void ShowTune(GameState* page);
    bool AnyTextEditing(GameState* state) const;

    float m_idle;
    int m_tune;
    bool m_startMusicPending;
    int m_restorePage;
    bool m_active;
};
