// The replay viewer of the command line (korvane --replay FILE): the play screen shows the kept
// game in the window as it was played, fed by the replay instead of the devices. Tab (or a
// gamepad's right shoulder) held runs it four times as fast, P (or Start, or the pause key)
// pauses, Escape (or Back) ends the program; at its end the window keeps the last picture.
#pragma once

class InGame;
class MainWindow;
namespace replay {
struct Replay;
}

// Registers the play screen, set to watch `watched`, as the window's only screen, and points
// the screen's watch keys at the window's devices. Returns the screen (owned by the manager).
InGame* RegisterReplayViewer(MainWindow& window, const replay::Replay& watched);
// Forgets the window's devices (call before the window goes).
void UnregisterReplayViewer();
// The keys of the replay view held on these devices (InGame::WatchKey bits).
unsigned ReadWatchKeys(void* directInput);
