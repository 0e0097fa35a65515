#pragma once
// Names of gamepad buttons and directions as players know them ("A", "LB", "Start"), for the
// controls pages and for bindings captured from a pad. Pads are read in SDL's standard layout
// (see DirectInputDevice_Joystick), so the names hold for every make.
#include <cstdint>

class DirectInput;
struct DeviceEvent;

// The name of a pad button number (0 A, 1 B, ... 21 LT, 22 RT); null past the last one.
const char* PadButtonName(unsigned button);

// Writes the display name of a binding when it is a button or direction of a gamepad that is
// plugged in ("Pad 1 A", "Pad 2 Left"), numbered as the players' pads are; false (and the
// buffer left alone) for any other binding, whose own stored name is the one to show.
bool PadBindingName(const DirectInput& devices, const DeviceEvent& binding, char out[32]);

// The same for an event of the n-th pad (0 first).
void PadEventName(const DeviceEvent& event, int pad, char out[32]);

// The text the controls pages show for a trigger's binding: a plugged-in pad's own name for its
// button or direction ("Pad 1 A"), whatever name the binding was stored with; otherwise the stored
// name; and for a binding stored without one (a hand-edited settings.dat), the key's name or a
// name made from the joystick numbers ("Joy Btn. 4", "Joy Left") rather than a blank that would
// read as unbound.
// An empty binding gives the empty text. `devices` may be null (no devices opened).
void BindingDisplayName(const DirectInput* devices, const DeviceEvent& binding, char out[32]);
