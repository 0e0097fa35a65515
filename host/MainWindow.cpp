#include "host/MainWindow.h"

#include "engine/core/DisplayMetrics.h"
#include "engine/core/Files.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/input/KeyNames.h"
#include "engine/input/DevicePump.h"
#include "engine/input/DirectInput.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "game/screens/MenuActions.h"
#include "platform/DesktopWindow.h"
#include "platform/MessageBox.h"
#include "platform/RAL.h"

#include <SDL.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const MainWindow::Title = "Korvane";

namespace {
// The density the conditional sections of the data files test on this platform.
const int kDensity = 240;
// settings.dat keys of the gamepad layer: rumble on a ship's loss, and the pads' own bindings
// for both players ("1" on, "0" off).
const char kPadRumbleKey[] = "pad_rumble";
const char kPadBindingsKey[] = "pad_bindings";

// Reads "<a><sep><b>" with blanks allowed around the separator; false unless both numbers parse.
bool ParsePair(const char* text, char separator, long& a, long& b) {
    if (!text) return false;
    char* end = nullptr;
    a = strtol(text, &end, 10);
    if (end == text) return false;
    const char* p = end;
    while (*p == ' ') p++;
    if (*p != separator) return false;
    p++;
    b = strtol(p, &end, 10);
    return end != p;
}
// The smallest drawing area the window allows.
const int kMinWidth = 160, kMinHeight = 120;
// The persistent-data root, where settings.dat and the score file live.
const int kPersistentDataRoot = 7;

// The part of a rectangle (64-bit: saved numbers can be anything) that lies on a display.
int64_t Overlap(int64_t l, int64_t t, int64_t r, int64_t b, const SDL_Rect& d) {
    const int64_t w = (r < d.x + int64_t(d.w) ? r : d.x + int64_t(d.w)) - (l > d.x ? l : d.x);
    const int64_t h = (b < d.y + int64_t(d.h) ? b : d.y + int64_t(d.h)) - (t > d.y ? t : d.y);
    return w > 0 && h > 0 ? w * h : 0;
}
}  // namespace

bool MainWindow::FitRectToDisplays(int64_t& left, int64_t& top, int64_t& right, int64_t& bottom) {
    const int64_t w = right - left, h = bottom - top;
    if (w < kMinWidth || h < kMinHeight) return false;
    // Each display in turn: the size is cut to the display's, and the rectangle counts when at
    // least half of it lies on that display.
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; i++) {
        SDL_Rect d;
        if (SDL_GetDisplayBounds(i, &d) != 0 || d.w < kMinWidth || d.h < kMinHeight) continue;
        const int64_t cw = w < d.w ? w : d.w, ch = h < d.h ? h : d.h;
        if (Overlap(left, top, left + cw, top + ch, d) * 2 < cw * ch) continue;
        right = left + cw;
        bottom = top + ch;
        return true;
    }
    return false;
}

bool MainWindow::HasRealDisplay(const char** driver) {
    const char* name = SDL_GetCurrentVideoDriver();
    if (driver) *driver = name ? name : "none";
    // SDL falls back to drivers that draw into memory when it finds no display: a window there
    // is never seen and cannot be closed by the player.
    return name && strcmp(name, "offscreen") != 0 && strcmp(name, "dummy") != 0 && strcmp(name, "evdev") != 0;
}

bool MainWindow::CheckDataFolder() {
    StringDyn path;
    PathBuilder::Instance().Compose(path, "settings.dat", kPersistentDataRoot);
    StringDyn folder(path);
    StripFileName(folder);
    // The folder must exist (or be made) and take a new file: a file in its place, missing
    // rights or a read-only file system all stop every save.
    int error = 0;
    if (!CreateFolders(path.CStr())) {
        error = errno ? errno : ENOTDIR;
    } else {
        StringDyn probe(folder);
        probe.AppendFormat(".write-test-%d", int(getpid()));
        FILE* f = fopen(probe.CStr(), "wb");
        if (!f)
            error = errno;
        else {
            fclose(f);
            unlink(probe.CStr());
        }
    }
    if (!error) return true;
    StringDyn text;
    text.Format(
        "Settings and scores cannot be saved: the folder %s cannot be written (%s).\n"
        "The game runs, but nothing is kept when it ends.",
        folder.CStr(), strerror(error));
    fprintf(stderr, "Korvane: %s\n", text.CStr());
    MessageBox_Show(Title, text.CStr(), MessageBox_Ok);
    return false;
}

bool MainWindow::CheckGameData(const char* folder) {
    const std::vector<std::string> problems = kv::findDataFileProblems(folder);
    if (problems.empty()) return true;
    StringDyn text;
    text.Format("The game's data files in %s are missing or damaged:\n", folder);
    const size_t shown = problems.size() > 12 ? 10 : problems.size();
    for (size_t i = 0; i < shown; i++) text.AppendFormat("    %s\n", problems[i].c_str());
    if (shown < problems.size()) text.AppendFormat("    and %u more\n", unsigned(problems.size() - shown));
    text.AppendFormat(
        "Make them with the game's build: cmake --build BUILD-FOLDER --target forge_resources\n"
        "(or write them into that folder with: forge --out %s).\n"
        "Until then the game shows only its start screen.",
        folder);
    fprintf(stderr, "Korvane: %s\n", text.CStr());
    MessageBox_Show(Title, text.CStr(), MessageBox_Ok);
    return false;
}

MainWindow::MainWindow()
    : m_window(nullptr),
      m_manager(nullptr),
      m_aspect(4.0f / 3.0f),
      m_wheel(0),
      m_fullscreen(false),
      m_focused(false),
      m_shown(false),
      m_closed(false),
      m_sleepAllowed(true),
      m_fullscreenEvent(0),
      m_devices(nullptr),
      m_pointerX(0.0f),
      m_pointerY(0.0f),
      m_recentring(false) {
    SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    m_manager = GameManager::Instance();
    m_devices = new DirectInput;  // opened when the window is shown
    // The player's own gamepad mappings, beside settings.dat.
    m_devices->SetMappingFile(GetPath("gamecontrollerdb.txt", Root_Data));
    // Gamepads shake when a ship is lost, and drive both players without any set-up; either can
    // be turned off.
    Settings::Instance().Register(kPadRumbleKey, "1");
    Settings::Instance().Register(kPadBindingsKey, "1");
    DisplayMetrics::SetDensity(kDensity);
    m_fullscreenEvent = RAL::FullscreenEventType();

    // The framebuffer format must be chosen before the window exists (it fixes the visual).
    RAL::SetWindowAttributes();
    m_window = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 640,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!m_window) return;
    SDL_SetWindowMinimumSize(m_window, kMinWidth, kMinHeight);
    SelectResolution("960 x 640");
    SelectAspect("3 : 2");
    m_manager->SetOverlay(&MainWindow::DrawOverlay, this);
}

void MainWindow::DrawOverlay(void* context) {
    MainWindow* window = static_cast<MainWindow*>(context);
    window->m_screenshots.OnDraw(window->m_manager);
}

MainWindow::~MainWindow() {
    if (!m_closed) Close();
    if (m_window) SDL_DestroyWindow(m_window);
    m_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void MainWindow::Show() {
    if (!m_window || m_shown) return;
    SDL_ShowWindow(m_window);
    RAL::CreateContext(m_window);
    Settings::Instance().Load();
    CheckDataFolder();
    RestoreWindowRect();
    m_shown = true;
    OnResize();
    // Black at once (the intro starts from black), while the first screen still loads.
    if (RAL::HasContext()) m_manager->PresentCleared();
    // A failed start leaves the devices empty: nothing is delivered, the game still runs.
    if (m_devices) m_devices->Init(m_window);
}

void MainWindow::Close() {
    if (m_closed) return;
    m_closed = true;
    if (m_window && m_shown && !RAL::IsFullscreen()) SaveWindowRect();
    // When the game itself stopped the manager, the settings were written before the rectangle
    // above was taken, so they are written once more to keep it.
    if (m_manager->IsRunning())
        m_manager->Shutdown();
    else
        Settings::Instance().Save();
    m_manager->SetOverlay(nullptr, nullptr);
    if (m_relativeMode) SDL_SetRelativeMouseMode(SDL_FALSE);
    m_relativeMode = false;
    m_screenshots.ReleaseGL();
    RAL::DestroyContext();
    RAL::SetCursorVisible(true);
    delete m_devices;
    m_devices = nullptr;
    if (m_window) SDL_HideWindow(m_window);
}

int MainWindow::Run() {
    while (!m_closed) {
        PumpEvents();
        if (m_closed) break;
        IdlePass();
    }
    return 0;
}

void MainWindow::PumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
}

void MainWindow::HandleEvent(const SDL_Event& e) {
    if (m_closed) return;
    if (e.type == m_fullscreenEvent) {
        SetFullscreenMode(e.user.code != 0);
        return;
    }
    switch (e.type) {
    case SDL_QUIT: Close(); break;
    case SDL_WINDOWEVENT:
        if (!m_window || e.window.windowID != SDL_GetWindowID(m_window)) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: OnResize(); break;
        // Uncovered or shown again: the window system may have lost what was presented last, and
        // a still screen would not present it again by itself.
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            if (m_manager) m_manager->AddRedrawFlags(1);
            break;
        case SDL_WINDOWEVENT_CLOSE: Close(); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: m_focused = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: m_focused = false; break;
        default: break;
        }
        break;
    case SDL_TEXTINPUT:
        if (Layout_TextInputWanted()) QueueTyped(e.text.text);
        break;
    case SDL_KEYDOWN:
        // Alt+Enter: full screen on or off. The Return is the window's alone: neither the players'
        // keys nor a text field see it.
        if (m_devices && m_devices->IsFullscreenShortcut(e)) {
            if (!e.key.repeat && HasInputFocus()) MenuActions::ToggleFullscreen();
            break;
        }
        // F12: the window's picture; with Shift, the core's own picture.
        if (e.key.keysym.scancode == SDL_SCANCODE_F12 && !e.key.repeat && HasInputFocus()) {
            const bool shift =
                (e.key.keysym.mod & KMOD_SHIFT) ||
                (m_devices && (m_devices->IsKeyDown(Scan_LeftShift) || m_devices->IsKeyDown(Scan_RightShift)));
            m_screenshots.Request(shift ? Screenshots::Kind_Core : Screenshots::Kind_Window);
        }
        // The editing keys of a layout's text field; characters come as text input.
        if (Layout_TextInputWanted()) {
            if (e.key.keysym.sym == SDLK_BACKSPACE) QueueTyped("\b");
            if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) QueueTyped("\r");
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: OnMouseButton(e); break;
    case SDL_MOUSEMOTION: OnMouseMove(e); break;
    case SDL_MOUSEWHEEL: {
        // Only the last turn between two passes counts; positive is away from the player.
        int y = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (y != 0) m_wheel = y;
        break;
    }
    default: break;
    }
}

bool MainWindow::HasInputFocus() const {
    return m_window && (m_deliverWithoutFocus || (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS));
}

void MainWindow::PollDevices() {
    const Settings& settings = Settings::Instance();
    if (m_devices) m_devices->SetRumbleEnabled(strcmp(settings.Get(kPadRumbleKey).CStr(), "0") != 0);
    if (Input* input = m_manager->GetInput())
        input->SetPadDefaults(strcmp(settings.Get(kPadBindingsKey).CStr(), "0") != 0);
    // The devices are read even in the background; only delivery depends on the focus.
    if (m_devices) {
        m_devices->Poll();
        m_devices->UpdateNavigation();
    }
    int code = GameManager::Nav_None;
    if (m_wheel) {
        code = m_wheel > 0 ? GameManager::Nav_Up : GameManager::Nav_Down;
        m_wheel = 0;
    }
    if (m_injectedNavigation) {
        code = m_injectedNavigation;
        m_injectedNavigation = 0;
    }
    // Nothing is delivered while another window has the focus.
    if (!HasInputFocus()) return;
    if (m_devices) code = NavigationCodeFromDevices(*m_devices, code);
    // A text field ends typing at Return and keeps the confirm code the keys raise from acting
    // twice; a pad's A (no key of the keyboard down) ends the typing as Return does, so a player
    // with a pad alone can leave the name entry.
    if (code == GameManager::Nav_Confirm && Layout_TextInputWanted() && m_devices && !m_devices->IsKeyDown(0x1C) &&
        !m_devices->IsKeyDown(0x9C) && !m_devices->IsKeyDown(0x39))
        QueueTyped("\r");
    m_manager->Navigate(code);
    if (m_devices && m_manager->GetInput()) DeliverDeviceEvents(*m_devices, *m_manager->GetInput());
}

void MainWindow::OnMouseButton(const SDL_Event& e) {
    if (!m_window || e.button.windowID != SDL_GetWindowID(m_window)) return;
    m_pointerX = float(e.button.x);
    m_pointerY = float(e.button.y);
    Input* input = m_manager->GetInput();
    if (!input) return;
    PointerEvent p;
    p.x = m_pointerX;
    p.y = m_pointerY;
    p.kind = e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Down : PointerEvent::Up;
    p.time = -1.0;
    p.pointer = e.button.button == SDL_BUTTON_LEFT ? 1 : 2;
    input->HandlePointer(p);
}

void MainWindow::OnMouseMove(const SDL_Event& e) {
    if (!m_window || e.motion.windowID != SDL_GetWindowID(m_window) || !HasInputFocus() || m_recentring) return;
    Input* input = m_manager->GetInput();
    PointerEvent p;
    p.time = -1.0;
    if (RAL::IsCursorVisible()) {
        // Absolute mode (menus): only drags with the left button are pointer events.
        m_pointerX = float(e.motion.x);
        m_pointerY = float(e.motion.y);
        if (input && (e.motion.state & SDL_BUTTON_LMASK)) {
            p.x = m_pointerX;
            p.y = m_pointerY;
            p.kind = PointerEvent::Drag;
            p.pointer = 1;
            input->HandlePointer(p);
        } else if (input && e.motion.state == 0) {
            // The first move after the cursor came back (the warp out of play, the window
            // appearing under it) is where it is, not the player's moving it: a page keeps its
            // focus until the mouse really moves.
            if (m_hoverArmed) input->HandleHover(m_pointerX, m_pointerY);
            m_hoverArmed = true;
        }
        return;
    }
    m_hoverArmed = false;
    // Relative mode (play): only movement counts. With SDL's relative mouse mode the cursor is
    // held by SDL and each event carries the movement itself; where that mode is unavailable the
    // movement is taken from the last position and the cursor is put back in the centre of the
    // drawing area, so it never reaches an edge.
    int dx, dy;
    if (m_relativeMode) {
        dx = e.motion.xrel;
        dy = e.motion.yrel;
    } else {
        dx = int(float(e.motion.x) - m_pointerX);
        dy = int(float(e.motion.y) - m_pointerY);
    }
    if (dx == 0 && dy == 0) return;
    if (input) {
        p.x = float(dx);
        p.y = float(dy);
        p.kind = PointerEvent::RelativeMove;
        p.pointer = -1;
        input->HandlePointer(p);
    }
    if (m_relativeMode) return;
    m_recentring = true;
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    SDL_WarpMouseInWindow(m_window, w / 2, h / 2);
    m_pointerX = float(w / 2);
    m_pointerY = float(h / 2);
    m_recentring = false;
}

void MainWindow::SyncRelativeMouse() {
    // A cursor shown or hidden: the next move only tells where it is.
    const bool visible = RAL::IsCursorVisible();
    if (visible != m_cursorShown) m_hoverArmed = false;
    m_cursorShown = visible;
    // Play hides the cursor; from then on the mouse moves the ship by its movement alone.
    const bool wanted = m_window && !m_closed && RAL::HasContext() && !visible;
    if (wanted == m_relativeMode || (wanted && !m_relativeAvailable)) return;
    if (SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE) == 0) {
        m_relativeMode = wanted;
    } else if (wanted) {
        m_relativeAvailable = false;  // re-centring the cursor stands in
    }
}

void MainWindow::QueueTyped(const char* text) {
    // One entry per character: a UTF-8 lead byte and its continuation bytes stay together.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        if (m_typedCount == kTypedMax) return;  // typed faster than the game reads: the rest waits no more
        char* slot = m_typed[(m_typedFirst + m_typedCount) % kTypedMax];
        int n = 0;
        slot[n++] = char(*p++);
        while (n < 4 && (*p & 0xC0) == 0x80) slot[n++] = char(*p++);
        while ((*p & 0xC0) == 0x80) p++;  // an over-long sequence is cut
        slot[n] = 0;
        m_typedCount++;
    }
}

void MainWindow::HandTypedCharacter() {
    // The text entry keeps one character a frame, so a burst (a quick typist, an input method
    // committing a word, a script's text) is handed over one character per pass, in order, with
    // Backspace and Return in their places. Nothing is kept once no field is edited.
    if (!Layout_TextInputWanted()) {
        m_typedCount = 0;
        return;
    }
    if (m_typedCount == 0) return;
    const char* c = m_typed[m_typedFirst];
    if (c[0] == '\b' || c[0] == '\r')
        Layout_TypeCharacter(c[0] == '\b' ? 8 : 13);
    else
        Layout_TypeUTF8(c);
    m_typedFirst = (m_typedFirst + 1) % kTypedMax;
    m_typedCount--;
}

void MainWindow::IdlePass() {
    if (m_closed) return;
    HandTypedCharacter();
    PollDevices();
    m_manager->Update();
    if (m_screenshots.WantsFrame()) m_manager->AddRedrawFlags(1);
    m_manager->Draw();
    SyncRelativeMouse();

    // Keep the screen saver and display power-down away while the game says play is on.
    bool allowed = GameManager::IsSleepAllowed();
    if (allowed != m_sleepAllowed) {
        m_sleepAllowed = allowed;
        if (allowed)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    }

    if (!m_manager->IsRunning()) Close();
}

void MainWindow::GetDrawableSize(int& width, int& height) const {
    width = height = 0;
    if (!m_window) return;
    if (RAL::HasContext())
        SDL_GL_GetDrawableSize(m_window, &width, &height);
    else
        SDL_GetWindowSize(m_window, &width, &height);
}

void MainWindow::GetWindowRect(int& left, int& top, int& right, int& bottom) const {
    int x = 0, y = 0, w = 0, h = 0;
    if (m_window) {
        SDL_GetWindowPosition(m_window, &x, &y);
        SDL_GetWindowSize(m_window, &w, &h);
    }
    left = x;
    top = y;
    right = x + w;
    bottom = y + h;
}

void MainWindow::OnResize() {
    int w, h;
    GetDrawableSize(w, h);
    m_resolutionText.Format("%d x %d", w, h);
    m_manager->SetViewport(w, h, m_aspect, 1.0f, 1.0f);
}

void MainWindow::SelectResolution(const char* text) {
    long w = 0, h = 0;
    if (!ParsePair(text, 'x', w, h) || w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
    if (m_window) SDL_SetWindowSize(m_window, static_cast<int>(w), static_cast<int>(h));
    OnResize();
}

void MainWindow::SelectAspect(const char* text) {
    long a = 0, b = 0;
    if (ParsePair(text, ':', a, b) && a >= 1 && b >= 1) m_aspect = static_cast<float>(a) / static_cast<float>(b);
    OnResize();
}

void MainWindow::SetWindowRect(int left, int top, int right, int bottom) {
    if (!m_window) return;
    SDL_SetWindowPosition(m_window, left, top);
    SDL_SetWindowSize(m_window, right - left, bottom - top);
}

bool MainWindow::RestoreWindowRect() {
    int l, t, r, b;
    if (!m_manager->LoadWindowRect(l, t, r, b)) return false;
    // A damaged rectangle (too small, inside out, huge) or one on a display that is gone is
    // ignored, so the window opens where the player can see it; a size larger than the display
    // is cut to the display.
    int64_t left = l, top = t, right = r, bottom = b;
    if (!FitRectToDisplays(left, top, right, bottom)) return false;
    SetWindowRect(int(left), int(top), int(right), int(bottom));
    return true;
}

void MainWindow::SaveWindowRect() {
    // Only a rectangle the window really has on a display is kept (never one from a minimised
    // or hidden window); otherwise the saved one stays.
    const uint32_t flags = SDL_GetWindowFlags(m_window);
    if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return;
    int l, t, r, b;
    GetWindowRect(l, t, r, b);
    int64_t left = l, top = t, right = r, bottom = b;
    if (!FitRectToDisplays(left, top, right, bottom) || right != r || bottom != b) return;
    m_manager->SaveWindowRect(l, t, r, b);
}

void MainWindow::SetFullscreenMode(bool on) {
    if (!m_window) return;
    if (on) {
        if (!m_fullscreen) SaveWindowRect();
        m_fullscreen = true;
        if (platform::DesktopHandlesFullscreen(m_window)) {
            SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            // Nothing would answer the request (no window manager): the window itself is moved
            // over its display and sized to it, which is what full screen is here, a window as
            // large as the display without borders (and without a manager there are none).
            SDL_Rect bounds = {0, 0, 0, 0};
            const int display = SDL_GetWindowDisplayIndex(m_window);
            if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
                SetWindowRect(bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h);
        }
    } else {
        // The settings ask for a window at start-up too: a window that is not in full screen
        // stays as it is (the first size, or the saved rectangle already restored).
        if (!m_fullscreen) return;
        m_fullscreen = false;
        SDL_SetWindowFullscreen(m_window, 0);
        if (!RestoreWindowRect()) {
            SDL_Rect bounds = {0, 0, 1024, 768};
            int display = SDL_GetWindowDisplayIndex(m_window);
            SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds);
            SetWindowRect(bounds.x, bounds.y, bounds.x + 1024, bounds.y + 768);
        }
    }
    OnResize();
}
