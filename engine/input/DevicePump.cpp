/*
 * Turns the devices' polled state into a navigation code and into the device events the input hub
 * consumes. NavigationCodeFromDevices maps the devices' direction onto navigation codes, then
 * checks Escape and Pause. DeliverDeviceEvents walks the held keys, then each joystick's held
 * state through NextEvent. It splits a joystick's direction bits and button bits into one event
 * per set bit.
 */
#include "engine/input/DevicePump.h"

#include "engine/input/DirectInput.h"
#include "engine/input/Input.h"
#include "engine/input/KeyNames.h"
#include "engine/input/PadNames.h"

#include <cstdio>

int NavigationCodeFromDevices(const DirectInput& devices, int fallback) {
    // Indexed by the device direction 0..6, so direction 1 (down) gives 5; confirm gives 3, and
    // back and escape both give 2.
    static const int codes[7] = {4, 5, 6, 7, 3, 2, 2};  // up, down, left, right, confirm, back, escape
    const int d = devices.GetNavigation();
    if (d >= 0 && d < 7) return codes[d];
    if (d == DirectInputDevice::Pause) return 1;
    // The keys are checked only when no device direction is in range, so a device direction wins
    // over Escape, and Escape wins over Pause.
    if (devices.IsKeyDown(Scan_Escape)) return 2;
    if (devices.IsKeyDown(Scan_Pause)) return 1;
    return fallback;
}

void DeliverDeviceEvents(DirectInput& devices, Input& input) {
    DeviceEvent event;
    event.Clear();
    const bool capturing = input.IsCapturing();
    // The first NextEvent call restarts the walk and later calls continue it; the walk's position
    // is shared, so no other NextEvent walk may run inside these loops.
    DirectInputItem item{0, 0};
    for (DirectInputDevice* d = devices.NextEvent(DirectInputDevice::Keyboard, item, true); d != nullptr;
         d = devices.NextEvent(DirectInputDevice::Keyboard, item, false)) {
        event.code = item.code;
        // Key names are looked up only while a binding is being captured.
        if (capturing) event.SetName(KeyName(item.code));
        input.HandleDeviceEvent(event);
    }
    static const char* const directions[4] = {"Up", "Down", "Left", "Right"};
    unsigned number = 0;
    char name[32];
    for (DirectInputDevice* d = devices.NextEvent(DirectInputDevice::Joystick, item, true); d != nullptr;
         d = devices.NextEvent(DirectInputDevice::Joystick, item, false)) {
        // NextEvent returns only joysticks with something held, so number counts those from 1, and
        // a joystick with nothing held does not take a number.
        ++number;
        event.Clear();
        event.device = d->DeviceValue();
        // Player 1's pad or player 2's (-1: a plain joystick, or a third pad).
        int pad = -1;
        for (int n = 0; n < 2 && pad < 0; ++n)
            if (devices.GamePad(n) == d) pad = n;
        // The low four bits are up, down, left and right (1, 2, 4, 8). Each set bit becomes its
        // own event, so a diagonal such as 5 (up and left) is delivered as two events.
        if (item.code & 0x0F) {
            event.kind = DeviceEvent::JoystickDirection;
            for (unsigned i = 0; i < 4; ++i) {
                if ((item.code & (1u << i)) == 0) continue;
                event.code = 1u << i;
                if (capturing) {
                    if (static_cast<DirectInputDevice_Joystick*>(d)->IsGamePad())
                        PadEventName(event, pad >= 0 ? pad : int(number) - 1, name);
                    else
                        std::snprintf(name, sizeof name, "Joy %u %s", number, directions[i]);
                    event.SetName(name);
                }
                input.HandleDeviceEvent(event);
                input.HandlePadEvent(event, pad);
            }
        }
        if (item.buttons != 0) {
            event.kind = DeviceEvent::JoystickButton;
            // Each held button 0..31 is delivered alone with code 1 << i and named counting from
            // 1, so bit 2 of joystick 1 becomes "Joy 1 Btn. 3".
            for (unsigned i = 0; i < 32; ++i) {
                if ((item.buttons & (1u << i)) == 0) continue;
                event.code = 1u << i;
                if (capturing) {
                    if (static_cast<DirectInputDevice_Joystick*>(d)->IsGamePad())
                        PadEventName(event, pad >= 0 ? pad : int(number) - 1, name);
                    else
                        std::snprintf(name, sizeof name, "Joy %u Btn. %u", number, i + 1);
                    event.SetName(name);
                }
                input.HandleDeviceEvent(event);
                input.HandlePadEvent(event, pad);
            }
        }
    }
}
