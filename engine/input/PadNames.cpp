/*
 * Builds the text shown for bindings and pad events. BindingDisplayName tries, in order, a
 * plugged-in pad's own names through PadBindingName, the name stored with the binding, the key's
 * name, and finally a generic joystick name made from the code bit.
 */
#include "engine/input/PadNames.h"

#include "engine/input/DirectInput.h"
#include "engine/input/Input.h"
#include "engine/input/KeyNames.h"

#include <cstdio>

namespace {
// Indexed by button number; the size is the joystick class's button count.
const char* const kButtons[DirectInputDevice_Joystick::Pad_Buttons] = {
    "A",        "B",        "X",        "Y",        "Back",     "Guide",  "Start",   "L-Stick",
    "R-Stick",  "LB",       "RB",       "D-Up",     "D-Down",   "D-Left", "D-Right", "Misc",
    "Paddle 1", "Paddle 2", "Paddle 3", "Paddle 4", "Touchpad", "LT",     "RT",
};
const char* const kDirections[4] = {"Up", "Down", "Left", "Right"};
}  // namespace

const char* PadButtonName(unsigned button) {
    return button < DirectInputDevice_Joystick::Pad_Buttons ? kButtons[button] : nullptr;
}

void PadEventName(const DeviceEvent& event, int pad, char out[32]) {
    const char* what = "?";
    // Only a single-bit code gets a name, and "?" stays for zero or several bits; a button event
    // with code 1u << 9 on pad 1 gives "Pad 2 LB".
    for (unsigned i = 0; i < 32; ++i) {
        if (event.code != (1u << i)) continue;
        if (event.kind == DeviceEvent::JoystickDirection && i < 4) what = kDirections[i];
        if (event.kind == DeviceEvent::JoystickButton && PadButtonName(i) != nullptr) what = PadButtonName(i);
    }
    std::snprintf(out, 32, "Pad %d %s", pad + 1, what);
}

bool PadBindingName(const DirectInput& devices, const DeviceEvent& binding, char out[32]) {
    if (binding.kind != DeviceEvent::JoystickDirection && binding.kind != DeviceEvent::JoystickButton) return false;
    for (int n = 0; n < 8; ++n) {
        const DirectInputDevice_Joystick* pad = devices.GamePad(n);
        // Pads are tried as 0..7 and the search stops at the first n without a pad; the pad's
        // index n becomes the number shown.
        if (pad == nullptr) return false;
        // Matched on the device value alone; the kind was checked above.
        if (pad->DeviceValue() != binding.device) continue;
        PadEventName(binding, n, out);
        return true;
    }
    return false;
}

void BindingDisplayName(const DirectInput* devices, const DeviceEvent& binding, char out[32]) {
    out[0] = 0;
    if (devices != nullptr && PadBindingName(*devices, binding, out)) return;
    if (binding.name[0] != 0) {
        std::snprintf(out, 32, "%s", binding.name);
        return;
    }
    if (binding.kind == DeviceEvent::Key && binding.code != 0) {
        const char* key = KeyName(binding.code);
        if (key != nullptr) std::snprintf(out, 32, "%s", key);
        return;
    }
    // For a binding with no name and no key: direction bit 2 gives "Joy Left" and button bit 3
    // gives "Joy Btn. 4"; any other code leaves the text empty.
    for (unsigned i = 0; i < 32; ++i) {
        if (binding.code != (1u << i)) continue;
        if (binding.kind == DeviceEvent::JoystickDirection && i < 4)
            std::snprintf(out, 32, "Joy %s", kDirections[i]);
        else if (binding.kind == DeviceEvent::JoystickButton)
            std::snprintf(out, 32, "Joy Btn. %u", i + 1);
    }
}
