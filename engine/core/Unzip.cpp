// Extraction of a zip archive held in memory, on minizip's unzip interface.
//
// The archive comes from outside (a downloaded advertisement configuration), so
// every entry name is treated as hostile: it is made relative, and the file is
// created through folder handles opened one level at a time without following
// symbolic links, then renamed into place (a rename replaces a link instead of
// writing through it).

#include "engine/core/Files.h"

#include <minizip/unzip.h>

#include <atomic>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- minizip reading from memory ----

struct MemoryArchive {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    MemoryArchive* a = static_cast<MemoryArchive*>(opaque);
    a->position = 0;
    return a;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buffer, uLong size) {
    MemoryArchive* a = static_cast<MemoryArchive*>(stream);
    if (a->position >= a->size) return 0;
    const uint64_t left = a->size - a->position;
    const uLong n = uLong(uint64_t(size) < left ? uint64_t(size) : left);
    std::memcpy(buffer, a->data + a->position, n);
    a->position += n;
    return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) {
    return static_cast<MemoryArchive*>(stream)->position;
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    MemoryArchive* a = static_cast<MemoryArchive*>(stream);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = a->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = a->size; break;
    default: return -1;
    }
    if (offset > a->size || base + offset > a->size) return -1;
    a->position = base + offset;
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf) {
    return 0;
}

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

bool UnzipToFolder(const void* bytes, size_t size, const char* folder) {
    if (!bytes || size == 0 || !folder || !folder[0]) return false;

    MemoryArchive archive = {static_cast<const uint8_t*>(bytes), size, 0};
    zlib_filefunc64_def io;
    io.zopen64_file = MemOpen;
    io.zread_file = MemRead;
    io.zwrite_file = MemWrite;
    io.ztell64_file = MemTell;
    io.zseek64_file = MemSeek;
    io.zclose_file = MemClose;
    io.zerror_file = MemError;
    io.opaque = &archive;
    unzFile zip = unzOpen2_64("memory", &io);
    if (!zip) return false;

    StringDyn root(folder);
    root.AppendUnlessLast('/');
    CreateFolders(root.CStr());
    const int rootFd = open(root.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        unzClose(zip);
        return false;
    }

    bool allGood = true;
    uint8_t* buffer = nullptr;
    uint64_t bufferSize = 0;
    StringDyn relative;
    char name[4096];
    int step = unzGoToFirstFile(zip);
    for (; step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
            allGood = false;
            break;
        }
        name[sizeof(name) - 1] = 0;
        if (info.uncompressed_size == 0) continue;
        const uint64_t want = info.uncompressed_size;
        const bool stored = info.compression_method == 0;
        if ((info.compression_method != 0 && info.compression_method != Z_DEFLATED) || want > kMaxEntrySize ||
            info.compressed_size > size || (stored && want != info.compressed_size) ||
            want > info.compressed_size * 1032 + 1024) {
            allGood = false;
            break;
        }
        if (want > bufferSize) {
            uint8_t* grown = static_cast<uint8_t*>(std::realloc(buffer, size_t(want)));
            if (!grown) {
                allGood = false;
                break;
            }
            buffer = grown;
            bufferSize = want;
        }
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            allGood = false;
            break;
        }
        uint64_t got = 0;
        while (got < want) {
            const unsigned chunk = unsigned(want - got < (1u << 30) ? want - got : (1u << 30));
            const int n = unzReadCurrentFile(zip, buffer + got, chunk);
            if (n <= 0) break;
            got += uint64_t(n);
        }
        // Closing checks the CRC when the whole entry was read.
        const int closed = unzCloseCurrentFile(zip);
        if (got != want || closed != UNZ_OK) {
            allGood = false;
            break;
        }
        SanitizeZipEntryName(name, relative);
        if (relative.IsEmpty() || !WriteBelow(rootFd, relative, buffer, size_t(want))) allGood = false;
    }
    // The walk must end at the end of the list, not at a damaged directory record.
    if (step != UNZ_OK && step != UNZ_END_OF_LIST_OF_FILE) allGood = false;
    std::free(buffer);
    close(rootFd);
    unzClose(zip);
    return allGood;
}
