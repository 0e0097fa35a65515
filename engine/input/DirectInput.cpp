/*
 * Keeps keyboard, mouse and joystick state fed from SDL events and polls, and turns that state
 * into held items, navigation directions and binding captures. SDL's event watch calls
 * HandleEvent, which records live key, button and motion changes and counts presses. Poll then has
 * each selected device Read, which turns the live state and pending presses into the shown state,
 * so a press shorter than one poll still shows held once. UpdateNavigation takes the first
 * direction in keyboard, joystick, mouse order, and NextEvent walks held items through one
 * position shared by the whole file. Nothing runs before Init, and Release undoes Init.
 */
#include "engine/input/DirectInput.h"

#include "engine/input/KeyNames.h"

#include <SDL2/SDL.h>
#include <cstring>

namespace {

// The fixed identifiers of the one system keyboard and the one system mouse (SDL merges all
// keyboards and all mice into one each).
const uint8_t kSysKeyboard[16] = {0x61, 0x2B, 0x1D, 0x6F, 0xA0, 0xD5, 0xCF, 0x11,
                                  0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
const uint8_t kSysMouse[16] = {0x60, 0x2B, 0x1D, 0x6F, 0xA0, 0xD5, 0xCF, 0x11,
                               0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};

// The hat value for no direction. The other hat values are angles in hundredths of a degree
// clockwise from up (right is 9000), and SetRawState treats any value whose low 16 bits are all
// set as centred.
const uint32_t kHatCentred = 0xFFFFFFFFu;

// The one walk of NextEvent in progress: device index and position within the device.
uint32_t g_walkDevice = 0;
// NextEvent keeps its place here rather than in the object, so only one walk can be in progress at
// a time; Release resets it.
int g_walkPosition = 0;

// Most presses a key or button keeps waiting to be shown: a flood of events cannot make it
// flicker for long.
const uint8_t kMaxPendingPresses = 4;

// Records an event for one key or button: a press counts when the item was up.
void NoteLive(uint8_t& live, uint8_t& pending, bool down) {
    // Only a change from up to down counts, so repeated down events for a held item add nothing;
    // the pending count stops at kMaxPendingPresses.
    if (down && !(live & 0x80) && pending < kMaxPendingPresses) ++pending;
    live = down ? 0x80 : 0;
}

// The state a poll shows for one key or button, from what the last poll showed, the live
// state and the presses still to show. Each counted press is shown held for at least one
// poll, with a released poll between two presses.
uint8_t NextShown(uint8_t shown, uint8_t live, uint8_t& pending) {
    // After a shown press, a pending press first forces one released poll. For example, a key
    // pressed and released twice between polls leaves live 0 and pending 2, and the next four
    // polls show 0x80, 0, 0x80, 0.
    if (shown & 0x80) return pending ? 0 : live;
    if (pending) {
        --pending;
        return 0x80;
    }
    return live;
}

int SDLCALL WatchEvents(void* user, SDL_Event* event) {
    // SDL calls this for each event added to its queue; user is the DirectInput registered in
    // Init.
    static_cast<DirectInput*>(user)->HandleEvent(*event);
    return 1;
}

}  // namespace

// ---- DirectInputDevice -----------------------------------------------------------------------

DirectInputDevice::DirectInputDevice(int type, const uint8_t instance[16], const char* name) : type_(type) {
    std::memcpy(instance_, instance, 16);
    name_.Set(name);
}

DirectInputDevice::~DirectInputDevice() {}

// Base devices neither capture a binding nor report one held.
bool DirectInputDevice::Capture(InputMappingItem&) {
    return false;
}
bool DirectInputDevice::IsHeld(const InputMappingItem&) {
    return false;
}

uint32_t DirectInputDevice::DeviceValue() const {
    // Adds the identifier as four little-endian 32-bit words, wrapping on overflow.
    uint32_t sum = 0;
    for (int i = 0; i < 16; i += 4)
        sum += uint32_t(instance_[i]) | uint32_t(instance_[i + 1]) << 8 | uint32_t(instance_[i + 2]) << 16 |
               uint32_t(instance_[i + 3]) << 24;
    return sum;
}

// Until releasedSinceArmed_ is set, a poll with nothing held only sets it. After that, the first
// poll with something held fills the record and returns true, so the caller keeps calling this
// each poll.
bool DirectInputDevice::CaptureItem(InputMappingItem& record, bool anythingHeld, uint8_t code, uint32_t buttons) {
    if (!releasedSinceArmed_) {
        // The input that armed the capture must be let go before a new one counts.
        releasedSinceArmed_ = !anythingHeld;
        return false;
    }
    if (!anythingHeld) return false;
    record.valid = true;
    record.type = type_;
    std::memcpy(record.instance, instance_, 16);
    record.code = code;
    record.buttons = buttons;
    return true;
}

// ---- Keyboard --------------------------------------------------------------------------------

DirectInputDevice_Keyboard::DirectInputDevice_Keyboard(const uint8_t instance[16])
    : DirectInputDevice(Keyboard, instance, "Keyboard") {
    std::memset(state_, 0, sizeof state_);
    std::memset(live_, 0, sizeof live_);
    std::memset(pending_, 0, sizeof pending_);
}

void DirectInputDevice_Keyboard::SetLiveKey(unsigned scanCode, bool down) {
    // Scan code 0 and codes from 256 up are ignored, which keeps the index inside the 256-entry
    // tables.
    if (scanCode > 0 && scanCode < 256) NoteLive(live_[scanCode], pending_[scanCode], down);
}

void DirectInputDevice_Keyboard::ReleaseAllLive() {
    // Presses not yet shown are dropped as well; state_ keeps its shown values until the next
    // Read.
    std::memset(live_, 0, sizeof live_);
    std::memset(pending_, 0, sizeof pending_);
}

bool DirectInputDevice_Keyboard::Read() {
    // Each poll moves every key one step through NextShown.
    for (int k = 0; k < 256; ++k) state_[k] = NextShown(state_[k], live_[k], pending_[k]);
    // A held Windows key wins over every other combination and gives code 4.
    if (IsKeyDown(Scan_LeftWin) || IsKeyDown(Scan_RightWin)) {
        systemCode_ = 4;
        return true;
    }
    // Bits: 1 Alt, 2 Tab, 4 F4, 8 Ctrl, 16 Delete. Only the exact sets below match, so Alt+Tab
    // with Ctrl held gives 11 and falls to the default.
    const int index = ((IsKeyDown(Scan_LeftAlt) || IsKeyDown(Scan_RightAlt)) ? 1 : 0) | (IsKeyDown(Scan_Tab) ? 2 : 0) |
                      (IsKeyDown(Scan_F4) ? 4 : 0) | ((IsKeyDown(Scan_LeftCtrl) || IsKeyDown(Scan_RightCtrl)) ? 8 : 0) |
                      (IsKeyDown(Scan_Delete) ? 16 : 0);
    switch (index) {
    case 3: systemCode_ = 0; break;   // Alt+Tab
    case 5: systemCode_ = 1; break;   // Alt+F4
    case 12: systemCode_ = 2; break;  // Ctrl+Tab
    case 25: systemCode_ = 3; break;  // Ctrl+Alt+Delete
    default: systemCode_ = 8; break;
    }
    return true;
}

int DirectInputDevice_Keyboard::Direction() {
    // Index i is the direction returned, and each direction has two keys: Space or Return confirm
    // (4), Backspace or Delete go back (5). The first held direction in index order wins.
    static const uint8_t a[7] = {Scan_Up, Scan_Down, Scan_Left, Scan_Right, Scan_Space, Scan_Backspace, Scan_Escape};
    static const uint8_t b[7] = {Scan_Up, Scan_Down, Scan_Left, Scan_Right, Scan_Return, Scan_Delete, Scan_Escape};
    for (int i = 0; i < 7; ++i)
        if (IsKeyDown(a[i]) || IsKeyDown(b[i])) return i;
    return None;
}

bool DirectInputDevice_Keyboard::AnyHeld() {
    for (uint8_t k : state_)
        if (k & 0x80) return true;
    return false;
}

bool DirectInputDevice_Keyboard::Capture(InputMappingItem& record) {
    // Captures the lowest held scan code.
    int position = 0;
    DirectInputItem item{0, 0};
    const bool held = NextHeld(position, item) == 1;
    return CaptureItem(record, held, item.code, 0);
}

bool DirectInputDevice_Keyboard::IsHeld(const InputMappingItem& record) {
    return IsKeyDown(record.code);
}

void DirectInputDevice_Keyboard::ClearState() {
    // Only the shown state is cleared; live keys and pending presses remain, so held keys show
    // again at the next Read.
    std::memset(state_, 0, sizeof state_);
}

// Finds the next held key at or after position and moves position past it. A negative position
// starts at 0; when no key is left, position becomes 256 and the result is -1.
int DirectInputDevice_Keyboard::NextHeld(int& position, DirectInputItem& item) {
    for (int code = position < 0 ? 0 : position; code < 256; ++code)
        if (state_[code] & 0x80) {
            item.code = uint8_t(code);
            item.buttons = 0;
            position = code + 1;
            return 1;
        }
    position = 256;
    return -1;
}

// ---- Mouse -----------------------------------------------------------------------------------

DirectInputDevice_Mouse::DirectInputDevice_Mouse(const uint8_t instance[16])
    : DirectInputDevice(Mouse, instance, "Mouse") {
    std::memset(state_, 0, sizeof state_);
    std::memset(buttons_, 0, sizeof buttons_);
    std::memset(live_, 0, sizeof live_);
    std::memset(liveButtons_, 0, sizeof liveButtons_);
    std::memset(pendingButtons_, 0, sizeof pendingButtons_);
}

// Motion adds up across events until the next Read moves it into state_.
void DirectInputDevice_Mouse::AddLiveMotion(int dx, int dy, int wheel) {
    live_[0] += dx;
    live_[1] += dy;
    live_[2] += wheel;
}

void DirectInputDevice_Mouse::SetLiveButton(int index, bool down) {
    // There are four button slots; buttons that HandleEvent maps to -1 are dropped here.
    if (index >= 0 && index < 4) NoteLive(liveButtons_[index], pendingButtons_[index], down);
}

bool DirectInputDevice_Mouse::Read() {
    // state_ takes the motion since the last Read and live_ starts again from zero. The acc totals
    // keep growing until Direction uses them.
    std::memcpy(state_, live_, sizeof state_);
    for (int i = 0; i < 4; ++i) buttons_[i] = NextShown(buttons_[i], liveButtons_[i], pendingButtons_[i]);
    std::memset(live_, 0, sizeof live_);
    accX_ += state_[0];
    accY_ += state_[1];
    accWheel_ += state_[2];
    return true;
}

int DirectInputDevice_Mouse::Direction() {
    int d = None;
    // A held button wins, lowest slot first. Slots 0 and 2 confirm and 1 and 3 go back, so with
    // HandleEvent's slot order the left button confirms and the right one goes back.
    for (int i = 0; i < 4 && d == None; ++i)
        if (buttons_[i] & 0x80) d = (i & 1) ? Back : Confirm;
    if (d == None) {
        // Motion steers only past 50 units in total, and vertical is checked before horizontal.
        // When no motion counts, a positive wheel total steers right and a negative one left.
        if (accY_ < -50)
            d = Up;
        else if (accY_ > 50)
            d = Down;
        else if (accX_ > 50)
            d = Right;
        else if (accX_ < -50)
            d = Left;
        else if (accWheel_ > 0)
            d = Right;
        else if (accWheel_ < 0)
            d = Left;
    }
    // A chosen direction resets the motion totals but takes back only one wheel step. So three
    // notches with no motion give Right on three calls in a row while the total falls 3, 2, 1, 0.
    if (d != None) {
        accX_ = accY_ = 0;
        if (accWheel_ > 0)
            --accWheel_;
        else if (accWheel_ < 0)
            ++accWheel_;
    }
    return d;
}

bool DirectInputDevice_Mouse::AnyHeld() {
    for (uint8_t b : buttons_)
        if (b & 0x80) return true;
    return false;
}

void DirectInputDevice_Mouse::ClearState() {
    // Motion totals are reset too; live motion and pending button presses stay.
    std::memset(state_, 0, sizeof state_);
    std::memset(buttons_, 0, sizeof buttons_);
    accX_ = accY_ = accWheel_ = 0;
}

// ---- Joystick --------------------------------------------------------------------------------

DirectInputDevice_Joystick::DirectInputDevice_Joystick(_SDL_Joystick* joystick, const uint8_t instance[16],
                                                       const char* name)
    : DirectInputDevice(Joystick, instance, name), joystick_(joystick) {
    // -1 when there is no joystick. SDL events are matched to this device by this id.
    sdlInstance_ = joystick != nullptr ? SDL_JoystickInstanceID(joystick) : -1;
    // Starts centred and released.
    ClearState();
}

DirectInputDevice_Joystick::DirectInputDevice_Joystick(const uint8_t instance[16], const char* name,
                                                       _SDL_GameController* pad)
    : DirectInputDevice(Joystick, instance, name), joystick_(SDL_GameControllerGetJoystick(pad)), pad_(pad) {
    sdlInstance_ = joystick_ != nullptr ? SDL_JoystickInstanceID(joystick_) : -1;
    ClearState();
}

DirectInputDevice_Joystick::~DirectInputDevice_Joystick() {
    // A gamepad's joystick belongs to its controller.
    if (pad_ != nullptr)
        SDL_GameControllerClose(pad_);
    else if (joystick_ != nullptr)
        SDL_JoystickClose(joystick_);
}

bool DirectInputDevice_Joystick::Rumble(float strength, int milliseconds) {
    // Only an attached gamepad rumbles. The strength is clamped to 0..1 and scaled to 0..65535 for
    // both motors, so 0.8 gives 52428; a negative duration becomes 0.
    if (pad_ == nullptr || !IsAttached()) return false;
    if (strength < 0.0f) strength = 0.0f;
    if (strength > 1.0f) strength = 1.0f;
    const Uint16 level = Uint16(strength * 65535.0f);
    return SDL_GameControllerRumble(pad_, level, level, Uint32(milliseconds > 0 ? milliseconds : 0)) == 0;
}

void DirectInputDevice_Joystick::ReadPad(int32_t axes[8], uint32_t hats[4], uint8_t buttons[32]) {
    static const SDL_GameControllerAxis order[6] = {SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,
                                                    SDL_CONTROLLER_AXIS_RIGHTX,      SDL_CONTROLLER_AXIS_RIGHTY,
                                                    SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    // Axes 0..5 are left X, left Y, right X, right Y and the two triggers, shifted from SDL's
    // signed range to 0..65535 around 32768; axes 6 and 7 stay centred.
    for (int i = 0; i < 8; ++i) axes[i] = 32768;
    for (int i = 0; i < 6; ++i) axes[i] = int32_t(SDL_GameControllerGetAxis(pad_, order[i])) + 32768;
    // The d-pad is the hat, not buttons, so it steers as a joystick's hat does.
    for (int i = 0; i < 32; ++i) buttons[i] = 0;
    // i is SDL's controller button number; at most 21 buttons are read.
    for (int i = 0; i < SDL_CONTROLLER_BUTTON_MAX && i < 21; ++i) {
        if (i >= SDL_CONTROLLER_BUTTON_DPAD_UP && i <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) continue;
        // Presses seen on the device button the mapping binds to this one count for it.
        const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(pad_, SDL_GameControllerButton(i));
        if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON && bind.value.button >= 0 && bind.value.button < 32) {
            // Moves the presses counted on the bound device button into this layout button, capped
            // at kMaxPendingPresses, then clears them so they are moved only once.
            uint8_t& seen = pendingDeviceButtons_[bind.value.button];
            pendingButtons_[i] = uint8_t(pendingButtons_[i] + seen > kMaxPendingPresses ? kMaxPendingPresses
                                                                                        : pendingButtons_[i] + seen);
            seen = 0;
        }
        const uint8_t live = SDL_GameControllerGetButton(pad_, SDL_GameControllerButton(i)) ? 0x80 : 0;
        // buttonBytes_ still holds the last poll's shown state, which NextShown steps from.
        buttons[i] = NextShown(buttonBytes_[i], live, pendingButtons_[i]);
    }
    // Presses on device buttons the layout does not use (the d-pad steers as a hat) are dropped.
    for (int i = 0; i < 32; ++i) pendingDeviceButtons_[i] = 0;
    // Triggers count as buttons once pulled past half way (their axes run 0..32767).
    if (axes[4] - 32768 > 16384) buttons[Pad_LeftTrigger] = 0x80;
    if (axes[5] - 32768 > 16384) buttons[Pad_RightTrigger] = 0x80;
    for (int i = 0; i < 4; ++i) hats[i] = kHatCentred;
    if (SDL_GameControllerHasButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_UP)) {
        const bool up = SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_UP);
        const bool down = SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        const bool left = SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        const bool right = SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        static const uint32_t table[3][3] = {{31500, 0, 4500}, {27000, kHatCentred, 9000}, {22500, 18000, 13500}};
        // Opposite d-pad buttons cancel each other. Row and column pick the hat angle, so up with
        // right gives row 0, column 2, which is 4500.
        const int row = up && !down ? 0 : down && !up ? 2 : 1;
        const int column = left && !right ? 0 : right && !left ? 2 : 1;
        hats[0] = table[row][column];
    } else if (SDL_JoystickNumHats(joystick_) > 0) {
        // A mapping without a d-pad: the device's own first hat still steers.
        switch (SDL_JoystickGetHat(joystick_, 0)) {
        case SDL_HAT_UP: hats[0] = 0; break;
        case SDL_HAT_RIGHTUP: hats[0] = 4500; break;
        case SDL_HAT_RIGHT: hats[0] = 9000; break;
        case SDL_HAT_RIGHTDOWN: hats[0] = 13500; break;
        case SDL_HAT_DOWN: hats[0] = 18000; break;
        case SDL_HAT_LEFTDOWN: hats[0] = 22500; break;
        case SDL_HAT_LEFT: hats[0] = 27000; break;
        case SDL_HAT_LEFTUP: hats[0] = 31500; break;
        default: break;
        }
    }
}

bool DirectInputDevice_Joystick::IsAttached() const {
    return joystick_ != nullptr && SDL_JoystickGetAttached(joystick_) == SDL_TRUE;
}

bool DirectInputDevice_Joystick::Read() {
    if (!IsAttached()) return false;  // the previous state stays
    int32_t axes[8];
    uint32_t hats[4];
    uint8_t buttons[32];
    if (pad_ != nullptr) {
        ReadPad(axes, hats, buttons);
        SetRawState(axes, hats, buttons);
        return true;
    }
    // Only the first 8 axes, 4 hats and 32 buttons are read; missing hats stay centred and missing
    // buttons stay up.
    const int axisCount = SDL_JoystickNumAxes(joystick_);
    const int hatCount = SDL_JoystickNumHats(joystick_);
    const int buttonCount = SDL_JoystickNumButtons(joystick_);
    for (int i = 0; i < 8; ++i)
        // SDL's axes run −32768..32767; missing axes read as centred, not as pushed to one side.
        axes[i] = i < axisCount ? int32_t(SDL_JoystickGetAxis(joystick_, i)) + 32768 : 32768;
    for (int i = 0; i < 4; ++i) {
        hats[i] = kHatCentred;
        if (i >= hatCount) continue;
        switch (SDL_JoystickGetHat(joystick_, i)) {
        case SDL_HAT_UP: hats[i] = 0; break;
        case SDL_HAT_RIGHTUP: hats[i] = 4500; break;
        case SDL_HAT_RIGHT: hats[i] = 9000; break;
        case SDL_HAT_RIGHTDOWN: hats[i] = 13500; break;
        case SDL_HAT_DOWN: hats[i] = 18000; break;
        case SDL_HAT_LEFTDOWN: hats[i] = 22500; break;
        case SDL_HAT_LEFT: hats[i] = 27000; break;
        case SDL_HAT_LEFTUP: hats[i] = 31500; break;
        default: break;
        }
    }
    for (int i = 0; i < 32; ++i) {
        const uint8_t live = (i < buttonCount && SDL_JoystickGetButton(joystick_, i)) ? 0x80 : 0;
        buttons[i] = NextShown(buttonBytes_[i], live, pendingButtons_[i]);
    }
    SetRawState(axes, hats, buttons);
    return true;
}

void DirectInputDevice_Joystick::SetRawState(const int32_t axes[8], const uint32_t hats[4], const uint8_t buttons[32]) {
    std::memcpy(axes_, axes, sizeof axes_);
    std::memcpy(hats_, hats, sizeof hats_);
    std::memcpy(buttonBytes_, buttons, sizeof buttonBytes_);
    // Builds the button mask, then direction bits 1 up, 2 down, 4 left, 8 right from the first two
    // axes with a dead zone of 20000 around 32768; a y of 10000 sets up.
    buttons_ = 0;
    for (int i = 0; i < 32; ++i)
        if (buttonBytes_[i] & 0x80) buttons_ |= 1u << i;
    directions_ = 0;
    const int32_t x = axes_[0], y = axes_[1];
    if (y < 12768)
        directions_ |= 1;
    else if (y > 52768)
        directions_ |= 2;
    if (x > 52768)
        directions_ |= 8;
    else if (x < 12768)
        directions_ |= 4;
    const uint32_t hat = hats_[0];
    // The first hat steers only when the stick gives no direction. A diagonal sets two bits, so
    // 4500 gives up and right (9).
    if (directions_ == 0 && (hat & 0xFFFF) != 0xFFFF) {
        if (hat == 0 || hat == 4500 || hat == 31500)
            directions_ |= 1;
        else if (hat == 13500 || hat == 18000 || hat == 22500)
            directions_ |= 2;
        if (hat == 4500 || hat == 9000 || hat == 13500)
            directions_ |= 8;
        else if (hat == 22500 || hat == 27000 || hat == 31500)
            directions_ |= 4;
    }
}

void DirectInputDevice_Joystick::NoteButtonPress(int button) {
    // A pad's presses are kept by device button until the next read maps them (this runs in
    // SDL's event watch, where the mapping is not asked).
    uint8_t* pending = pad_ != nullptr ? pendingDeviceButtons_ : pendingButtons_;
    // Indices outside 0..31 are ignored, and counts stop at kMaxPendingPresses.
    if (button >= 0 && button < 32 && pending[button] < kMaxPendingPresses) ++pending[button];
}

int DirectInputDevice_Joystick::Direction() {
    if (pad_ != nullptr) {
        // A gamepad's face buttons as players know them: A (or X) confirms, B (or Y, or Back)
        // goes back, Start pauses; the other buttons do not steer the menus.
        if (buttons_ & ((1u << Pad_A) | (1u << Pad_X))) return Confirm;
        if (buttons_ & ((1u << Pad_B) | (1u << Pad_Y) | (1u << Pad_Back))) return Back;
        if (buttons_ & (1u << Pad_Start)) return Pause;
    } else
        for (int i = 0; i < 32; ++i)
            if (buttons_ & (1u << i)) return (i & 1) ? Back : Confirm;
    const int32_t x = axes_[0], y = axes_[1];
    // The bounds match SetRawState's dead zone, and vertical wins over horizontal. The hat steers
    // only in a straight direction, and only when the stick is inside the dead zone.
    if (y <= 12767) return Up;
    if (y >= 52769) return Down;
    if (x >= 52769) return Right;
    if (x <= 12767) return Left;
    switch (hats_[0]) {
    case 0: return Up;
    case 9000: return Right;
    case 18000: return Down;
    case 27000: return Left;
    default: return None;  // centred, or a diagonal
    }
}

bool DirectInputDevice_Joystick::AnyHeld() {
    return buttons_ != 0;
}

bool DirectInputDevice_Joystick::Capture(InputMappingItem& record) {
    uint8_t code = 0;
    uint32_t buttons = 0;
    // Captures the lowest held button alone. Without one, it takes a single direction code, stick
    // before hat and vertical before horizontal; a diagonal hat gives no code.
    for (int i = 0; i < 32 && buttons == 0; ++i)
        if (buttons_ & (1u << i)) buttons = 1u << i;
    if (buttons == 0) {
        const int32_t x = axes_[0], y = axes_[1];
        if (y < 12768)
            code = 1;
        else if (y > 52768)
            code = 2;
        else if (x > 52768)
            code = 8;
        else if (x < 12768)
            code = 4;
        else if (hats_[0] == 0)
            code = 1;
        else if (hats_[0] == 18000)
            code = 2;
        else if (hats_[0] == 9000)
            code = 8;
        else if (hats_[0] == 27000)
            code = 4;
    }
    return CaptureItem(record, code != 0 || buttons != 0, code, buttons);
}

bool DirectInputDevice_Joystick::IsHeld(const InputMappingItem& record) {
    // Held when any recorded direction bit or button bit is held now.
    return (record.code & directions_) != 0 || (record.buttons & buttons_) != 0;
}

void DirectInputDevice_Joystick::ClearState() {
    // A cleared stick rests in the centre: zeroed axes would read as pushed up and left.
    for (int32_t& a : axes_) a = 32768;
    for (uint32_t& h : hats_) h = kHatCentred;
    std::memset(buttonBytes_, 0, sizeof buttonBytes_);
    buttons_ = 0;
    directions_ = 0;
}

int DirectInputDevice_Joystick::NextHeld(int& position, DirectInputItem& item) {
    // A joystick gives at most one item per walk, carrying all its directions and buttons at
    // position 0; moving position to 1 sends the walk on to the next device.
    if (position == 0 && (directions_ != 0 || buttons_ != 0)) {
        item.code = directions_;
        item.buttons = buttons_;
        position = 1;
        return 1;
    }
    return -1;
}

// ---- DirectInput -----------------------------------------------------------------------------

DirectInput::DirectInput() {}

DirectInput::~DirectInput() {
    Release();
}

bool DirectInput::Init(void* window) {
    // Init may be called again: it first releases what an earlier Init set up.
    Release();
    window_ = window;
    // If the event subsystem fails, initialised_ stays false, so Release, HandleEvent and Poll do
    // nothing.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    initialised_ = true;
    // Joysticks are read even while another window has the focus (the host decides what to
    // deliver); SDL would otherwise freeze their state in the background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Without joystick support the keyboard and mouse still work. The game-controller layer
    // starts the joysticks with it and reads SDL_GAMECONTROLLERCONFIG.
    joysticksStarted_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    // Receives SDL_GameControllerAddMappingsFromRW's result, which is -1 on error; the argument 1
    // makes SDL close the file.
    userMappings_ = 0;
    if (joysticksStarted_ && !mappingFile_.IsEmpty()) {
        SDL_RWops* file = SDL_RWFromFile(mappingFile_.CStr(), "rb");
        // A missing file is the usual case; a damaged one adds the lines that parse.
        if (file != nullptr) userMappings_ = SDL_GameControllerAddMappingsFromRW(file, 1);
    }
    // From here on, events reach HandleEvent, which checks that the keyboard and mouse added below
    // exist before using them.
    SDL_AddEventWatch(WatchEvents, this);
    devices_[DirectInputDevice::Keyboard].Add(new DirectInputDevice_Keyboard(kSysKeyboard));
    devices_[DirectInputDevice::Mouse].Add(new DirectInputDevice_Mouse(kSysMouse));
    if (joysticksStarted_) {
        SDL_JoystickEventState(SDL_ENABLE);
        // Opens the joysticks already plugged in; later ones arrive through SDL_JOYDEVICEADDED and
        // the next Poll.
        RescanJoysticks();
    }
    return true;
}

void DirectInput::Release() {
    if (!initialised_) return;
    // The watch is removed first so that HandleEvent cannot run against devices being deleted.
    SDL_DelEventWatch(WatchEvents, this);
    for (int type = 2; type >= 0; --type) devices_[type].Clear();  // each list last device first
    if (joysticksStarted_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    joysticksStarted_ = false;
    initialised_ = false;
    window_ = nullptr;
    navigation_ = DirectInputDevice::None;
    systemSet_ = 0;
    // The shared walk is reset too, so a walk started before cannot continue into the new device
    // lists.
    g_walkDevice = 0;
    g_walkPosition = 0;
}

// Finds whether a joystick with this SDL instance id is already open, so a rescan never opens one
// twice.
bool DirectInput::Known(int32_t sdlInstance) const {
    const Array<DirectInputDevice*, DeletePolicy_Delete>& list = devices_[DirectInputDevice::Joystick];
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (static_cast<DirectInputDevice_Joystick*>(list.Get(i))->SdlInstance() == sdlInstance) return true;
    return false;
}

void DirectInput::OpenJoystick(int deviceIndex) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // A negative id means SDL has no device at this index.
    if (id < 0 || Known(id)) return;
    // Gamepads and plain joysticks steer the game; wheels, flight sticks, throttles and
    // instruments are left alone.
    switch (SDL_JoystickGetDeviceType(deviceIndex)) {
    case SDL_JOYSTICK_TYPE_UNKNOWN:
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
    case SDL_JOYSTICK_TYPE_ARCADE_STICK:
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: break;
    default: return;
    }
    DirectInputDevice_Joystick* device = nullptr;
    // A device SDL has a controller mapping for is opened as a gamepad and read through that
    // mapping. When that fails, or there is no mapping, it is opened as a plain joystick.
    if (SDL_IsGameController(deviceIndex)) {
        SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
        if (pad != nullptr) {
            const SDL_JoystickGUID guid = SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad));
            const char* name = SDL_GameControllerName(pad);
            // The 16 GUID bytes serve as the device identifier.
            device = new DirectInputDevice_Joystick(guid.data, name != nullptr ? name : "", pad);
        }
    }
    if (device == nullptr) {
        SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
        if (joystick == nullptr) return;
        const SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
        const char* name = SDL_JoystickName(joystick);
        device = new DirectInputDevice_Joystick(joystick, guid.data, name != nullptr ? name : "");
    }
    // When the list cannot store the device, it is deleted here, and its destructor closes the SDL
    // handle.
    if (devices_[DirectInputDevice::Joystick].Add(device) == 0) delete device;
}

void DirectInput::RescanJoysticks() {
    rescan_ = false;
    Array<DirectInputDevice*, DeletePolicy_Delete>& list = devices_[DirectInputDevice::Joystick];
    // Runs backwards so that removing entry i does not shift entries still to be checked.
    for (uint32_t i = list.Count(); i-- > 0;)
        if (!static_cast<DirectInputDevice_Joystick*>(list.Get(i))->IsAttached()) list.RemoveAt(i);
    const int count = SDL_NumJoysticks();
    // Every device index is offered, and Known skips those already open.
    for (int i = 0; i < count; ++i) OpenJoystick(i);
}

void DirectInput::HandleEvent(const SDL_Event& event) {
    if (!initialised_) return;
    DirectInputDevice_Keyboard* keyboard =
        static_cast<DirectInputDevice_Keyboard*>(devices_[DirectInputDevice::Keyboard].GetChecked(0));
    DirectInputDevice_Mouse* mouse =
        static_cast<DirectInputDevice_Mouse*>(devices_[DirectInputDevice::Mouse].GetChecked(0));
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Only the key-down of a fullscreen shortcut is held back; its key-up still goes through
        // and leaves the key up.
        if (IsFullscreenShortcut(event)) break;
        // The keyboard's own repeats of a held key are not new presses.
        if (keyboard != nullptr && !(event.type == SDL_KEYDOWN && event.key.repeat))
            keyboard->SetLiveKey(ScanCodeFromSdl(event.key.keysym.scancode), event.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        // Relative motion adds up until the mouse's next Read.
        if (mouse != nullptr) mouse->AddLiveMotion(event.motion.xrel, event.motion.yrel, 0);
        break;
    case SDL_MOUSEWHEEL:
        if (mouse != nullptr)
            mouse->AddLiveMotion(0, 0,
                                 event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (mouse != nullptr) {
            // Left, right, middle, then the first extra button, in the classic button order.
            static const int order[6] = {-1, 0, 2, 1, 3, -1};
            const int index = event.button.button < 6 ? order[event.button.button] : -1;
            mouse->SetLiveButton(index, event.type == SDL_MOUSEBUTTONDOWN);
        }
        break;
    case SDL_JOYBUTTONDOWN: {
        // SDL reports each press it reads from the device, also one released again before
        // the next poll; the button state read at the poll would miss that one.
        const Array<DirectInputDevice*, DeletePolicy_Delete>& pads = devices_[DirectInputDevice::Joystick];
        for (uint32_t i = 0; i < pads.Count(); ++i) {
            auto* pad = static_cast<DirectInputDevice_Joystick*>(pads.Get(i));
            // Matched by SDL instance id; a press from a device that is not open is dropped.
            if (pad->SdlInstance() == event.jbutton.which) pad->NoteButtonPress(event.jbutton.button);
        }
        break;
    }
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        rescan_ = true;  // opened at the next Poll, outside SDL's event lock
        break;
    default: break;
    }
}

void DirectInput::Poll() {
    if (!initialised_) return;
    if (joysticksStarted_) {
        // Device changes are handled here rather than in the event watch, before the joysticks are
        // updated for the reads below.
        if (rescan_) RescanJoysticks();
        SDL_JoystickUpdate();
    }
    static const int order[3] = {DirectInputDevice::Keyboard, DirectInputDevice::Joystick, DirectInputDevice::Mouse};
    // Only the types in pollSet_ are read. A type left out keeps its shown state, while its live
    // changes and pending presses keep collecting.
    for (int type : order) {
        if ((pollSet_ & (1 << type)) == 0) continue;
        for (uint32_t i = 0; i < devices_[type].Count(); ++i) devices_[type].Get(i)->Read();
    }
    // systemSet_ gathers one bit per keyboard for its combination code.
    systemSet_ = 0;
    const Array<DirectInputDevice*, DeletePolicy_Delete>& keyboards = devices_[DirectInputDevice::Keyboard];
    for (uint32_t i = 0; i < keyboards.Count(); ++i)
        systemSet_ |= 1u << static_cast<DirectInputDevice_Keyboard*>(keyboards.Get(i))->SystemCombination();
}

// Returns true only when the direction changes to one other than None. A held direction reports
// once, and letting it go updates navigation_ but returns false. Devices after the one that gave a
// direction are not asked, so the mouse's motion totals are kept whenever a keyboard direction
// wins.
bool DirectInput::UpdateNavigation() {
    int d = DirectInputDevice::None;
    static const int order[3] = {DirectInputDevice::Keyboard, DirectInputDevice::Joystick, DirectInputDevice::Mouse};
    for (int type : order) {
        if ((navigationSet_ & (1 << type)) == 0) continue;
        for (uint32_t i = 0; i < devices_[type].Count() && d == DirectInputDevice::None; ++i)
            d = devices_[type].Get(i)->Direction();
        if (d != DirectInputDevice::None) break;
    }
    if (d == navigation_) return false;
    navigation_ = d;
    return d != DirectInputDevice::None;
}

DirectInputDevice_Joystick* DirectInput::GamePad(int n) const {
    const Array<DirectInputDevice*, DeletePolicy_Delete>& list = devices_[DirectInputDevice::Joystick];
    for (uint32_t i = 0; i < list.Count(); ++i) {
        DirectInputDevice_Joystick* j = static_cast<DirectInputDevice_Joystick*>(list.Get(i));
        // n counts down over attached gamepads only, so GamePad(1) is the second attached gamepad
        // in list order; plain joysticks and unplugged pads are skipped.
        if (j->IsGamePad() && j->IsAttached() && n-- == 0) return j;
    }
    return nullptr;
}

bool DirectInput::RumbleShipLost(int player) {
    // Only players 0 and 1, and only while rumble_ is set; the pad rumbles at 0.8 strength for 350
    // ms.
    if (!rumble_ || player < 0 || player > 1) return false;
    DirectInputDevice_Joystick* pad = GamePad(player);
    return pad != nullptr && pad->Rumble(0.8f, 350);
}

bool DirectInput::IsFullscreenShortcut(const SDL_Event& event) const {
    if (event.type != SDL_KEYDOWN) return false;
    const SDL_Keycode key = event.key.keysym.sym;
    // Return or keypad Enter counts when Alt is seen either in SDL's modifier state or among any
    // keyboard's live keys.
    if (key != SDLK_RETURN && key != SDLK_KP_ENTER) return false;
    if (event.key.keysym.mod & KMOD_ALT) return true;
    const Array<DirectInputDevice*, DeletePolicy_Delete>& keyboards = devices_[DirectInputDevice::Keyboard];
    for (uint32_t i = 0; i < keyboards.Count(); ++i) {
        const auto* k = static_cast<const DirectInputDevice_Keyboard*>(keyboards.Get(i));
        if (k->IsLiveDown(ScanCodeFromSdl(SDL_SCANCODE_LALT)) || k->IsLiveDown(ScanCodeFromSdl(SDL_SCANCODE_RALT)))
            return true;
    }
    return false;
}

bool DirectInput::IsKeyDown(unsigned scanCode) const {
    const Array<DirectInputDevice*, DeletePolicy_Delete>& keyboards = devices_[DirectInputDevice::Keyboard];
    for (uint32_t i = 0; i < keyboards.Count(); ++i)
        if (static_cast<DirectInputDevice_Keyboard*>(keyboards.Get(i))->IsKeyDown(scanCode)) return true;
    return false;
}

DirectInputDevice* DirectInput::Device(int type, uint32_t index) const {
    // A type outside 0..2 gives null.
    if (type < 0 || type > 2) return nullptr;
    return devices_[type].GetChecked(index);
}

DirectInputDevice* DirectInput::NextEvent(int type, DirectInputItem& item, bool restart) {
    // restart starts the walk again at the first device. Without it, the walk continues from the
    // shared position, whatever type the previous call asked for.
    if (restart) {
        g_walkDevice = 0;
        g_walkPosition = 0;
    }
    // The restart comes before the type check, so a call with a bad type still resets the walk.
    if (type < 0 || type > 2) return nullptr;
    const Array<DirectInputDevice*, DeletePolicy_Delete>& list = devices_[type];
    while (g_walkDevice < list.Count()) {
        DirectInputDevice* device = list.Get(g_walkDevice);
        // A device with nothing more held moves the walk to the next device at position 0. At the
        // end the walk stays put, so later calls without restart return null.
        if (device->NextHeld(g_walkPosition, item) == 1) return device;
        ++g_walkDevice;
        g_walkPosition = 0;
    }
    return nullptr;
}
