#include "game/screens/ScreenLayouts.h"

#include "engine/layout/Layout.h"
#include "engine/manager/GameState.h"

#include <initializer_list>

void LoadScreenLayouts(GameState* screen, const char* main) {
    screen->LoadLayouts("layout_enter.xml", main, "layout_exit.xml", nullptr, nullptr);
    for (int slot : {(int)GameState::Slot_Enter, (int)GameState::Slot_Exit}) {
        Layout* layout = screen->GetLayout(slot);
        if (layout && !layout->HasAnimation()) screen->SetLayout(slot, nullptr);
    }
}
