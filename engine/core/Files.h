#pragma once
// Whole-file helpers, path operations, zip extraction and Base64.
// Nothing here throws or shows a message: failures are return values.

#include "engine/core/Array.h"
#include "engine/core/StringDyn.h"

#include <cstddef>
#include <cstdint>

typedef Array<StringDyn*, DeletePolicy_Delete> StringList;

// How ReadWholeFile allocates its buffer, and so how the caller frees it.
enum AllocKind {
    Alloc_Array,  // new uint8_t[]: free with delete[]
    Alloc_Block,  // malloc: free with free()
};

// Reads root text + name (the name alone for root 8) whole. On success the buffer
// holds exactly *size bytes (plus a zero byte after them, not counted). An empty
// file, a failed open or a short read gives false, a null buffer and size 0.
bool ReadWholeFile(const char* name, int root, AllocKind kind, void** buffer, uint32_t* size);
void FreeWholeFile(void* buffer, AllocKind kind);

// Writes root text + name (the name alone for root 8) atomically, see WriteFileAtomic.
bool WriteWholeFile(const char* name, const void* bytes, size_t size, int root);

// Writes `size` bytes to `path` so that the file is either the old one or the
// complete new one: the bytes go to a temporary file in the same folder, which is
// flushed and renamed over the target. On failure the temporary file is removed,
// any previous file is left untouched and errno names the reason. A target that is a symbolic link is replaced
// through the link (the file it points to is rewritten), so linked data files keep
// working. A new file gets the usual permissions (0666 less the umask); an existing
// file keeps its permissions.
bool WriteFileAtomic(const char* path, const void* data, size_t size);

// Creates the folder part of `path` (up to and including its last '/' or '\') with
// all missing parents. An existing folder is fine. Returns whether the folder exists
// afterwards.
bool CreateFolders(const char* path);

// Cuts after the last '\' or '/' (the separator stays); no separator: empty.
void StripFileName(StringDyn& path);

// The text after the last '\' or '/' (the whole path when there is none); points
// into `path`.
const char* FileNamePart(const char* path);

// Appends every entry of the folder (without "." and ".."), sorted by name, to
// `out`. With `withFolder` each name is prefixed by the folder, with a '/' added
// unless it already ends in '\' or '/'. False when the folder cannot be read.
bool ListFolder(const char* folder, bool withFolder, StringList& out);

// The path names an existing file (not a folder) that this process may read.
bool IsReadable(const char* path);

// The user's login name (at most 127 characters). False and an empty name on failure.
bool QueryUserName(StringDyn& name);

// Extracts a zip archive held in memory into `folder` (created when missing).
// Stored and deflated entries are read; empty entries are skipped. Entry names are
// made relative (drive prefixes, leading separators and parent steps removed) and
// are written only below `folder`: nothing is created through symbolic links, and a
// name that would still leave the folder is refused. True when every entry was read
// and written; a damaged archive stops at the damaged entry with false.
bool UnzipToFolder(const void* bytes, size_t size, const char* folder);

// The relative name an archive entry is written under ("" when the entry is refused).
void SanitizeZipEntryName(const char* name, StringDyn& out);

// All `size` bytes to or from a descriptor (a file or a pipe), going on after signals; false on
// an error or (reading) when the input ends first.
bool WriteAll(int fd, const void* data, size_t size);
bool ReadAll(int fd, void* data, size_t size);

// Appends the standard Base64 encoding (RFC 4648 alphabet, '=' padding).
void Base64Append(StringDyn& out, const void* bytes, size_t length);
// Makes Base64 text safe for addresses: '+' becomes '-', '/' becomes '_'.
void Base64UrlSafe(StringDyn& text);
