// The layouts every top-level screen of the game shows: the shared enter and exit transitions
// around its own main layout.
#pragma once

class GameState;

// Loads "layout_enter.xml" (slot 1), `main` (slot 0) and "layout_exit.xml" (slot 2). A transition
// whose file is missing or unreadable would be an empty layout that never says it has finished
// (and a switch would wait for it for ever), so its slot is left empty instead: the screen still
// comes and goes, only without its fade.
void LoadScreenLayouts(GameState* screen, const char* main);

class Input;

// A press (pointer slot 0 held), or confirm or back newly pressed: what skips a screen.
bool ScreenSkipInput(Input* input);
