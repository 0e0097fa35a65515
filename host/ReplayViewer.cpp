/*
 * Sets the play screen up as a replay watcher and links it to the window's input devices.
 * RegisterReplayViewer registers one InGame screen with the manager and installs two static hooks
 * on InGame: a key reader, which is ReadWatchKeys with the window's devices as its context, and an
 * end handler that shuts the manager down. UnregisterReplayViewer clears both hooks, so it must
 * run before the devices go with the window.
 */
#include "host/ReplayViewer.h"

#include "engine/input/DirectInput.h"
#include "engine/input/KeyNames.h"
#include "engine/manager/GameManager.h"
#include "game/replay/Replay.h"
#include "game/screens/InGame.h"
#include "game/screens/MenuSettings.h"
#include "game/screens/StateIds.h"
#include "host/MainWindow.h"

// Keyboard and gamepad bits are ORed together, so Tab and the right shoulder both give
// WatchKey_Fast. JumpBack and JumpAhead come only from the keyboard, and a null device set reads
// as no keys held.
unsigned ReadWatchKeys(void* directInput) {
    if (!directInput) return 0;
    const DirectInput& d = *static_cast<const DirectInput*>(directInput);
    unsigned keys = 0;
    if (d.IsKeyDown(Scan_Tab)) keys |= InGame::WatchKey_Fast;
    if (d.IsKeyDown(Scan_P)) keys |= InGame::WatchKey_Pause;
    if (d.IsKeyDown(Scan_Left)) keys |= InGame::WatchKey_Back;
    if (d.IsKeyDown(Scan_PageUp)) keys |= InGame::WatchKey_JumpBack;
    if (d.IsKeyDown(Scan_PageDown)) keys |= InGame::WatchKey_JumpAhead;
    // Only the first gamepad is read; HeldButtons is a mask with one bit per Pad_ button number.
    if (const DirectInputDevice_Joystick* pad = d.GamePad(0)) {
        typedef DirectInputDevice_Joystick Pad;
        const unsigned held = pad->HeldButtons();
        if (held & (1u << Pad::Pad_RightShoulder)) keys |= InGame::WatchKey_Fast;
        if (held & (1u << Pad::Pad_Start)) keys |= InGame::WatchKey_Pause;
        if (held & (1u << Pad::Pad_LeftShoulder)) keys |= InGame::WatchKey_Back;
    }
    return keys;
}

InGame* RegisterReplayViewer(MainWindow& window, const replay::Replay& watched) {
    GameManager* manager = GameManager::Instance();
    // The play screen reads the player's drawing choices, which the title menu registers in a
    // normal start.
    if (Settings* settings = manager->GetSettings()) MenuSettings::RegisterAll(*settings);
    InGame* screen = new InGame(nullptr, nullptr);
    // Nothing watched is kept again.
    screen->SetReplayFolder("");
    // The replay and StateId_Menu are handed to InGame before the screen is registered with the
    // manager.
    InGame::WatchNext(watched, StateId_Menu);
    manager->RegisterState(screen);
    // The devices travel as an untyped context that ReadWatchKeys casts back; InGame keeps the
    // pointer until UnregisterReplayViewer clears it.
    InGame::SetWatchKeyReader(&ReadWatchKeys, window.Devices());
    // Ending the watch stops the manager, and the window's idle pass then closes the window, which
    // ends Run.
    InGame::SetWatchEndHandler([](void*) { GameManager::Instance()->Shutdown(); }, nullptr);
    return screen;
}

// Both hooks are cleared so that no later pass reads devices that have gone with the window.
void UnregisterReplayViewer() {
    InGame::SetWatchKeyReader(nullptr, nullptr);
    InGame::SetWatchEndHandler(nullptr, nullptr);
}
