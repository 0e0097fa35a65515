// What the title menu and the play screen do for their pages: copying settings into a page's
// variables and back, applying the audio and display settings, showing key-binding names, and
// acting on the result code a page's widget wrote into its variable "pushed".
#pragma once

#include <string>

#include "game/screens/MenuCodes.h"

class DirectInput;
class GameState;
class Layout;

namespace MenuActions {

// Acts on the current page's result; returns it (0 when no page is current or none waits).
int HandlePageResult(GameState* owner);
// Copies the menu's settings into the page's main layout (only the variables it has).
void BindSettingsWidgets(GameState* page);
// A page of `owner` has opened: its settings are bound, and the focus is kept track of. Going on
// from a page to another remembers the control that led there; coming back to a page on that way
// (its Back button, Escape) puts the focus on that control again. A page opened with none before
// it starts the way afresh.
void PageEntered(GameState* owner, GameState* page);
// Copies the current page's widget values back into the settings, each checked against the
// values its key may take.
void StoreSettingsWidgets(GameState* owner);
// Stores the graphics page's scaling choice (a choice number as text) as the setting's word; a
// text that is no choice number stores the default.
void StoreScalingChoice(const char* text);
// Volumes, full screen and vertical sync from the settings; "fullscreen" is written back from
// what the display really did.
void ApplyAudioAndDisplay();
// Full screen on or off (the window's Alt+Enter, on any screen): the setting follows, and a page
// showing it shows the new choice.
void ToggleFullscreen();
// "edittxt" + label := the binding name, for the triggers first .. first + 7 that exist. A binding
// to a pad that is plugged in shows the pad's name for it ("Pad 1 A").
void ShowTriggerNames(Layout* layout, int first);
// Sets a layout variable to a text shown as it is. Texts given to SetVariable are assignments, so
// a name that starts with an operator character (the "-" key, a player called "-X-" or "$ACE")
// would act on the variable instead of showing.
void SetPlainText(Layout* layout, const char* name, const char* text);

// The lobby online games use (the setting online_lobby without surrounding blanks; empty: none).
std::string OnlineLobby();
// What the join page's field asks for a game with `target` typed (blanks around it dropped):
// empty when it can be tried (the online screen reports what goes wrong from there on), else the
// reason for the player. A room code needs a lobby.
std::string JoinRefusal(const std::string& target, const std::string& lobby);
// The devices whose pads name the bindings (owned by the host; null when there are none).
void SetPadDevices(const DirectInput* devices);

// The score table the leaderboard page shows (set by the results 1000-1007).
int SelectedTable();
void SelectTable(int index);

}  // namespace MenuActions
