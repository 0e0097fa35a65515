#pragma once
// Opens a document or an address with the desktop's preferred program.

// Starts "xdg-open TARGET" without a shell: the target is passed as one argument,
// so its text can never become a command. The child is reaped in the background.
// Returns false for an empty target, a target that xdg-open would read as an
// option (leading '-'), or when the program cannot be started.
bool OpenExternal(const char* target);
