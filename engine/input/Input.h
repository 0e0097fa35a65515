#pragma once
// The engine's input hub: pointer slots (mouse buttons and movement in viewport fractions),
// the menu navigation code (held and newly pressed), and the named, rebindable triggers that
// keyboard keys and joystick directions or buttons press. Bindings live in the settings store,
// one key per trigger, as "code-kind-device-reserved-name".
#include "engine/core/Array.h"
#include "engine/core/StringDyn.h"

#include <cstdint>

class Settings;

// A device event, and the binding record of a trigger.
struct DeviceEvent {
    enum { Key = 0, JoystickDirection = 1, JoystickButton = 2 };
    uint32_t code;  // scan code, one direction bit (1 up, 2 down, 4 left, 8 right) or 1 << button
    uint32_t kind;
    uint32_t device;    // 0 for keyboards; a joystick's device value
    uint32_t reserved;  // always 0
    char name[32];      // display name, at most 31 characters

    void Clear();
    bool IsEmpty() const;
    bool Matches(const DeviceEvent& other) const;
    void SetName(const char* text);  // truncates to 31 characters
};

struct PointerEvent {
    enum { Up = 0, RelativeMove = 2, Down = 3, Drag = 4, None = 5 };
    float x, y;
    int kind;
    double time;  // seconds since 1970; ≤ 0 means "now"
    int pointer;  // 1 left button, 2 another button, −1 relative mouse
};

struct PointerSlot {
    int pointer;
    bool active;
    float x, y;
    int lastKind;
    PointerEvent latest[5];
    PointerEvent previous[5];
    void Reset();
};

class InputTrigger {
public:
    InputTrigger(int identifier, const char* name, const char* label, const DeviceEvent& defaultBinding);
    virtual ~InputTrigger() {}

    int identifier;
    DeviceEvent binding;
    DeviceEvent defaultBinding;
    StringDyn name;  // also the settings key
    StringDyn label;
    bool pressed = false;
    bool oneShot = false;
    int holdCount = 0;
    bool seen = false;
};

class Input {
public:
    explicit Input(Settings* settings);
    ~Input();

    void SetPointerSlots(int count);
    int PointerSlotCount() const { return slotCount_; }
    PointerSlot* Slot(int index) { return index >= 0 && index < slotCount_ ? &slots_[index] : nullptr; }

    // Takes ownership; the trigger's default binding becomes its binding and its settings key is
    // registered with an empty default.
    void AddTrigger(InputTrigger* trigger);
    // The sixteen triggers of the game ("p1up" … "p2fast") with their default keys.
    void AddGameTriggers();
    InputTrigger* GetTrigger(int identifier) const;
    uint32_t TriggerCount() const { return triggers_.Count(); }
    bool IsPressed(int identifier) const;

    void HandleDeviceEvent(const DeviceEvent& event);
    // An event of a gamepad (pad 0 is player 1's, pad 1 player 2's) for the gamepad layer that
    // sits under the game triggers' own bindings: the left stick or d-pad moves, A fires, B fires
    // the Nova, the left shoulder is slow and the right fast, for the player whose pad it is.
    // The triggers' own bindings (keys, or any pad button bound on the controls pages) still
    // count; this layer only adds the pads. Nothing happens while a binding is being captured or
    // when the layer is off.
    void HandlePadEvent(const DeviceEvent& event, int pad);
    void SetPadDefaults(bool on) { padDefaults_ = on; }
    bool PadDefaults() const { return padDefaults_; }
    // Whether the machine has a touch screen (the host asks SDL when it starts). Screens show
    // their on-screen buttons by it.
    void SetTouchScreen(bool present) { touchScreen_ = present; }
    bool TouchScreen() const { return touchScreen_; }
    // The pad event that the layer binds to a game trigger (0..15), or an empty event.
    static DeviceEvent PadDefault(int identifier);
    void HandlePointer(const PointerEvent& event);
    // The mouse moved with no button held (window pixels): menus move their focus to the control
    // under it. HoverMoves counts the moves, so a reader sees whether there was one since it last
    // looked; HoverX/HoverY are the last position in viewport fractions.
    void HandleHover(float windowX, float windowY);
    unsigned HoverMoves() const { return hoverMoves_; }
    float HoverX() const { return hoverX_; }
    float HoverY() const { return hoverY_; }
    void Navigate(int code);
    int NavigationHeld() const { return held_; }
    int NavigationPressed() const { return pressed_; }
    // A layout that acted on the newly pressed code takes it, so nothing after it acts again.
    void ConsumeNavigation() { pressed_ = 0; }
    void Update();

    void StartCapture(int identifier);
    void EndCapture();
    bool IsCapturing() const { return captureTarget_ != nullptr; }
    InputTrigger* BoundThisPass() const { return boundThisPass_; }
    bool TakeBindingNotice();

    PointerSlot* FindPointer(int pointer);
    bool IsPointerHeld(const PointerSlot* slot) const;
    bool IsIdle() const;
    int ActivePointers() const { return activePointers_; }

    void SaveBindings();
    void LoadBindings();

    // The persisted text of a binding ("" for an empty one) and its parser; a text that does not
    // hold four numbers gives an empty binding.
    static void FormatBinding(const DeviceEvent& binding, StringDyn& out);
    static bool ParseBinding(const char* text, DeviceEvent& out);

private:
    bool padDefaults_ = true;
    bool touchScreen_ = false;
    PointerSlot* slots_ = nullptr;
    int slotCount_ = 0;
    int held_ = 0;
    int pressed_ = 0;
    Array<InputTrigger*, DeletePolicy_Delete> triggers_;
    InputTrigger* captureTarget_ = nullptr;
    InputTrigger* boundThisPass_ = nullptr;
    int eventsSinceArmed_ = 0;
    bool captureReady_ = false;
    bool bindingJustFinished_ = false;
    Settings* settings_;
    bool bindingNotice_ = false;
    int eventsLastPass_ = 0;
    int eventsThisPass_ = 0;
    int activePointers_ = 0;
    unsigned hoverMoves_ = 0;
    float hoverX_ = 0.0f, hoverY_ = 0.0f;
};
