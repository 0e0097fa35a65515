#include "game/screens/PlayScreens.h"

#include "engine/layout/Layout.h"

#include "game/runtime/Manager.h"
#include "game/screens/ScoreBoard.h"
#include "game/screens/ScreenLayouts.h"
#include "game/screens/StateIds.h"
#include "game/session/CoreSession.h"

Demo::Demo(ScoreBoard* board) : CoreGameState(StateId_Demo), m_board(board) {
    AddFlags(Flag_FullWindowIfFit | Flag_FullWindow | Flag_KeepMusicAndResources);
    m_leaveUnlessMode = kv::CoreView::modePlay;
    m_leaveOnInput = true;
}

bool Demo::Enter() {
    CoreGameState::Enter();
    if (Runtime()) Runtime()->startDemo();
    if (m_board && m_settings) m_board->SelectTable(*m_settings);
    LoadScreenLayouts(this, "layout_demo.xml");
    // The layout is new (its band variables hold the file's values): the next view writes them
    // again, even when the window kept its shape since the last demo.
    m_band = m_bandMid = -1.0f;
    return true;
}

// The demo is never skipped page by page: a press leaves it altogether.
void Demo::OnTick() {
    if (Runtime()) Runtime()->session().cancelLeave();
}

void Demo::OnModeChange() {
    m_leaveTarget = StateId_HowTo;
}

void Demo::OnView(const float view[4]) {
    Layout* main = GetLayout(Slot_Main);
    const float band = PlayArea()[0] - view[0], mid = (PlayArea()[0] + view[0]) * 0.5f;
    if (!main || (band == m_band && mid == m_bandMid)) return;
    m_band = band;
    m_bandMid = mid;
    main->SetVariableFloat("bandl", band);
    main->SetVariableFloat("bandmid", mid);
}

Story::Story() : CoreGameState(StateId_Story) {
    AddFlags(Flag_FullWindowIfFit | Flag_FullWindow | Flag_KeepMusicAndResources);
    m_leaveUnlessMode = kv::CoreView::modeStory;
    m_forceWide = true;
}

bool Story::Enter() {
    CoreGameState::Enter();
    if (Runtime()) Runtime()->startEnding();
    LoadScreenLayouts(this, "layout_story.xml");
    return true;
}
