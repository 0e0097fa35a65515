#pragma once
// Where the per-user data and the program live on this system.
// Plain C buffers: this layer sits below the engine's own string type.

#include <cstddef>

// The XDG data folder: $XDG_DATA_HOME when it is an absolute path, otherwise the
// home folder ($HOME, else the password database) followed by "/.local/share".
// Written without a trailing slash. Returns false (and an empty buffer) when no
// folder can be found or it does not fit in `size` bytes.
bool XdgDataHome(char* buffer, size_t size);

// The folder holding the running executable (from /proc/self/exe), with a trailing
// '/'. Returns false (and an empty buffer) when it cannot be read or does not fit.
bool ExecutableFolder(char* buffer, size_t size);

// The user's pictures folder: $XDG_PICTURES_DIR when it is an absolute path, else the
// XDG_PICTURES_DIR line of user-dirs.dirs in $XDG_CONFIG_HOME (default ~/.config) as the
// xdg-user-dirs tool writes it ("$HOME/Pictures" or an absolute path), else ~/Pictures.
// Written without a trailing slash; false (and an empty buffer) when no home folder is known.
bool XdgPicturesDir(char* buffer, size_t size);
