/*
 * Loads a screen's shared enter and exit transitions around its main layout, keeping only the
 * transitions that have an animation, and decides whether the player's input should skip a screen.
 */
#include "game/screens/ScreenLayouts.h"

#include "engine/layout/Layout.h"
#include "engine/input/Input.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/GameState.h"

#include <initializer_list>

void LoadScreenLayouts(GameState* screen, const char* main) {
    screen->LoadLayouts("layout_enter.xml", main, "layout_exit.xml", nullptr, nullptr);
    for (int slot : {(int)GameState::Slot_Enter, (int)GameState::Slot_Exit}) {
        Layout* layout = screen->GetLayout(slot);
        // Only the two transition slots are checked; the main layout in slot 0 is kept even
        // without an animation.
        if (layout && !layout->HasAnimation()) screen->SetLayout(slot, nullptr);
    }
}

bool ScreenSkipInput(Input* input) {
    if (!input) return false;
    const int code = input->NavigationPressed();
    return input->IsPointerHeld(input->Slot(0)) || code == GameManager::Nav_Confirm || code == GameManager::Nav_Back;
}
