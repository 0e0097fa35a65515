#pragma once
// Whole-file helpers and path operations.

#include "engine/core/Array.h"
#include "engine/core/StringDyn.h"

#include <cstddef>
#include <cstdint>

// Writes `size` bytes to `path` so that the file is either the old one or the
// complete new one: the bytes go to a temporary file in the same folder, which is
// flushed and renamed over the target. On failure the temporary file is removed and
// any previous file is left untouched. A target that is a symbolic link is replaced
// through the link (the file it points to is rewritten), so linked data files keep
// working. A new file gets the usual permissions (0666 less the umask); an existing
// file keeps its permissions.
bool WriteFileAtomic(const char* path, const void* data, size_t size);
