#pragma once
// What the host does with the devices once per idle pass, after DirectInput::Poll and
// UpdateNavigation: turn the devices' direction into a navigation code, and hand every held key,
// joystick direction and joystick button to the input hub as device events.
class DirectInput;
class Input;

// Navigation codes: 1 pause, 2 back, 3 confirm, 4 up, 5 down, 6 left, 7 right; 0 none.
// `fallback` (the wheel's code, or 0) is kept when no device shows a direction and neither
// Escape nor Pause is held.
int NavigationCodeFromDevices(const DirectInput& devices, int fallback);

// Delivers the held keys, then every joystick's directions and buttons. Names are filled in only
// while a trigger waits for a new binding ("Joy 1 Up", "Joy 2 Btn. 3", the key's name).
void DeliverDeviceEvents(DirectInput& devices, Input& input);
