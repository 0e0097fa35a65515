#include "host/Script.h"

#include "engine/input/DirectInput.h"
#include "engine/input/Input.h"
#include "engine/input/KeyNames.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/GameState.h"
#include "engine/resources/PngWrite.h"
#include "game/autopilot/Autopilot.h"
#include "game/core/Core.h"
#include "game/screens/InGame.h"
#include "game/screens/StateIds.h"
#include "host/MainWindow.h"
#include "platform/RAL.h"

#include <SDL.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {
// How long the script waits (real time) for the window to come to the front before the first
// frame; a window manager may take a moment.
const int kFocusTries = 100;
const int kDefaultStateFrames = 600;

// The top-level state on the screen now (not one that is only requested), or -1.
int ShownState(GameManager* manager) {
    GameState* s = manager->Current();
    return s ? s->Id() : -1;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
    return s.substr(a, b - a);
}

// A whole non-negative decimal number, at most a few digits (frames, states, pixels).
bool ReadNumber(const std::string& word, int& value) {
    if (word.empty() || word.size() > 9) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    value = atoi(word.c_str());
    return true;
}

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') i++;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

void PushKey(int scancode, bool down) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    SDL_PushEvent(&e);
}

// The last pointer position a script gave: relative movement is measured from it.
int g_lastX = -1, g_lastY = -1;

void PushButton(SDL_Window* window, int x, int y, bool down) {
    g_lastX = x;
    g_lastY = y;
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void PushMotion(SDL_Window* window, int x, int y, bool held) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(window);
    e.motion.state = held ? SDL_BUTTON_LMASK : 0;
    e.motion.x = x;
    e.motion.y = y;
    // The movement, as SDL reports it beside the position (and alone in relative mouse mode).
    if (g_lastX >= 0) {
        e.motion.xrel = x - g_lastX;
        e.motion.yrel = y - g_lastY;
    }
    g_lastX = x;
    g_lastY = y;
    SDL_PushEvent(&e);
}

void PushText(SDL_Window* window, const std::string& text) {
    // One event carries at most 31 bytes; a character of several bytes is not split.
    size_t i = 0;
    while (i < text.size()) {
        size_t n = text.size() - i;
        if (n > 31) {
            n = 31;
            while (n > 0 && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) n--;
        }
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(window);
        memcpy(e.text.text, text.data() + i, n);
        SDL_PushEvent(&e);
        i += n;
    }
}

void PushClose(SDL_Window* window) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(window);
    SDL_PushEvent(&e);
}
}  // namespace

bool Script::Load(const char* path, std::string& error) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        error = std::string("cannot read the script ") + (path ? path : "");
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20)) text.append(buffer, n);
    fclose(f);
    return Parse(text, error);
}

namespace {
// A game controller's button by name, as SDL numbers them on a virtual pad; -1 for no button.
int PadButton(const std::string& name) {
    static const struct {
        const char* name;
        int button;
    } kButtons[] = {
        {"a", SDL_CONTROLLER_BUTTON_A},
        {"b", SDL_CONTROLLER_BUTTON_B},
        {"x", SDL_CONTROLLER_BUTTON_X},
        {"y", SDL_CONTROLLER_BUTTON_Y},
        {"back", SDL_CONTROLLER_BUTTON_BACK},
        {"start", SDL_CONTROLLER_BUTTON_START},
        {"up", SDL_CONTROLLER_BUTTON_DPAD_UP},
        {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
        {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
        {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    };
    for (const auto& b : kButtons)
        if (name == b.name) return b.button;
    return -1;
}
}  // namespace

bool Script::Parse(const std::string& text, std::string& error) {
    static const struct {
        const char* name;
        Op op;
    } kOps[] = {
        {"wait", Wait},
        {"wait-state", WaitState},
        {"key", Key},
        {"keydown", KeyDown},
        {"keyup", KeyUp},
        {"click", Click},
        {"press", Press},
        {"move", Move},
        {"release", Release},
        {"text", Text},
        {"nav", Nav},
        {"shot", Shot},
        {"quit", Quit},
        {"expect-state", ExpectState},
        {"autopilot", Pilot},
        {"wait-page", WaitPage},
        {"count-frames", CountFrames},
        {"expect-frames", ExpectFrames},
        {"mark", Mark},
        {"pad", Pad},
        {"online-lobby", OnlineLobby},
        {"online-stop", OnlineStop},
        {"online-host", OnlineHost},
        {"online-join", OnlineJoin},
        {"wait-online", WaitOnline},
        {"room-code", RoomCode},
        {"expect-ships", ExpectShips},
        {"online-result", OnlineResult},
        {"online-keep", OnlineKeep},
        {"wait-paused", WaitPaused},
    };
    m_commands.clear();
    int lineNumber = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        lineNumber++;
        std::string body = Trim(line);
        if (body.empty() || body[0] == '#') {
            if (end == text.size()) break;
            continue;
        }
        std::string name = body.substr(0, body.find_first_of(" \t"));
        std::string rest = Trim(body.substr(name.size()));
        if (name != "text") {
            size_t hash = rest.find('#');
            if (hash != std::string::npos) rest = Trim(rest.substr(0, hash));
        }
        Command c;
        c.line = lineNumber;
        c.a = c.b = 0;
        bool known = false;
        for (const auto& k : kOps)
            if (name == k.name) {
                c.op = k.op;
                known = true;
            }
        auto bad = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why + ": " + body;
            return false;
        };
        if (!known) return bad("unknown command");
        std::vector<std::string> w = Words(rest);
        switch (c.op) {
        case Wait:
            if (w.size() != 1 || !ReadNumber(w[0], c.a)) return bad("wait needs a number of frames");
            break;
        case WaitState:
        case WaitPage:
            c.b = kDefaultStateFrames;
            if (w.empty() || w.size() > 2 || !ReadNumber(w[0], c.a) || (w.size() == 2 && !ReadNumber(w[1], c.b)))
                return bad(name + " needs a number and an optional number of frames");
            break;
        case ExpectState:
            if (w.size() != 1 || !ReadNumber(w[0], c.a)) return bad("expect-state needs a state");
            break;
        case Key:
        case KeyDown:
        case KeyUp:
            c.a = rest.empty() ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(rest.c_str());
            if (c.a == SDL_SCANCODE_UNKNOWN) return bad("not an SDL key name");
            c.text = rest;
            break;
        case Click:
        case Press:
        case Move:
        case Release:
            if (w.size() != 2 || !ReadNumber(w[0], c.a) || !ReadNumber(w[1], c.b))
                return bad("needs window pixels X Y");
            break;
        case Text:
            // The string is everything after one blank; it may hold blanks and '#'.
            c.text = body.size() > 5 ? body.substr(5) : std::string();
            if (c.text.empty()) return bad("text needs characters");
            break;
        case Nav:
            if (w.size() != 1 || !ReadNumber(w[0], c.a) || c.a < 1 || c.a > 7) return bad("nav needs a code 1-7");
            break;
        case Shot:
            if (rest.empty()) return bad("shot needs a file name");
            c.text = rest;
            break;
        case Quit:
            if (!rest.empty()) return bad("quit takes nothing");
            break;
        case CountFrames:
            if (!rest.empty()) return bad("count-frames takes nothing");
            break;
        case ExpectFrames:
            if (w.size() != 2 || !ReadNumber(w[0], c.a) || !ReadNumber(w[1], c.b) || c.a > c.b)
                return bad("expect-frames needs a least and a most number of frames");
            break;
        case Pad:
            c.b = 1;
            c.a = w.empty() ? -1 : PadButton(w[0]);
            if (c.a < 0 || w.size() > 2 || (w.size() == 2 && (!ReadNumber(w[1], c.b) || c.b < 1)))
                return bad(
                    "pad needs a button (a b x y back start up down left right) and an optional number of frames");
            break;
        case Mark:
            if (w.size() != 1) return bad("mark needs one word");
            c.text = w[0];
            break;
        case Pilot:
            c.b = 0;  // every player of the game
            if (w.empty() || w.size() > 2 || !ReadNumber(w[0], c.a) ||
                (w.size() == 2 && (!ReadNumber(w[1], c.b) || c.b < 1 || c.b > 2)))
                return bad("autopilot needs a number of frames and an optional player 1 or 2");
            break;
        default: {
            std::string why;
            if (!ParseOnline(c, w, why)) return bad(why);
            break;
        }
        }
        m_commands.push_back(c);
        if (end == text.size()) break;
    }
    return true;
}

Script::Script() = default;
Script::~Script() = default;

void Script::UnplugPad() {
    if (m_pad) SDL_JoystickClose(m_pad);
    if (m_padIndex >= 0) SDL_JoystickDetachVirtual(m_padIndex);
    m_pad = nullptr;
    m_padIndex = -1;
}

namespace {
// The autopilot's input bits in the order of a player's triggers within its set of eight (up,
// down, left, right, fire, Nova; slow and fast are not used).
const int kPilotBits[6] = {1, 4, 8, 2, 16, 32};

// The SDL key whose press the devices report as the keyboard code a trigger is bound to, or
// SDL_SCANCODE_UNKNOWN.
int SdlKeyForCode(unsigned code) {
    for (int k = 1; k < SDL_NUM_SCANCODES; k++)
        if (ScanCodeFromSdl(k) == code) return k;
    return SDL_SCANCODE_UNKNOWN;
}
}  // namespace

bool Script::HoldPilotBits(const Command& c, int p, bool twoPlayers, int bits) {
    // A two-player game gives each player a set of triggers; a one-player game reads both sets,
    // and the autopilot presses the first.
    const int set = twoPlayers ? p : 0;
    if (m_pilotHeld[p] && m_pilotSet[p] != set) {
        // The game changed under held keys: let the old set go first.
        if (!HoldPilotBits(c, p, m_pilotSet[p] == 1, 0)) return false;
    }
    m_pilotSet[p] = set;
    Input* input = GameManager::Instance()->GetInput();
    for (int t = 0; t < 6; t++) {
        const int bit = kPilotBits[t];
        const bool want = (bits & bit) != 0, held = (m_pilotHeld[p] & bit) != 0;
        if (want == held) continue;
        InputTrigger* trigger = input ? input->GetTrigger(8 * set + t) : nullptr;
        const int key = trigger && trigger->binding.kind == DeviceEvent::Key && !trigger->binding.IsEmpty()
                            ? SdlKeyForCode(trigger->binding.code)
                            : SDL_SCANCODE_UNKNOWN;
        if (key == SDL_SCANCODE_UNKNOWN) {
            Fail(c, "player " + std::to_string(set + 1) + "'s trigger " + std::to_string(8 * set + t) +
                        " is not bound to a key");
            return false;
        }
        PushKey(key, want);
        m_pilotHeld[p] ^= bit;
    }
    return true;
}

bool Script::FlyFrame(const Command& c) {
    GameManager* manager = GameManager::Instance();
    InGame* game = nullptr;
    if (ShownState(manager) == StateId_InGame && !manager->IsSwitchPending())
        game = dynamic_cast<InGame*>(manager->Current());
    const bool running = game && !game->Paused() && !game->IsWatching() && !game->SubStates().Current() &&
                         !game->SubStates().Requested() && kv::world.gameMode == kv::modePlay;
    const bool two = game && game->TwoPlayers();
    if (!running) {
        // Elsewhere the autopilot waits with its keys released.
        m_pilotTick = -1;
        for (int p = 0; p < 2; p++)
            if (!HoldPilotBits(c, p, m_pilotSet[p] == 1, 0)) return false;
        return true;
    }
    if (!m_pilot) m_pilot.reset(new runner::Autopilot());
    // The autopilot follows the objects' motion once per core step, after the step.
    if (m_pilotTick >= 0 && kv::world.tick != m_pilotTick) m_pilot->observe();
    m_pilotTick = kv::world.tick;
    for (int p = 0; p < 2; p++) {
        const bool flies = (c.b == 0 || c.b == p + 1) && (p == 0 || two);
        const int bits = flies && kv::players[p].present ? m_pilot->decide(p) : 0;
        if (!HoldPilotBits(c, p, two, bits)) return false;
    }
    return true;
}

void Script::Fail(const Command& c, const std::string& why) {
    m_failure = "script line " + std::to_string(c.line) + ": " + why;
}

bool Script::TakeFocus(MainWindow& window) {
    SDL_Window* w = window.Window();
    for (int i = 0; i < kFocusTries; i++) {
        if (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) return true;
        if (i % 20 == 0) {
            SDL_RaiseWindow(w);
            SDL_SetWindowInputFocus(w);
        }
        SDL_PumpEvents();
        SDL_Delay(5);
    }
    return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool Script::PlugPad(const Command& c) {
    if (m_pad) return true;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.name = "Script Pad";
    m_padIndex = SDL_JoystickAttachVirtualEx(&desc);
    m_pad = m_padIndex >= 0 ? SDL_JoystickOpen(m_padIndex) : nullptr;
    if (!m_pad) {
        Fail(c, std::string("no virtual pad: ") + SDL_GetError());
        return false;
    }
    return true;
}

Script::Status Script::Execute(MainWindow& window) {
    SDL_Window* w = window.Window();
    GameManager* manager = GameManager::Instance();
    // What the previous frame's `key` or `click` left held is let go first.
    if (m_releaseKey >= 0) {
        PushKey(m_releaseKey, false);
        m_releaseKey = -1;
    }
    if (m_releasePad >= 0) {
        SDL_JoystickSetVirtualButton(m_pad, m_releasePad, SDL_RELEASED);
        m_releasePad = -1;
    }
    if (m_releaseButton) {
        PushButton(w, m_releaseX, m_releaseY, false);
        m_releaseButton = false;
        m_buttonHeld = false;
    }
    while (m_next < m_commands.size()) {
        const Command& c = m_commands[m_next];
        switch (c.op) {
        case Wait:
            if (m_waitLeft < 0) m_waitLeft = c.a;
            if (m_waitLeft > 0) {
                m_waitLeft--;
                return Blocked;
            }
            m_waitLeft = -1;
            break;
        case WaitState:
            if (ShownState(manager) == c.a && !manager->IsSwitchPending()) {
                m_waitLeft = -1;
                break;
            }
            if (m_waitLeft < 0) m_waitLeft = c.b;
            if (m_waitLeft == 0) {
                Fail(c, "state " + std::to_string(c.a) + " not current after " + std::to_string(c.b) +
                            " frames (current: " + std::to_string(ShownState(manager)) + ")");
                return Failed;
            }
            m_waitLeft--;
            return Blocked;
        case WaitPage: {
            GameState* top = manager->IsSwitchPending() ? nullptr : manager->Current();
            GameState* page = top ? top->SubStates().Current() : nullptr;
            const bool shown = page && page->Id() == c.a && !top->SubStates().IsSwitchPending();
            if (shown) {
                m_waitLeft = -1;
                break;
            }
            if (m_waitLeft < 0) m_waitLeft = c.b;
            if (m_waitLeft == 0) {
                Fail(c, "page " + std::to_string(c.a) + " not open after " + std::to_string(c.b) +
                            " frames (current: " + std::to_string(page ? page->Id() : -1) + ")");
                return Failed;
            }
            m_waitLeft--;
            return Blocked;
        }
        case ExpectState:
            if (ShownState(manager) != c.a) {
                Fail(c,
                     "expected state " + std::to_string(c.a) + ", current is " + std::to_string(ShownState(manager)));
                return Failed;
            }
            break;
        case Key:
            PushKey(c.a, true);
            m_releaseKey = c.a;
            m_next++;
            return Blocked;  // held for exactly one frame
        case KeyDown: PushKey(c.a, true); break;
        case KeyUp: PushKey(c.a, false); break;
        case Click:
            PushMotion(w, c.a, c.b, false);
            PushButton(w, c.a, c.b, true);
            m_buttonHeld = true;
            m_releaseButton = true;
            m_releaseX = c.a;
            m_releaseY = c.b;
            m_next++;
            return Blocked;
        case Press:
            PushButton(w, c.a, c.b, true);
            m_buttonHeld = true;
            break;
        case Move: PushMotion(w, c.a, c.b, m_buttonHeld); break;
        case Release:
            PushButton(w, c.a, c.b, false);
            m_buttonHeld = false;
            break;
        case Text: PushText(w, c.text); break;
        case Nav: window.InjectNavigation(c.a); break;
        case Pad:
            if (!PlugPad(c)) return Failed;
            if (!window.Devices() || !window.Devices()->GamePad(0)) {
                // Plugged in: the game sees the pad at one of its next passes.
                if (m_waitLeft < 0) m_waitLeft = kDefaultStateFrames;
                if (m_waitLeft == 0) {
                    Fail(c, "the game did not see the virtual pad");
                    return Failed;
                }
                m_waitLeft--;
                return Blocked;
            }
            m_waitLeft = -1;
            if (m_padHeldLeft < 0) {
                // Pressed now and held for the command's frames; let go at the start of the next.
                SDL_JoystickSetVirtualButton(m_pad, c.a, SDL_PRESSED);
                m_padHeldLeft = c.b;
            }
            if (--m_padHeldLeft > 0) return Blocked;
            m_padHeldLeft = -1;
            m_releasePad = c.a;
            m_next++;
            return Blocked;
        case CountFrames: m_countedFrom = manager->PresentCount(); break;
        case ExpectFrames: {
            const uint64_t n = manager->PresentCount() - m_countedFrom;
            if (n < uint64_t(c.a) || n > uint64_t(c.b)) {
                Fail(c, std::to_string(n) + " frames presented, expected " + std::to_string(c.a) + " to " +
                            std::to_string(c.b));
                return Failed;
            }
            break;
        }
        case Mark: {
            timespec cpu;
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            printf("mark %s passes=%ld presented=%llu cpu=%.6f\n", c.text.c_str(), m_clock.Frames(),
                   (unsigned long long)manager->PresentCount(), double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9);
            fflush(stdout);
            break;
        }
        case Shot:
            // The picture of the coming frame, read once it is on the screen.
            m_pendingShot = c.text;
            m_pendingShotLine = c.line;
            m_next++;
            return Blocked;
        case Pilot:
            if (m_waitLeft < 0) m_waitLeft = c.a;
            if (m_waitLeft > 0) {
                m_waitLeft--;
                if (!FlyFrame(c)) return Failed;
                return Blocked;
            }
            m_waitLeft = -1;
            m_pilot.reset();
            m_pilotTick = -1;
            for (int p = 0; p < 2; p++)
                if (!HoldPilotBits(c, p, m_pilotSet[p] == 1, 0)) return Failed;
            break;
        case Quit:
            PushClose(w);
            m_quit = true;
            m_next++;
            return Blocked;
        default: {
            const Status s = ExecuteOnline(c);
            if (s != Continue) return s;
            break;
        }
        }
        m_next++;
    }
    return Continue;
}

bool Script::SavePicture(const std::string& path, std::string& error) {
    int width = 0, height = 0;
    RAL::GetWindowSize(width, height);
    if (width <= 0 || height <= 0 || !RAL::HasContext()) {
        error = "no picture to read";
        return false;
    }
    std::vector<unsigned char> rgba(size_t(width) * height * 4);
    // Read right after the swap, from the back buffer: Mesa's rasterisers (where scripts and
    // their tests run) keep the presented frame there, while an X window's front buffer reads
    // back black under Xvfb. A driver that discards the back buffer at the swap gives a black
    // picture here.
    RAL::ReadPixels(0, 0, width, height, rgba.data());
    if (WritePNG(path.c_str(), rgba.data(), width, height, PngPixels_RGBA)) return true;
    error = "cannot write " + path;
    return false;
}

int Script::Run(MainWindow& window) {
    GameManager* manager = GameManager::Instance();
    // The script is the player: its input counts whichever window has the focus. The window is
    // still brought to the front for anyone watching.
    window.SetDeliverWithoutFocus(true);
    manager->SetTimeSource(&m_clock);
    int code = 0;
    bool focusAsked = false;
    while (!window.IsClosed()) {
        const Status s = Execute(window);
        if (s == Failed) {
            code = ExitFailed;
            break;
        }
        // The script is over without quit: its last frame runs, then the window closes as quit
        // would close it.
        if (s == Continue && !m_quit) {
            if (m_lastFrameRun) {
                PushClose(window.Window());
                m_quit = true;
            }
            m_lastFrameRun = true;
        }
        m_clock.Advance();
        window.PumpEvents();
        if (window.IsClosed()) break;
        // A picture asked for is read from a frame drawn in this pass, changed or not.
        if (!m_pendingShot.empty()) manager->AddRedrawFlags(1);
        window.IdlePass();
        // The window is brought to the front once its first frame is up (a launch does not
        // wait for the window system's focus).
        if (!focusAsked && !window.IsClosed()) {
            focusAsked = true;
            TakeFocus(window);
        }
        if (!m_pendingShot.empty() && !window.IsClosed()) {
            std::string error;
            if (!SavePicture(m_pendingShot, error)) {
                m_failure = "script line " + std::to_string(m_pendingShotLine) + ": " + error;
                code = ExitFailed;
                break;
            }
            m_pendingShot.clear();
        }
    }
    // The game closed itself before the script's end: the rest of the script was not met.
    if (code == 0 && !m_quit && m_next < m_commands.size()) {
        Fail(m_commands[m_next], "the window closed before this line");
        code = ExitFailed;
    }
    manager->SetTimeSource(nullptr);
    window.SetDeliverWithoutFocus(false);
    if (!window.IsClosed()) window.Close();
    UnplugPad();
    if (code != 0) fprintf(stderr, "Korvane: %s\n", m_failure.c_str());
    return code;
}
