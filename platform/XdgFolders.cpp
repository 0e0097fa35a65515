#include "platform/XdgFolders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

bool CopyOut(char* buffer, size_t size, const char* a, const char* b) {
    const int n = std::snprintf(buffer, size, "%s%s", a, b);
    if (n < 0 || size_t(n) >= size) {
        if (size) buffer[0] = 0;
        return false;
    }
    return true;
}

}  // namespace

bool XdgDataHome(char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    // The XDG base-directory rules say a relative value is to be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        if (!CopyOut(buffer, size, xdg, "")) return false;
        // Drop trailing slashes (keep "/" itself).
        size_t n = std::strlen(buffer);
        while (n > 1 && buffer[n - 1] == '/') buffer[--n] = 0;
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        size_t n = std::strlen(home);
        while (n > 1 && home[n - 1] == '/') --n;
        char trimmed[4096];
        if (n >= sizeof(trimmed)) return false;
        std::memcpy(trimmed, home, n);
        trimmed[n] = 0;
        return CopyOut(buffer, size, n == 1 ? "" : trimmed, "/.local/share");
    }
    struct passwd pw;
    struct passwd* result = nullptr;
    char scratch[4096];
    if (getpwuid_r(geteuid(), &pw, scratch, sizeof(scratch), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return CopyOut(buffer, size, result->pw_dir, "/.local/share");
    return false;
}

bool ExecutableFolder(char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0 || size_t(n) >= sizeof(path) - 1) return false;
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (!slash) return false;
    slash[1] = 0;
    return CopyOut(buffer, size, path, "");
}
