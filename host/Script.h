// Script: drives the real program from a small text file, for recording a tour of the screens or
// a bug, and for the end-to-end tests. One command a line, '#' starts a comment; times are
// counted in frames of the game loop, and while a script runs the game's clock advances exactly
// 1/60 s per frame, so a script replays the same on any machine however fast it runs.
//
//   wait N                 let N frames pass
//   wait-state ID [N]      wait until top-level state ID is current (fail after N frames, 600)
//   key NAME               press and release a key (SDL key names: Return, Escape, Left Ctrl, Z)
//   keydown NAME, keyup NAME
//   click X Y              press and release the left button at window pixels
//   press X Y, move X Y, release X Y
//   text STRING            typed characters
//   nav CODE               a navigation code: 1 pause, 2 back, 3 confirm, 4-7 up, down, left, right
//   shot FILE.png          the window's picture
//   expect-state ID        fail unless top-level state ID is current
//   wait-page ID [N]       wait until page ID is open in the current top-level state (fail after
//                          N frames, 600), such as the play screen's name entry (21)
//   quit                   close the window as its close button does
//   count-frames           start counting the frames presented (a pass that changed nothing on
//                          the screen presents none)
//   expect-frames MIN MAX  fail unless the frames presented since count-frames are MIN to MAX
//   mark NAME              write "mark NAME passes=P presented=F cpu=S" to standard output: the
//                          script's frames so far, the frames presented and the process's CPU
//                          seconds (all threads), for benchmarks
//   pad BUTTON [N]         press a button of a virtual game pad and let go after N frames
//                          (default 1): a, b, x, y, back, start, up, down, left, right (the
//                          d-pad). The pad is plugged in at the first pad command, which waits
//                          until the game has seen it (fail after 600 frames).
//   autopilot N [P]        for N frames the autopilot flies player P (1 or 2; default every
//                          player of the game): it presses and releases the keys bound to the
//                          player's triggers, so the play screen sees ordinary key input. It flies
//                          only while the play screen runs the core (not paused, no page open);
//                          the other frames pass with its keys released.
//
// Online play (two programs, each with its own script; times in seconds of real time, since
// the other program runs at its own pace):
//   online-lobby HOST:PORT the next online game finds its partner through this lobby
//   online-stop N          the online game (the one in play, and the next) stops running steps
//                          at agreed step N (0: it plays on)
//   online-host [PORT]     start an online game as its host (player 1); with a lobby, ask for a
//                          room, else listen on PORT (default 24650; 0: one the system picks)
//   online-join TARGET     start an online game as the guest (player 2): HOST[:PORT], or with a
//                          lobby the room code
//   wait-online PHASE [S]  wait until the online game is in PHASE (lobby, connecting, playing,
//                          failed); fail at once when it failed otherwise, or after S s (30)
//   room-code FILE [S]     wait for the lobby's room code (S s, 30) and write it into FILE
//   expect-ships N [S]     fail unless the online game's latest step has N ships in play; with
//                          S, wait up to S s for that
//   online-result FILE [S] wait until the game reached its stop step on agreed input (S s, 60)
//                          and write its final line (step, scores, lives, state hash) into FILE
//   wait-paused WHO 0|1 [S] wait until the pause held by WHO (here: this player, there: the
//                          other) is off (0) or on (1); fail after S s (30)
//   online-keep FILE       keep the online game, stopped at its stop step, as a replay in FILE
//                          (the game then ends and the title comes back)
//
// The input goes through SDL's event queue beside the real devices. A failed command ends the
// program with exit code 3 and a line on standard error naming the script line.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/manager/FrameClock.h"

class MainWindow;
namespace runner {
class Autopilot;
}

// A clock that moves only when told: one frame is exactly 1/60 s, and sleeping takes no time.
class ScriptClock : public TimeSource {
public:
    double Seconds() override { return static_cast<double>(m_frames) / 60.0; }
    void Sleep(int) override {}
    void Advance() { m_frames++; }
    long Frames() const { return m_frames; }

private:
    long m_frames = 0;
};

class Script {
public:
    enum { ExitFailed = 3, ExitUnreadable = 2 };

    enum Op {
        Wait,
        WaitState,
        Key,
        KeyDown,
        KeyUp,
        Click,
        Press,
        Move,
        Release,
        Text,
        Nav,
        Shot,
        ExpectState,
        Quit,
        Pilot,
        WaitPage,
        CountFrames,
        ExpectFrames,
        Mark,
        Pad,
        OnlineLobby,
        OnlineStop,
        OnlineHost,
        OnlineJoin,
        WaitOnline,
        RoomCode,
        ExpectShips,
        OnlineResult,
        OnlineKeep,
        WaitPaused
    };

    struct Command {
        int line;
        Op op;
        int a, b;          // frames, state, scancode, coordinates or navigation code
        std::string text;  // typed text or picture path
    };

    // Reads and checks the whole script. False with a message naming the line when the file
    // cannot be read or a line is not a command.
    bool Load(const char* path, std::string& error);
    bool Parse(const std::string& text, std::string& error);
    const std::vector<Command>& Commands() const { return m_commands; }

    // Runs the shown window under the script until the window closes. Returns the exit code: 0,
    // or ExitFailed after writing the failing line to standard error. When the script ends
    // without quit, the window is closed as quit would.
    int Run(MainWindow& window);

    Script();
    ~Script();

    // Frames run so far.
    long Frames() const { return m_clock.Frames(); }

private:
    enum Status { Continue, Blocked, Failed };

    Status Execute(MainWindow& window);
    // The online commands (ScriptOnline.cpp).
    static bool ParseOnline(Command& c, const std::vector<std::string>& words, std::string& why);
    Status ExecuteOnline(const Command& c);
    bool TakeFocus(MainWindow& window);
    bool SavePicture(const std::string& path, std::string& error);
    void Fail(const Command& c, const std::string& why);
    // Plugs in the virtual pad at the first pad command; false (with the failure set) when SDL
    // cannot make one.
    bool PlugPad(const Command& c);
    // Unplugs it when the run ends (while SDL still runs).
    void UnplugPad();
    // One frame of an autopilot command; false (with the failure set) when a key cannot be pressed.
    bool FlyFrame(const Command& c);
    // Presses and releases the keys bound to player p's triggers so that `bits` (the autopilot's
    // up 1, right 2, down 4, left 8, fire 16, Nova 32) are held.
    bool HoldPilotBits(const Command& c, int p, bool twoPlayers, int bits);

    std::vector<Command> m_commands;
    ScriptClock m_clock;
    uint64_t m_countedFrom = 0;  // the presented frames at the last count-frames
    size_t m_next = 0;
    long m_waitLeft = -1;    // frames left of the current wait (-1: none started)
    int m_releaseKey = -1;   // a key pressed by `key`, released at the next frame
    int m_releasePad = -1;   // a pad button pressed by `pad`, released at the next frame
    int m_padHeldLeft = -1;  // frames the pressed pad button is still held (-1: none pressed)
    int m_padIndex = -1;     // the virtual pad's device index, once plugged in
    struct _SDL_Joystick* m_pad = nullptr;
    bool m_releaseButton = false;
    int m_releaseX = 0, m_releaseY = 0;
    bool m_buttonHeld = false;
    bool m_quit = false;
    bool m_lastFrameRun = false;  // the frame after the last command has run
    std::string m_failure;
    std::string m_pendingShot;  // written after this frame's picture is shown
    int m_pendingShotLine = 0;
    std::unique_ptr<runner::Autopilot> m_pilot;  // the autopilot of the running command
    int m_pilotHeld[2] = {};                     // the bits each player's keys hold now
    int m_pilotSet[2] = {};                      // the trigger set those keys belong to
    long m_pilotTick = -1;                       // the core's step the autopilot last observed
    uint32_t m_onlineDeadline = 0;               // SDL ticks at which a waiting online command fails (0: none)
    std::string m_onlineLobby;                   // for the next online game
    uint32_t m_onlineStop = 0;
};
