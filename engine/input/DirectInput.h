#pragma once
// The input device layer on SDL2: keyboards, mice and joysticks (gamepads included), read once
// per frame. Keys keep the classic PC scan-code numbering (see KeyNames.h) so bindings and key
// names stay the same on every platform. A joystick's instance identifier is its 16-byte SDL
// GUID; its device value (the sum of the GUID's four 32-bit words) identifies it in bindings.
//
// SDL reports keyboard and mouse changes as events, so the layer watches SDL's event queue
// (an event watch sees every event, also those pushed by SDL_PushEvent) and keeps a live state
// that Poll copies into the polled state; joysticks are read directly from SDL at Poll.
// Presses seen in the queue are counted until a poll has shown them: a key or button pressed
// and let go between two polls still reads as held for one poll, and one released and pressed
// again reads as released for one poll and then held, so a short tap is never lost.
// Devices plugged in while the game runs are picked up at the next Poll.
#include "engine/core/Array.h"
#include "engine/core/CriticalSection.h"
#include "engine/core/RefCounting.h"
#include "engine/core/StringDyn.h"

#include <cstdint>

union SDL_Event;
struct _SDL_Joystick;
struct _SDL_GameController;

// One held item of a device: a keyboard scan code, or a joystick's direction bits (1 up, 2 down,
// 4 left, 8 right) with its held-button bits.
struct DirectInputItem {
    uint8_t code;
    uint32_t buttons;
};

// A captured binding of a device item (kept for the capture operations of the devices).
class InputMappingItem : public RefCounting {
public:
    bool valid = false;
    int type = 0;
    uint8_t instance[16] = {};
    uint8_t code = 0;
    uint32_t buttons = 0;
};

class DirectInputDevice {
public:
    enum { Keyboard = 0, Joystick = 1, Mouse = 2 };
    // Navigation directions reported by Direction (Pause: a gamepad's Start button).
    enum { Up = 0, Down = 1, Left = 2, Right = 3, Confirm = 4, Back = 5, Escape = 6, None = 7, Pause = 8 };

    DirectInputDevice(int type, const uint8_t instance[16], const char* name);
    virtual ~DirectInputDevice();
    virtual bool Read() = 0;
    virtual int Direction() { return None; }
    virtual bool Capture(InputMappingItem& record);
    virtual bool IsHeld(const InputMappingItem& record);
    virtual void ClearState() = 0;
    virtual bool AnyHeld() = 0;
    // The held item after `position`: 1 with the item, −1 past the device's last held item.
    virtual int NextHeld(int& position, DirectInputItem& item) = 0;

    int Type() const { return type_; }
    const uint8_t* InstanceId() const { return instance_; }
    const StringDyn& InstanceName() const { return name_; }
    // Sum modulo 2^32 of the instance identifier's four little-endian 32-bit words.
    uint32_t DeviceValue() const;

protected:
    // Capture helper: records `code`/`buttons` once the device has been seen with nothing held.
    bool CaptureItem(InputMappingItem& record, bool anythingHeld, uint8_t code, uint32_t buttons);

    int type_;
    uint8_t instance_[16];
    StringDyn name_;
    bool releasedSinceArmed_ = false;
};

class DirectInputDevice_Keyboard : public DirectInputDevice {
public:
    explicit DirectInputDevice_Keyboard(const uint8_t instance[16]);
    bool Read() override;
    int Direction() override;
    bool Capture(InputMappingItem& record) override;
    bool IsHeld(const InputMappingItem& record) override;
    void ClearState() override;
    bool AnyHeld() override;
    int NextHeld(int& position, DirectInputItem& item) override;

    bool IsKeyDown(unsigned scanCode) const { return scanCode < 256 && (state_[scanCode] & 0x80) != 0; }
    int SystemCombination() const { return systemCode_; }
    // Live state, changed by key events between polls. A down event for a key that is not
    // held live counts as a new press (the keyboard's own repeats do not).
    void SetLiveKey(unsigned scanCode, bool down);
    void ReleaseAllLive();
    bool IsLiveDown(unsigned scanCode) const { return scanCode < 256 && live_[scanCode] != 0; }

private:
    uint8_t state_[256];
    uint8_t live_[256];
    uint8_t pending_[256];  // presses not yet shown by a poll
    int systemCode_ = 8;
};

class DirectInputDevice_Mouse : public DirectInputDevice {
public:
    explicit DirectInputDevice_Mouse(const uint8_t instance[16]);
    bool Read() override;
    int Direction() override;
    void ClearState() override;
    bool AnyHeld() override;
    int NextHeld(int&, DirectInputItem&) override { return -1; }

    void AddLiveMotion(int dx, int dy, int wheel);
    void SetLiveButton(int index, bool down);
    int32_t AccumulatedX() const { return accX_; }
    int32_t AccumulatedY() const { return accY_; }
    int32_t AccumulatedWheel() const { return accWheel_; }

private:
    int32_t state_[3];  // x, y and wheel movement of the last read
    uint8_t buttons_[4];
    int32_t live_[3];
    uint8_t liveButtons_[4];
    uint8_t pendingButtons_[4];  // presses not yet shown by a read
    int32_t accX_ = 0, accY_ = 0, accWheel_ = 0;
};

// A joystick, or a gamepad that SDL's game-controller layer recognises (its mapping database,
// SDL_GAMECONTROLLERCONFIG, or the player's own mapping file). A gamepad is read in the
// controller layer's standard layout whatever its make, so the same button numbers mean the same
// buttons on every pad: 0 A, 1 B, 2 X, 3 Y, 4 Back, 5 Guide, 6 Start, 7 left stick, 8 right stick,
// 9 left shoulder, 10 right shoulder, 15-20 extra buttons and paddles, 21 left trigger, 22 right
// trigger (pulled past half way); the left stick is the first two axes and the d-pad the first
// hat.
class DirectInputDevice_Joystick : public DirectInputDevice {
public:
    enum {
        Pad_A = 0,
        Pad_B = 1,
        Pad_X = 2,
        Pad_Y = 3,
        Pad_Back = 4,
        Pad_Guide = 5,
        Pad_Start = 6,
        Pad_LeftStick = 7,
        Pad_RightStick = 8,
        Pad_LeftShoulder = 9,
        Pad_RightShoulder = 10,
        Pad_LeftTrigger = 21,
        Pad_RightTrigger = 22,
        Pad_Buttons = 23
    };
    // Takes ownership of the opened SDL joystick.
    DirectInputDevice_Joystick(_SDL_Joystick* joystick, const uint8_t instance[16], const char* name);
    // Takes ownership of the opened game controller (a gamepad).
    DirectInputDevice_Joystick(const uint8_t instance[16], const char* name, _SDL_GameController* pad);
    ~DirectInputDevice_Joystick() override;
    bool Read() override;
    int Direction() override;
    bool Capture(InputMappingItem& record) override;
    bool IsHeld(const InputMappingItem& record) override;
    void ClearState() override;
    bool AnyHeld() override;
    int NextHeld(int& position, DirectInputItem& item) override;

    int32_t SdlInstance() const { return sdlInstance_; }
    bool IsAttached() const;
    bool IsGamePad() const { return pad_ != nullptr; }
    // Shakes a gamepad that has rumble motors: strength 0..1, for `milliseconds`. False when the
    // device cannot rumble.
    bool Rumble(float strength, int milliseconds);
    uint32_t HeldButtons() const { return buttons_; }
    uint8_t DirectionBits() const { return directions_; }
    // The axes in the range 0..65535 (centre 32768) and the first hat in hundredths of a degree
    // clockwise from up (0xFFFFFFFF when centred), as last read.
    int32_t AxisX() const { return axes_[0]; }
    int32_t AxisY() const { return axes_[1]; }
    uint32_t Hat() const { return hats_[0]; }

    // Derives the held buttons and direction bits from the raw state (public for tests).
    void SetRawState(const int32_t axes[8], const uint32_t hats[4], const uint8_t buttons[32]);
    // A button press seen in the event queue, by the device's own button number; the next reads
    // show it even when the button was let go before them. On a gamepad the press counts for the
    // standard-layout button the mapping binds to that device button.
    void NoteButtonPress(int button);

private:
    void ReadPad(int32_t axes[8], uint32_t hats[4], uint8_t buttons[32]);

    _SDL_Joystick* joystick_;
    _SDL_GameController* pad_ = nullptr;
    int32_t sdlInstance_;
    int32_t axes_[8];  // x, y, z, rx, ry, rz, two sliders
    uint32_t hats_[4];
    uint8_t buttonBytes_[32];
    uint8_t pendingButtons_[32] = {};        // presses not yet shown by a read
    uint8_t pendingDeviceButtons_[32] = {};  // a pad's presses by device button, not yet mapped
    uint32_t buttons_ = 0;
    uint8_t directions_ = 0;
};

class DirectInput : public ComClass {
public:
    DirectInput();
    ~DirectInput() override;

    // Opens the devices; `window` is the SDL window they belong to (may be null). False when
    // SDL's event system cannot be started; then no device exists.
    bool Init(void* window);
    void Release();
    void Poll();
    // True when the navigation direction changed to something other than None.
    bool UpdateNavigation();
    int GetNavigation() const { return navigation_; }
    bool IsKeyDown(unsigned scanCode) const;
    // Walks the held items of every device of one type; `restart` starts from the first device.
    DirectInputDevice* NextEvent(int type, DirectInputItem& item, bool restart);
    uint32_t SystemCombinations() const { return systemSet_; }

    uint32_t DeviceCount(int type) const { return type >= 0 && type < 3 ? devices_[type].Count() : 0; }
    DirectInputDevice* Device(int type, uint32_t index) const;
    bool IsInitialised() const { return initialised_; }

    // Keyboard and mouse events; called by the SDL event watch (and usable directly).
    void HandleEvent(const SDL_Event& event);
    // Alt+Enter, the window's own key for full screen: Return or keypad Enter going down while an
    // Alt key is held (by the event's modifiers or by the keys' live state, for events that carry
    // none). That Return is the window's and never reaches the players' keys.
    bool IsFullscreenShortcut(const SDL_Event& event) const;

    // The player's own gamepad mappings (SDL's mapping-database text format), read by Init
    // before the devices are opened; empty: none. SDL_GAMECONTROLLERCONFIG is read by SDL.
    void SetMappingFile(const char* path) { mappingFile_.Set(path ? path : ""); }
    // Mappings read from that file at the last Init (-1: it could not be read).
    int UserMappings() const { return userMappings_; }
    // The n-th gamepad (0 first) in the order they were plugged in, or null. Player 1 plays
    // with the first, player 2 with the second.
    DirectInputDevice_Joystick* GamePad(int n) const;
    // Whether a ship's loss shakes its player's pad (a setting; on by default).
    void SetRumbleEnabled(bool on) { rumble_ = on; }
    bool RumbleEnabled() const { return rumble_; }
    // A ship of player 0 or 1 was lost: a short, strong shake of that player's pad, when rumble
    // is on and the pad has motors. False when nothing shook.
    bool RumbleShipLost(int player);

private:
    void OpenJoystick(int deviceIndex);
    void RescanJoysticks();
    bool Known(int32_t sdlInstance) const;

    Array<DirectInputDevice*, DeletePolicy_Delete> devices_[3];
    uint32_t systemSet_ = 0;
    int navigation_ = DirectInputDevice::None;
    void* window_ = nullptr;
    bool initialised_ = false;
    bool joysticksStarted_ = false;
    bool rescan_ = false;
    int pollSet_ = 7;        // bit per device type: all three are read
    int navigationSet_ = 3;  // keyboards and joysticks steer the menus; the mouse does not
    SmartPointer<InputMappingItem> capture_;
    StringDyn mappingFile_;
    int userMappings_ = 0;
    bool rumble_ = true;
};
