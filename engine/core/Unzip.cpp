// Extraction of a zip archive held in memory, on libzip (which reads ZIP64 archives too).
//
// The archive comes from outside (a downloaded advertisement configuration), so
// every entry name is treated as hostile: it is made relative, and the file is
// created through folder handles opened one level at a time without following
// symbolic links, then renamed into place (a rename replaces a link instead of
// writing through it).

#include "engine/core/Files.h"

#include <zip.h>

#include <atomic>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- names ----

bool StartsWith(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The first occurrence of a parent step between separators, or null.
const char* FindParentStep(const char* s) {
    for (const char* p = s; p[0]; ++p) {
        if ((p[0] == '/' || p[0] == '\\') && p[1] == '.' && p[2] == '.' && (p[3] == '/' || p[3] == '\\')) return p;
    }
    return nullptr;
}

// ---- writing below a folder handle ----

bool WriteBelow(int rootFd, const StringDyn& relative, const uint8_t* data, size_t size) {
    // Walk the folders one component at a time.
    StringDyn parts(relative);
    char* p = parts.Buffer();
    int dirFd = dup(rootFd);
    if (dirFd < 0) return false;
    const char* component = p;
    bool ok = true;
    for (uint32_t i = 0; i <= parts.Length() && ok; ++i) {
        if (p[i] != '/' && p[i] != 0) continue;
        const bool last = p[i] == 0;
        p[i] = 0;
        const bool skip = component[0] == 0 || std::strcmp(component, ".") == 0;
        if (!last) {
            if (!skip) {
                if (mkdirat(dirFd, component, 0777) != 0 && errno != EEXIST) ok = false;
                const int next = ok ? openat(dirFd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
                if (next < 0) ok = false;
                close(dirFd);
                dirFd = next;
            }
            component = p + i + 1;
            continue;
        }
        if (skip) {
            ok = false;
            break;
        }
        // The file itself: a fresh temporary name, then a rename over the final name.
        static std::atomic<unsigned> counter{0};
        StringDyn temp;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp.Format(".unzip-%d-%u.tmp", int(getpid()), counter.fetch_add(1));
            fd = openat(dirFd, temp.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            ok = false;
            break;
        }
        const uint8_t* q = data;
        size_t left = size;
        while (left > 0 && ok) {
            const ssize_t n = write(fd, q, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else {
                q += n;
                left -= size_t(n);
            }
        }
        if (close(fd) != 0) ok = false;
        if (ok) ok = renameat(dirFd, temp.CStr(), dirFd, component) == 0;
        if (!ok) unlinkat(dirFd, temp.CStr(), 0);
    }
    if (dirFd >= 0) close(dirFd);
    return ok;
}

// Deflate cannot expand data by more than about 1032 times; entries that claim
// more are damaged (or a bomb), and no entry is allowed beyond this size.
const uint64_t kMaxEntrySize = uint64_t(256) << 20;

}  // namespace

void SanitizeZipEntryName(const char* name, StringDyn& out) {
    out.Clear();
    if (!name) return;
    const char* s = name;
    // Strip, again and again: a drive prefix, a leading separator, everything up to a
    // parent step, a leading parent step or current-folder step.
    for (bool changed = true; changed && s[0];) {
        changed = false;
        if (s[0] && s[1] == ':') {
            s += 2;
            changed = true;
        } else if (s[0] == '/' || s[0] == '\\') {
            s += 1;
            changed = true;
        } else if (const char* step = FindParentStep(s)) {
            s = step + 4;
            changed = true;
        } else if (StartsWith(s, "../") || StartsWith(s, "..\\") || StartsWith(s, "./") || StartsWith(s, ".\\")) {
            s += s[1] == '.' ? 3 : 2;
            changed = true;
        }
    }
    out.Set(s);
    out.ReplaceChar('\\', '/');
    // Whatever is left must not climb: refuse names with a ".." component anywhere
    // (for example "a/.." or ".." alone), and names that name a folder.
    const char* p = out.CStr();
    for (const char* c = p; *c;) {
        const char* e = std::strchr(c, '/');
        const size_t n = e ? size_t(e - c) : std::strlen(c);
        if (n == 2 && c[0] == '.' && c[1] == '.') {
            out.Clear();
            return;
        }
        if (!e) break;
        c = e + 1;
    }
    if (out.Length() > 0 && out[out.Length() - 1] == '/') out.Clear();
}

namespace {
// Reads one entry whole into buffer (grown as needed); false when the entry breaks a rule or
// its data is damaged. libzip checks the CRC when the entry is read to its end.
bool ReadEntry(zip_t* zip, zip_uint64_t index, size_t archiveSize, uint8_t*& buffer, uint64_t& bufferSize,
               uint64_t& length) {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(zip, index, 0, &info) != 0) return false;
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((info.valid & needed) != needed) return false;
    if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE) return false;
    length = info.size;
    if (length == 0) return true;
    const uint64_t want = info.size;
    const bool stored = info.comp_method == ZIP_CM_STORE;
    if ((!stored && info.comp_method != ZIP_CM_DEFLATE) || want > kMaxEntrySize || info.comp_size > archiveSize ||
        (stored && want != info.comp_size) || want > info.comp_size * 1032 + 1024)
        return false;
    if (want > bufferSize) {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(buffer, size_t(want)));
        if (!grown) return false;
        buffer = grown;
        bufferSize = want;
    }
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (!file) return false;
    uint64_t got = 0;
    bool ok = true;
    while (got < want) {
        const zip_int64_t n = zip_fread(file, buffer + got, want - got);
        if (n <= 0) {
            ok = false;
            break;
        }
        got += uint64_t(n);
    }
    // One more read must find the end: more data than the entry claims, or a CRC that does not
    // match, shows here.
    uint8_t extra;
    if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
    zip_fclose(file);
    return ok && got == want;
}

// The archive's length without bytes after the end record's comment, or `size` when it has none
// or no end record is found. The end record is 22 bytes and a comment of up to 65535: unzip looks
// for its signature that far back from the end and ignores what follows the comment; libzip's
// consistency check refuses such bytes, so the archive is handed over without them.
size_t LengthWithoutTrailingBytes(const uint8_t* bytes, size_t size) {
    const size_t kEndRecord = 22;
    if (size < kEndRecord) return size;
    const size_t lowest = size > kEndRecord + 0xFFFF ? size - kEndRecord - 0xFFFF : 0;
    for (size_t at = size - kEndRecord + 1; at-- > lowest;) {
        if (std::memcmp(bytes + at, "PK\5\6", 4) != 0) continue;
        const size_t end = at + kEndRecord + (size_t(bytes[at + 20]) | size_t(bytes[at + 21]) << 8);
        if (end <= size) return end;
    }
    return size;
}

// Opens the archive with libzip's consistency check (the whole central directory is read and
// checked against the local headers); null when it is damaged.
zip_t* OpenChecked(const void* bytes, size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes, size, 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (source && !zip) zip_source_free(source);
    zip_error_fini(&error);
    return zip;
}
}  // namespace

bool UnzipToFolder(const void* bytes, size_t size, const char* folder) {
    if (!bytes || size == 0 || !folder || !folder[0]) return false;

    // The whole central directory is checked here, so a damaged directory fails before anything
    // is written. Bytes after the end record's comment (which other readers pass over) are left
    // out only when the archive as given fails.
    zip_t* zip = OpenChecked(bytes, size);
    if (!zip) {
        const size_t trimmed = LengthWithoutTrailingBytes(static_cast<const uint8_t*>(bytes), size);
        if (trimmed < size) zip = OpenChecked(bytes, trimmed);
    }
    if (!zip) return false;

    StringDyn root(folder);
    root.AppendUnlessLast('/');
    CreateFolders(root.CStr());
    const int rootFd = open(root.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        zip_discard(zip);
        return false;
    }

    bool allGood = true;
    uint8_t* buffer = nullptr;
    uint64_t bufferSize = 0;
    StringDyn relative;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        uint64_t length = 0;
        if (!ReadEntry(zip, zip_uint64_t(i), size, buffer, bufferSize, length)) {
            allGood = false;
            break;
        }
        if (length == 0) continue;
        // The name's bytes as stored, without any guess at their character set.
        const char* name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        SanitizeZipEntryName(name ? name : "", relative);
        if (relative.IsEmpty() || !WriteBelow(rootFd, relative, buffer, size_t(length))) allGood = false;
    }
    if (count < 0) allGood = false;
    std::free(buffer);
    close(rootFd);
    zip_discard(zip);
    return allGood;
}
