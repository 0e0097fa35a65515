/*
 * Implements the whole-file, path, listing, user-name and Base64 helpers on POSIX calls.
 * ReadWholeFile and WriteWholeFile turn a root and a name into a path through the PathBuilder
 * singleton, except for Root_AsGiven. They then read through ReadAll or write through
 * WriteFileAtomic. WriteFileAtomic writes a uniquely named temporary file beside the target,
 * flushes it and renames it over the target. After a success it sweeps temporaries that killed
 * processes left for the same target.
 */
#include "engine/core/Files.h"

#include "engine/core/PathBuilder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            // A signal that interrupts the call before any byte moves is retried rather than
            // treated as failure.
            if (errno == EINTR) continue;
            return false;
        }
        // A write that accepts nothing would loop forever, so it counts as failure.
        if (n == 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;  // the file shrank while we read it
        p += n;
        size -= size_t(n);
    }
    return true;
}

namespace {

// Removes the temporary files "<name>.tmp-PID-N" that an earlier save of `target`
// left when its process was killed before the rename. A file whose process still
// runs may be another copy of the game saving right now and is left alone; so are
// names of any other shape.
void RemoveStaleTemporaries(const char* target) {
    StringDyn folder(target);
    StripFileName(folder);
    const char* base = FileNamePart(target);
    const size_t baseLength = std::strlen(base);
    // An empty folder part means a bare file name, so the current folder is scanned.
    DIR* dir = opendir(folder.IsEmpty() ? "." : folder.CStr());
    if (!dir) return;
    const int dirFd = dirfd(dir);
    while (struct dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        // Keeps only names made of the target's file name followed by .tmp-; for target save.dat,
        // save.dat.tmp-412-3 passes.
        if (std::strncmp(n, base, baseLength) != 0 || std::strncmp(n + baseLength, ".tmp-", 5) != 0) continue;
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(n + baseLength + 5, &end, 10);
        // The PID must parse cleanly, be positive, fit an int, and be followed by '-' and a digit.
        if (errno || pid <= 0 || pid > INT_MAX || *end != '-' || end[1] < '0' || end[1] > '9') continue;
        char* tail = nullptr;
        std::strtoul(end + 1, &tail, 10);
        // The counter must run to the end of the name, so save.dat.tmp-412-3x is kept.
        if (*tail) continue;
        // kill with signal 0 only probes. A success, or any error other than ESRCH (no such
        // process), means the owner may still run, and this process's own temporaries are skipped
        // as well. The remaining names are unlinked relative to the open folder.
        if (pid == long(getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        (void)unlinkat(dirFd, n, 0);
    }
    closedir(dir);
}

}  // namespace

bool ReadWholeFile(const char* name, int root, AllocKind kind, void** buffer, uint32_t* size) {
    // The outputs are cleared first, so every failure leaves a null buffer and size 0.
    if (buffer) *buffer = nullptr;
    if (size) *size = 0;
    if (!name || !buffer || !size) return false;
    StringDyn path;
    if (root == Root_AsGiven)
        path.Set(name);
    else
        PathBuilder::Instance().Compose(path, name, root);

    const int fd = ::open(path.CStr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Only regular, non-empty files are read. The size must stay below 0xFFFFFFF0 so that it fits
    // in uint32_t with room for the terminator byte.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || uint64_t(st.st_size) >= 0xFFFFFFF0u) {
        ::close(fd);
        return false;
    }
    const uint32_t bytes = uint32_t(st.st_size);
    // One byte more than the file, so data[bytes] can hold the zero terminator.
    uint8_t* data = kind == Alloc_Array ? new (std::nothrow) uint8_t[size_t(bytes) + 1]
                                        : static_cast<uint8_t*>(std::malloc(size_t(bytes) + 1));
    if (!data) {
        ::close(fd);
        return false;
    }
    const bool ok = ReadAll(fd, data, bytes);
    ::close(fd);
    if (!ok) {
        // Freed with the same kind it was allocated with.
        FreeWholeFile(data, kind);
        return false;
    }
    data[bytes] = 0;
    *buffer = data;
    *size = bytes;
    return true;
}

// The kind must match the one given to ReadWholeFile, since mixing delete[] and free is undefined
// behaviour.
void FreeWholeFile(void* buffer, AllocKind kind) {
    if (kind == Alloc_Array)
        delete[] static_cast<uint8_t*>(buffer);
    else
        std::free(buffer);
}

bool WriteWholeFile(const char* name, const void* bytes, size_t size, int root) {
    if (!name) return false;
    if (root == Root_AsGiven) return WriteFileAtomic(name, bytes, size);
    StringDyn path;
    PathBuilder::Instance().Compose(path, name, root);
    return WriteFileAtomic(path.CStr(), bytes, size);
}

bool WriteFileAtomic(const char* path, const void* data, size_t size) {
    // An empty path, or a nonzero size with no data, is refused before anything is touched. Size 0
    // with null data writes an empty file.
    if (!path || !path[0] || (size > 0 && !data)) return false;

    StringDyn target(path);
    struct stat st;
    // For a symbolic link, the resolved path becomes the target. The temporary file is then made
    // beside the linked file, and the rename replaces that file while the link stays.
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path, nullptr);
        if (real) {
            target.Set(real);
            std::free(real);
        }
    }
    const bool exists = stat(target.CStr(), &st) == 0;
    // stat follows links. A target that exists but is not a regular file, such as a folder, is
    // refused.
    if (exists && !S_ISREG(st.st_mode)) return false;
    // Keeps all permission bits of an existing file, including setuid, setgid and sticky.
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;

    // Temporary name in the same folder, so the rename never crosses file systems.
    static std::atomic<unsigned> counter{0};
    StringDyn temp;
    int fd = -1;
    // Up to 100 names are tried, each with the process ID and a fresh counter value. Only EEXIST
    // moves on to the next name; any other open error fails at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp.Format("%s.tmp-%d-%u", target.CStr(), int(getpid()), counter.fetch_add(1));
        // O_EXCL makes creation fail instead of reusing an existing file. A copy of an existing
        // target starts at 0600 until fchmod sets the old bits.
        fd = ::open(temp.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : mode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = WriteAll(fd, data, size);
    // An existing file keeps its permissions; failing to copy them is not fatal.
    if (ok && exists) (void)fchmod(fd, mode);
    // fsync before the rename, so the data reaches the disk before the target name points at it.
    if (ok) ok = fsync(fd) == 0;
    // A failing close can report a delayed write error, so it fails the save too.
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.CStr(), target.CStr()) == 0;
    if (!ok) {
        // The caller may name the reason (a full disk, say): removing the temporary
        // file must not replace it.
        const int reason = errno;
        ::unlink(temp.CStr());
        errno = reason;
    }
    // Stale temporaries are swept only after a successful save.
    if (ok) RemoveStaleTemporaries(target.CStr());
    return ok;
}

bool CreateFolders(const char* path) {
    if (!path) return false;
    StringDyn folder(path);
    folder.ReplaceChar('\\', '/');
    if (!folder.CutAfterLast('/')) return true;  // no folder part: the current folder
    // Create each level in turn; existing levels are fine.
    char* p = folder.Buffer();
    // Starts at 1 so that the leading '/' of an absolute path does not make mkdir get an empty
    // name. For a/b/c.txt the folder text is a/b/, and the loop creates a, then a/b.
    for (uint32_t i = 1; i < folder.Length(); ++i) {
        if (p[i] != '/') continue;
        p[i] = 0;
        // On a real failure the loop stops, and the final stat returns false unless the folder
        // exists anyway.
        if (::mkdir(p, 0777) != 0 && errno != EEXIST) {
            p[i] = '/';
            break;
        }
        p[i] = '/';
    }
    struct stat st;
    return stat(folder.CStr(), &st) == 0 && S_ISDIR(st.st_mode);
}

void StripFileName(StringDyn& path) {
    // Counting down with i-- > 0 lets an empty path skip the loop; a/b.txt becomes a/.
    for (uint32_t i = path.Length(); i-- > 0;) {
        if (path[i] == '/' || path[i] == '\\') {
            path.SetLength(i + 1);
            return;
        }
    }
    path.Clear();
}

const char* FileNamePart(const char* path) {
    // A null path gives a pointer to an empty literal rather than null.
    if (!path) return "";
    const char* part = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') part = p + 1;
    return part;
}

bool ListFolder(const char* folder, bool withFolder, StringList& out) {
    if (!folder || !folder[0]) return false;
    DIR* dir = opendir(folder);
    if (!dir) return false;
    // Entries already in out keep their place and order; only the entries appended here are
    // sorted.
    const uint32_t first = out.Count();
    const size_t folderLength = std::strlen(folder);
    // folder is not empty here, so folderLength - 1 is a valid index.
    const bool hasSeparator = folder[folderLength - 1] == '/' || folder[folderLength - 1] == '\\';
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        StringDyn* name = new (std::nothrow) StringDyn;
        if (!name) break;
        if (withFolder) {
            name->Set(folder);
            if (!hasSeparator) name->Append('/');
        }
        name->Append(e->d_name);
        // A zero result from Add is treated as failure. The name is deleted here and listing
        // stops, keeping the entries added so far.
        if (out.Add(name) == 0) {
            delete name;
            break;
        }
    }
    closedir(dir);
    // strcmp sorts by byte value, so upper-case names come before lower-case ones.
    std::sort(out.Data() + first, out.Data() + out.Count(),
              [](const StringDyn* a, const StringDyn* b) { return std::strcmp(a->CStr(), b->CStr()) < 0; });
    return true;
}

bool IsReadable(const char* path) {
    if (!path || !path[0]) return false;
    struct stat st;
    // access checks against the real user and group IDs, not the effective ones.
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode) && access(path, R_OK) == 0;
}

bool QueryUserName(StringDyn& name) {
    name.Clear();
    const char* found = nullptr;
    struct passwd pw;
    struct passwd* result = nullptr;
    // getpwuid_r stores the strings in this caller-owned scratch buffer, and result->pw_name
    // points into it, so the name is copied before returning.
    char scratch[4096];
    if (getpwuid_r(geteuid(), &pw, scratch, sizeof(scratch), &result) == 0 && result && result->pw_name &&
        result->pw_name[0])
        found = result->pw_name;
    if (!found) {
        const char* env = std::getenv("USER");
        if (!env || !env[0]) env = std::getenv("LOGNAME");
        if (env && env[0]) found = env;
    }
    if (!found) return false;
    const size_t n = std::strlen(found);
    // Truncated to 127 bytes.
    name.Set(found, uint32_t(n < 127 ? n : 127));
    return true;
}

void Base64Append(StringDyn& out, const void* bytes, size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!bytes || length == 0) return;
    // Four characters per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8
    // characters.
    const uint64_t added64 = (uint64_t(length) + 2) / 3 * 4;
    // Computed in 64 bits against the room left below 0xFFFFFF00, so the new length cannot
    // overflow uint32_t. An input that is too long appends nothing.
    if (added64 > uint64_t(0xFFFFFF00u - out.Length())) return;
    const uint32_t start = out.Length();
    const uint32_t added = uint32_t(added64);
    // The loops write straight into the buffer past the current length and rely on this
    // reservation. SetLength makes the characters part of the string afterwards.
    if (!out.Reserve(start + added)) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    char* o = out.Buffer() + start;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes form a 24-bit value split into four 6-bit indices. Man (0x4D 0x61 0x6E)
        // gives 19, 22, 5 and 46, which is TWFu.
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    // Handles one or two leftover bytes. One byte gives two characters and ==, and two bytes give
    // three characters and =.
    if (i < length) {
        const bool two = i + 1 < length;
        const uint32_t v = (uint32_t(p[i]) << 16) | (two ? uint32_t(p[i + 1]) << 8 : 0);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = two ? alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    out.SetLength(start + added);
}

void Base64UrlSafe(StringDyn& text) {
    text.ReplaceChar('+', '-');
    text.ReplaceChar('/', '_');
}
