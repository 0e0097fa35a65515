/*
 * Turns raw device, pad and pointer events into per-pass input state. HandleDeviceEvent and
 * HandlePadEvent mark matching triggers pressed and seen, HandlePointer files each pointer event
 * into a slot, and Navigate tracks menu codes. Update closes a pass: it releases every trigger not
 * seen since the last Update, counts held pointers and moves capture forward. Capture runs in
 * steps: StartCapture clears a trigger's binding, the first Update with no events since then arms
 * it, and the next device event becomes the binding. Bindings travel to and from the settings
 * store as text through FormatBinding and ParseBinding.
 */
#include "engine/input/Input.h"

#include "engine/core/Settings.h"
#include "engine/input/KeyNames.h"
#include "platform/RAL.h"

#include <cstring>
#include <ctime>

// ---- DeviceEvent -----------------------------------------------------------------------------

void DeviceEvent::Clear() {
    // Zeroes every field, name included, so the result satisfies IsEmpty and reads as unbound.
    std::memset(this, 0, sizeof *this);
}

// All four numbers must be zero and the name blank; an empty binding means unbound and is skipped
// by every matching loop.
bool DeviceEvent::IsEmpty() const {
    return code == 0 && kind == 0 && device == 0 && reserved == 0 && name[0] == 0;
}

// The name is not compared, so a binding stored under one display name still matches an event
// reported with another.
bool DeviceEvent::Matches(const DeviceEvent& o) const {
    return code == o.code && kind == o.kind && device == o.device && reserved == o.reserved;
}

void DeviceEvent::SetName(const char* text) {
    // A null text gives an empty name; a 40-character text keeps its first 31 characters, and the
    // rest of the buffer is zero-filled so name[31] is always 0.
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > 31) n = 31;
    if (n > 0) std::memcpy(name, text, n);
    std::memset(name + n, 0, sizeof name - n);
}

void PointerSlot::Reset() {
    pointer = 0;
    active = false;
    x = y = 0.0f;
    lastKind = 1;
    // Both the latest and the previous event of each of the five kinds become kind None with time
    // 0.
    for (int k = 0; k < 5; ++k) {
        latest[k] = PointerEvent{0.0f, 0.0f, PointerEvent::None, 0.0, 0};
        previous[k] = latest[k];
    }
}

InputTrigger::InputTrigger(int id, const char* triggerName, const char* triggerLabel, const DeviceEvent& defaults)
    : identifier(id), binding(defaults), defaultBinding(defaults) {
    name.Set(triggerName);
    label.Set(triggerLabel);
}

// ---- Input -----------------------------------------------------------------------------------

Input::Input(Settings* settings) : settings_(settings) {
    // Ten slots by default.
    SetPointerSlots(10);
}

Input::~Input() {
    delete[] slots_;
}

void Input::SetPointerSlots(int count) {
    // A negative count or the current count leaves the slots untouched; otherwise all old slot
    // state is discarded. A count of zero leaves no slots, and HandlePointer then returns after
    // counting the event.
    if (count == slotCount_ || count < 0) return;
    delete[] slots_;
    slots_ = count > 0 ? new PointerSlot[size_t(count)] : nullptr;
    slotCount_ = count;
    for (int i = 0; i < count; ++i) slots_[i].Reset();
}

void Input::AddTrigger(InputTrigger* trigger) {
    if (trigger == nullptr) return;
    trigger->binding = trigger->defaultBinding;
    // A zero result from Add deletes the trigger here and skips the settings registration, so the
    // caller must not use the pointer afterwards.
    if (triggers_.Add(trigger) == 0) {
        delete trigger;
        return;
    }
    if (settings_ != nullptr) settings_->Register(trigger->name.CStr(), nullptr);
}

void Input::AddGameTriggers() {
    struct Row {
        const char* name;
        const char* label;
        unsigned key;  // scan code, 0 = unbound
    };
    static const Row rows[16] = {
        {"p1up", "Up", Scan_Up},
        {"p1down", "Down", Scan_Down},
        {"p1left", "Left", Scan_Left},
        {"p1right", "Right", Scan_Right},
        {"p1fire", "Fire", Scan_RightCtrl},
        {"p1nova", "Nova", Scan_RightAlt},
        {"p1slow", "Slow", 0},
        {"p1fast", "Fast", Scan_RightShift},
        {"p2up", "Up", Scan_W},
        {"p2down", "Down", Scan_S},
        {"p2left", "Left", Scan_A},
        {"p2right", "Right", Scan_D},
        {"p2fire", "Fire", Scan_LeftCtrl},
        {"p2nova", "Nova", Scan_LeftAlt},
        {"p2slow", "Slow", 0},
        {"p2fast", "Fast", Scan_LeftShift},
    };
    // Identifiers are the row indices, so 0..7 are player one and 8..15 player two, which
    // HandlePadEvent relies on with identifier / 8; a zero key leaves the binding cleared, meaning
    // unbound.
    for (int i = 0; i < 16; ++i) {
        DeviceEvent binding;
        binding.Clear();
        if (rows[i].key != 0) {
            binding.code = rows[i].key;
            binding.SetName(KeyName(rows[i].key));
        }
        AddTrigger(new InputTrigger(i, rows[i].name, rows[i].label, binding));
    }
}

InputTrigger* Input::GetTrigger(int identifier) const {
    // When triggers were added in identifier order, as AddGameTriggers does, the trigger sits at
    // the index equal to its identifier; the identifier check confirms the hit, and the linear
    // scan finds it otherwise.
    InputTrigger* direct = identifier >= 0 ? triggers_.GetChecked(uint32_t(identifier)) : nullptr;
    if (direct != nullptr && direct->identifier == identifier) return direct;
    for (uint32_t i = 0; i < triggers_.Count(); ++i)
        if (triggers_.Get(i)->identifier == identifier) return triggers_.Get(i);
    return nullptr;
}

bool Input::IsPressed(int identifier) const {
    const InputTrigger* t = GetTrigger(identifier);
    return t != nullptr && t->pressed;
}

void Input::HandleDeviceEvent(const DeviceEvent& event) {
    // Empty events are dropped before anything is counted.
    if (event.IsEmpty()) return;
    if (captureTarget_ == nullptr) {
        // Several triggers may share one binding, and all of them fire; holdCount counts matching
        // events until Update next releases the trigger.
        for (uint32_t i = 0; i < triggers_.Count(); ++i) {
            InputTrigger* t = triggers_.Get(i);
            if (!t->binding.IsEmpty() && t->binding.Matches(event)) {
                ++t->holdCount;
                t->seen = true;
                t->pressed = true;
            }
        }
    } else if (captureReady_) {
        captureReady_ = false;
        captureTarget_->binding = event;
        captureTarget_->binding.name[31] = 0;
        // Kept for one pass so Update can clear this binding again when the held navigation code
        // is the back input.
        boundThisPass_ = captureTarget_;
        captureTarget_ = nullptr;
        bindingJustFinished_ = true;
        bindingNotice_ = true;
    }
    // Counted on every path, so Update sees whether anything arrived since capture started or was
    // armed.
    ++eventsSinceArmed_;
    ++eventsThisPass_;
}

DeviceEvent Input::PadDefault(int identifier) {
    DeviceEvent e;
    e.Clear();
    // identifier % 8 picks the role, so 3 (p1right) and 11 (p2right) both give direction code 8;
    // identifiers outside 0..15 give an empty event.
    if (identifier < 0 || identifier > 15) return e;
    // up, down, left, right as stick / d-pad directions; then fire, Nova, slow, fast as buttons.
    static const uint32_t codes[8] = {1, 2, 4, 8, 1u << 0, 1u << 1, 1u << 9, 1u << 10};
    const int role = identifier % 8;
    e.code = codes[role];
    e.kind = role < 4 ? DeviceEvent::JoystickDirection : DeviceEvent::JoystickButton;
    return e;
}

void Input::HandlePadEvent(const DeviceEvent& event, int pad) {
    if (!padDefaults_ || captureTarget_ != nullptr || event.IsEmpty() || pad < 0 || pad > 1) return;
    for (uint32_t i = 0; i < triggers_.Count(); ++i) {
        InputTrigger* t = triggers_.Get(i);
        // Only the game triggers of this pad's player pass: for pad 1 that is identifiers 8..15,
        // since 9 / 8 is 1.
        if (t->identifier < 0 || t->identifier > 15 || t->identifier / 8 != pad) continue;
        const DeviceEvent d = PadDefault(t->identifier);
        // The device is not compared; which player the event belongs to comes only from the pad
        // argument.
        if (d.code != event.code || d.kind != event.kind) continue;
        // Bound to this very event already: HandleDeviceEvent counted it.
        if (!t->binding.IsEmpty() && t->binding.Matches(event)) continue;
        ++t->holdCount;
        t->seen = true;
        t->pressed = true;
    }
}

void Input::HandlePointer(const PointerEvent& original) {
    // Counted even with no slots, so IsIdle still sees the activity.
    ++eventsThisPass_;
    if (slotCount_ == 0) return;
    PointerEvent event = original;
    if (event.kind == PointerEvent::RelativeMove) {
        event.x *= 0.001f;
        event.y *= 0.001f;
    } else {
        RAL::WindowToViewport(event.x, event.y, false);
    }
    // A time of zero or less is replaced by the current wall-clock seconds.
    if (event.time <= 0.0) event.time = double(std::time(nullptr));

    PointerSlot* slot = nullptr;
    // A slot already tracking this pointer while active is preferred; otherwise the first inactive
    // slot is taken.
    for (int i = 0; i < slotCount_ && slot == nullptr; ++i)
        if (slots_[i].active && slots_[i].pointer == event.pointer) slot = &slots_[i];
    for (int i = 0; i < slotCount_ && slot == nullptr; ++i)
        if (!slots_[i].active) slot = &slots_[i];
    if (slot == nullptr) {
        // More pointers than slots: start over with the newest one.
        for (int i = 0; i < slotCount_; ++i) slots_[i].Reset();
        slot = &slots_[0];
    }

    // Kinds outside 0..4 are filed under Up, while lastKind below keeps the original value.
    const int kind = event.kind >= 0 && event.kind < 5 ? event.kind : PointerEvent::Up;
    // Relative moves accumulate while the slot is active: deltas scaled to 0.002 and then 0.003
    // leave 0.005 in latest.
    if (kind == PointerEvent::RelativeMove && slot->active) {
        event.x += slot->latest[kind].x;
        event.y += slot->latest[kind].y;
    }
    slot->previous[kind] = slot->latest[kind];
    slot->latest[kind] = event;
    slot->lastKind = event.kind;
    if (event.kind != 1) {
        slot->x = event.x;
        slot->y = event.y;
    }
    if (!slot->active) slot->pointer = event.pointer;
    // Active only while the last kind is Down or Drag, so an Up frees the slot for another
    // pointer.
    slot->active = slot->lastKind == PointerEvent::Down || slot->lastKind == PointerEvent::Drag;
}

void Input::HandleHover(float windowX, float windowY) {
    RAL::WindowToViewport(windowX, windowY, false);
    hoverX_ = windowX;
    hoverY_ = windowY;
    ++hoverMoves_;
}

void Input::Navigate(int code) {
    if (captureTarget_ != nullptr || bindingJustFinished_) {
        held_ = code;  // the input that made a binding must not also move through the menu
        return;
    }
    // Repeating the held code gives no new press; a different code becomes both held and pressed,
    // so a press shows until the next Navigate call. Passing 0 clears both, so the same code
    // pressed again counts anew.
    if (code == held_) {
        pressed_ = 0;
    } else {
        held_ = code;
        pressed_ = code;
    }
}

void Input::Update() {
    eventsLastPass_ = eventsThisPass_;
    eventsThisPass_ = 0;
    activePointers_ = 0;
    for (int i = 0; i < slotCount_; ++i)
        if (IsPointerHeld(&slots_[i])) ++activePointers_;
    if (captureTarget_ != nullptr) {
        // Capture is armed only after a whole pass with no events, so the input that started
        // capture is not taken as the binding.
        if (eventsSinceArmed_ == 0) captureReady_ = true;
    } else if (boundThisPass_ != nullptr && held_ == 2) {
        boundThisPass_->binding.Clear();  // a back input while binding leaves the trigger unbound
    }
    // Reset every pass, so BoundThisPass and the guard in Navigate hold for one pass only.
    boundThisPass_ = nullptr;
    eventsSinceArmed_ = 0;
    bindingJustFinished_ = false;
    // A trigger stays pressed only while events keep marking it seen; one pass without a matching
    // event releases it and zeroes holdCount.
    for (uint32_t i = 0; i < triggers_.Count(); ++i) {
        InputTrigger* t = triggers_.Get(i);
        if (t->seen) {
            t->seen = false;
        } else {
            t->pressed = false;
            t->holdCount = 0;
        }
    }
}

void Input::StartCapture(int identifier) {
    // Ignored while another capture runs or for an unknown identifier; the binding is cleared at
    // once and reads as unbound until an event is captured.
    if (captureTarget_ != nullptr) return;
    InputTrigger* t = GetTrigger(identifier);
    if (t == nullptr) return;
    captureTarget_ = t;
    t->binding.Clear();
    captureReady_ = false;
    bindingJustFinished_ = false;
}

// Cancelling keeps the binding as StartCapture cleared it, but raises the notice and the Navigate
// guard just as a finished capture does.
void Input::EndCapture() {
    if (captureTarget_ == nullptr) return;
    captureTarget_ = nullptr;
    bindingJustFinished_ = true;
    bindingNotice_ = true;
}

bool Input::TakeBindingNotice() {
    // Reading clears the notice, so each finished capture is reported once.
    const bool notice = bindingNotice_;
    bindingNotice_ = false;
    return notice;
}

PointerSlot* Input::FindPointer(int pointer) {
    // Matches the pointer number whether the slot is active or not; the first match wins.
    for (int i = 0; i < slotCount_; ++i)
        if (slots_[i].pointer == pointer) return &slots_[i];
    return nullptr;
}

bool Input::IsPointerHeld(const PointerSlot* slot) const {
    return slot != nullptr && (slot->lastKind == PointerEvent::Down || slot->lastKind == PointerEvent::Drag);
}

bool Input::IsIdle() const {
    for (int i = 0; i < slotCount_; ++i)
        if (slots_[i].active) return false;
    // Idle needs no active pointer, no events in this pass or the last, and no pending navigation
    // press.
    return eventsThisPass_ == 0 && eventsLastPass_ == 0 && pressed_ == 0;
}

void Input::FormatBinding(const DeviceEvent& b, StringDyn& out) {
    if (b.IsEmpty()) {
        out.Clear();
        return;
    }
    // The name is copied and terminated locally, so Format never reads past 31 characters; a Right
    // Ctrl key gives "157-0-0-0-" followed by its name.
    char name[32];
    std::memcpy(name, b.name, 31);
    name[31] = 0;
    out.Format("%u-%u-%u-%u-%s", b.code, b.kind, b.device, b.reserved, name);
}

bool Input::ParseBinding(const char* text, DeviceEvent& out) {
    // On any failure out stays cleared, that is unbound. After the fourth number a name is read
    // only when a '-' follows, so "5-0-0-0" parses with an empty name and "5-0-0-0x" parses but
    // drops the "x".
    out.Clear();
    if (text == nullptr) return false;
    uint32_t numbers[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        // Plain decimal digits only: no sign, no blanks, nothing beyond 32 bits.
        if (*p < '0' || *p > '9') return false;
        uint64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + uint64_t(*p - '0');
            // Checked after each digit, so "4294967296" fails instead of wrapping.
            if (v > 0xFFFFFFFFull) return false;
            ++p;
        }
        numbers[i] = uint32_t(v);
        if (i < 3) {
            if (*p != '-') return false;
            ++p;
        }
    }
    out.code = numbers[0];
    out.kind = numbers[1];
    out.device = numbers[2];
    out.reserved = numbers[3];
    if (*p == '-') out.SetName(p + 1);
    return true;
}

void Input::SaveBindings() {
    if (settings_ == nullptr) return;
    StringDyn text;
    for (uint32_t i = 0; i < triggers_.Count(); ++i) {
        const InputTrigger* t = triggers_.Get(i);
        // An unbound trigger is written as an empty text.
        FormatBinding(t->binding, text);
        settings_->Set(t->name.CStr(), text.CStr());
    }
}

void Input::LoadBindings() {
    if (settings_ == nullptr) return;
    for (uint32_t i = 0; i < triggers_.Count(); ++i) {
        InputTrigger* t = triggers_.Get(i);
        const StringDyn& value = settings_->Get(t->name.CStr());
        // An empty stored value keeps the default that AddTrigger set; a value that fails to parse
        // leaves the binding cleared, because ParseBinding clears first.
        if (value.Length() == 0) continue;
        ParseBinding(value.CStr(), t->binding);
    }
}
