#include "engine/core/Files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

bool WriteFileAtomic(const char* path, const void* data, size_t size) {
    if (!path || !path[0] || (size > 0 && !data)) return false;

    StringDyn target(path);
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path, nullptr);
        if (real) {
            target.Set(real);
            std::free(real);
        }
    }
    const bool exists = stat(target.CStr(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return false;
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;

    // Temporary name in the same folder, so the rename never crosses file systems.
    static unsigned counter = 0;
    StringDyn temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp.Format("%s.tmp-%d-%u", target.CStr(), int(getpid()), counter++);
        fd = ::open(temp.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : mode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = WriteAll(fd, data, size);
    // An existing file keeps its permissions; failing to copy them is not fatal.
    if (ok && exists) (void)fchmod(fd, mode);
    if (ok) ok = fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.CStr(), target.CStr()) == 0;
    if (!ok) ::unlink(temp.CStr());
    return ok;
}
