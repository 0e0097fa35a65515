// MainWindow: the game's one window on SDL2, with the OpenGL context on its drawing area, and the
// idle-driven frame loop that runs the game manager.
//
// The handlers keep the behaviour of a classic main form: construction sizes the drawing area to
// 960 x 640, Show makes the context and restores the saved window rectangle, every idle pass
// navigates, updates and draws the game manager, a resize refits the viewport, and Close saves
// the rectangle, shuts the manager down and destroys the context.
#pragma once

#include <stdint.h>

#include "engine/core/StringDyn.h"
#include "host/Screenshot.h"

struct SDL_Window;
union SDL_Event;
class DirectInput;
class GameManager;

class MainWindow {
public:
    // The window's title.
    static const char* const Title;

    // Makes the manager (if it does not exist yet) and the window, hidden, with a drawing area
    // of 960 x 640 and the 3 : 2 aspect. The game's states are registered after construction.
    MainWindow();
    ~MainWindow();

    // False when SDL could not make the window (the reason is in SDL_GetError).
    bool IsValid() const { return m_window != nullptr; }

    // Shows the window, makes the OpenGL context (which may end the process when OpenGL is
    // unusable and the player declines to go on), loads the settings and restores the saved
    // window rectangle.
    void Show();
    // Saves the window rectangle (unless in full screen), shuts the manager down and destroys the
    // context. Runs once; the window itself goes with the object.
    void Close();
    bool IsClosed() const { return m_closed; }

    // Handles every waiting event, then runs one idle pass, until the window is closed.
    // Returns the process exit code (0).
    int Run();
    // Handles one event (resize, close, wheel, focus, the full-screen request).
    void HandleEvent(const SDL_Event& event);
    // Handles every waiting event.
    void PumpEvents();
    // One frame: devices and navigation, update, draw, the mouse mode; closes the window when the
    // manager has stopped running.
    void IdlePass();

    // Hands the first waiting typed character (or Backspace, Return) to the layout text entry;
    // the first step of every idle pass.
    void HandTypedCharacter();
    // A navigation code for the next idle pass, as if a device had given it (a script's nav);
    // a device's own direction in that pass wins.
    void InjectNavigation(int code) { m_injectedNavigation = code; }
    // Input is delivered whether or not the window has the keyboard focus (a script is playing,
    // and another window on the display must not change what it does).
    void SetDeliverWithoutFocus(bool on) { m_deliverWithoutFocus = on; }

    // The drawing area changed size: the viewport follows.
    void OnResize();
    // Developer resolution text "W x H": resizes the drawing area; ignored when a number is 0 or
    // does not parse.
    void SelectResolution(const char* text);
    // Developer aspect text "a : b" (a and b at least 1); the manager keeps its own design aspect.
    void SelectAspect(const char* text);
    // Full screen (a borderless window covering the display) or back to the saved window.
    void SetFullscreenMode(bool on);
    // Puts the window at the rectangle kept in the settings; false when there is none or it is
    // not usable (see FitRectToDisplays).
    bool RestoreWindowRect();

    // Whether a window rectangle (left, top, right, bottom) can be used on the connected
    // displays: at least the window's minimum size and, with its size cut to a display's,
    // at least half on that display. On success right and bottom hold the cut size.
    static bool FitRectToDisplays(int64_t& left, int64_t& top, int64_t& right, int64_t& bottom);
    // Whether SDL's video driver shows windows to a player (not one of the drivers SDL falls back
    // to without a display). `driver` receives the driver's name.
    static bool HasRealDisplay(const char** driver);
    // Whether settings and scores can be written; when not, says so once (standard error and a
    // message box) naming the folder. Called by Show.
    static bool CheckDataFolder();
    // Whether the shooter core's data files in `folder` are all there at their sizes; when not,
    // names the missing and damaged ones and the command that makes them, once, on standard
    // error and in a message box.
    static bool CheckGameData(const char* folder);

    SDL_Window* Window() const { return m_window; }
    const StringDyn& ResolutionText() const { return m_resolutionText; }
    float Aspect() const { return m_aspect; }
    bool IsFullscreenFlag() const { return m_fullscreen; }
    // The window's rectangle on the screen: left, top, right, bottom of the drawing area.
    void GetWindowRect(int& left, int& top, int& right, int& bottom) const;
    // The drawing area in pixels.
    void GetDrawableSize(int& width, int& height) const;
    // The keyboards, mice and joysticks; made with the window, opened by Show, gone after Close.
    DirectInput* Devices() const { return m_devices; }
    // F12 / Shift+F12 pictures; the owner of the core's picture registers it here.
    Screenshots& GetScreenshots() { return m_screenshots; }

private:
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void PollDevices();
    static void DrawOverlay(void* context);
    void SetWindowRect(int left, int top, int right, int bottom);
    void SaveWindowRect();
    bool HasInputFocus() const;
    // Mouse buttons and movement over the drawing area, as pointer events for the input hub.
    void OnMouseButton(const SDL_Event& e);
    void OnMouseMove(const SDL_Event& e);
    // Typed characters (UTF-8) and the editing keys ("\b", "\r") wait here in order while a
    // layout field is edited; each pass hands the first one to the layout text entry.
    void QueueTyped(const char* text);
    // SDL's relative mouse mode follows the cursor: on while it is hidden (play), off otherwise.
    void SyncRelativeMouse();

    SDL_Window* m_window;
    GameManager* m_manager;
    float m_aspect;
    int m_wheel;
    bool m_fullscreen;
    bool m_focused;
    bool m_shown;
    bool m_closed;
    bool m_sleepAllowed;
    uint32_t m_fullscreenEvent;
    StringDyn m_resolutionText;
    DirectInput* m_devices;
    float m_pointerX, m_pointerY;  // last pointer position, drawing-area pixels
    bool m_hoverArmed = false;     // a move of the visible cursor has been seen since it showed
    bool m_cursorShown = false;    // the cursor's visibility at the last pass
    bool m_recentring;             // set while the cursor is moved back to the centre
    int m_injectedNavigation = 0;  // InjectNavigation's code, used by the next pass
    bool m_deliverWithoutFocus = false;
    Screenshots m_screenshots;
    bool m_relativeMode = false;      // SDL's relative mouse mode is on
    bool m_relativeAvailable = true;  // false once SDL refused it: the cursor is re-centred instead
    enum { kTypedMax = 64 };
    char m_typed[kTypedMax][5];
    int m_typedFirst = 0, m_typedCount = 0;
};
