// The play screen's own parts over two things the core draws or the layout holds: the table of
// best pilots after a game, and the on-screen buttons.
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "game/screens/InGame.h"
#include "game/screens/InGamePages.h"
#include "game/screens/MenuSettings.h"

namespace {

// Where the core draws rank r of its high-score page: the line's top row in the 256-row picture
// (page line y + 240 on the plane, whose visible part starts at row 256) and the glyphs' height.
constexpr float kFirstRankRow = 98.0f + 240.0f - 256.0f;
constexpr float kRankPitch = 11.0f;
constexpr float kGlyphRows = 9.0f;
// The marker of the pilot's own row sits in the picture's margin, left of the table's text.
constexpr float kMarkerColumn = 30.0f;

}  // namespace

// The table stays until the player leaves it (the core's own rule: fire, a click, or the end of
// its long showing). Return, Enter and the pad's A (the confirm code) leave it as well. The layout
// shows how to go on, whose table it is (one pilot, or two with their team's score), and marks the
// row this game's score took.
void InGame::ShowScoreTable(int nav) {
    Layout* main = GetLayout(Slot_Main);
    const bool shown = kv::world.gameOverPage && !m_tape.Watching();
    if (main) {
        main->SetVariableInt("scoretable", shown ? 1 : 0);
        main->SetVariableInt("tableplayers", m_twoPlayers ? 2 : 1);
        main->SetVariableInt("ownrank", shown ? m_ownRank : 0);
        if (m_ownRank > 0) {
            const float rowScale = (m_playArea[3] - m_playArea[1]) / float(kv::frameHeight);
            const float columnScale = (m_playArea[2] - m_playArea[0]) / float(kv::frameMaxWidth);
            const float row = kFirstRankRow + kRankPitch * float(m_ownRank - 1) + kGlyphRows * 0.5f;
            main->SetVariableFloat("ownrowy", m_playArea[1] + row * rowScale);
            main->SetVariableFloat("ownrowx", m_playArea[0] + kMarkerColumn * columnScale);
        }
    }
    if (shown && !PageOpen() && nav == GameManager::Nav_Confirm) {
        if (m_input) m_input->ConsumeNavigation();
        SetLeaveRequest(true);
    }
}

// 0 hides a group of buttons, 1 shows it for play, 2 shows it for dragging (the placement page).
void InGame::ShowTouchButtons() {
    Layout* main = GetLayout(Slot_Main);
    if (!main) return;
    const uint32_t changes = m_settings ? m_settings->ChangeCount() : 0;
    if (m_touchShown < 0 || changes != m_touchChanges) {
        m_touchChanges = changes;
        m_touchAsked = m_settings && m_settings->Get(MenuSettings::kTouchButtonsKey).ToInt() == 1;
    }
    const bool placing = main->GetVariable("config").ToInt() != 0;
    const bool touch = m_input && m_input->TouchScreen();
    const bool inPlay = (touch || m_touchAsked) && !m_tape.Watching();
    const int state = placing ? 2 : inPlay ? 1 : 0;
    // One player: the right-hand pair; two players: a pair on each side.
    const int shown = state * 2 + (m_twoPlayers ? 1 : 0);
    if (shown == m_touchShown) return;
    m_touchShown = shown;
    main->SetVariableInt("btnpause", state);
    main->SetVariableInt("btnsolo", m_twoPlayers ? 0 : state);
    main->SetVariableInt("btnteam", m_twoPlayers ? state : 0);
}
