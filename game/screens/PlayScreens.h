// The screens that run the shooter core besides the game itself: the attract demo and the story.
#pragma once

#include "game/screens/CoreGameState.h"

class ScoreBoard;

// The attract demo: the core replays its recorded game. Any press, confirm or back returns to the
// menu; when the recorded game leaves play the how-to screen follows (it then shows one page on
// its own).
class Demo : public CoreGameState {
public:
    // `board` (may be null) selects the score table the demo's score page shows.
    explicit Demo(ScoreBoard* board);
    bool Enter() override;
    void OnTick() override;
    void OnModeChange() override;
    // The game's name and "DEMO" go in the middle of the band left of the picture, whose width
    // the window's shape decides (layout variables "bandl" and "bandmid").
    void OnView(const float view[4]) override;

private:
    ScoreBoard* m_board;
    float m_band = -1.0f, m_bandMid = -1.0f;
};

// The story pages of the ending. Confirm, back or a new press skips a page; when the pages are over
// the screen returns to the menu.
class Story : public CoreGameState {
public:
    Story();
    bool Enter() override;
};
