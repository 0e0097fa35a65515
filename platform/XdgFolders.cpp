/*
 * Finds per-user folders on a Linux system by the XDG conventions, writing each path into a
 * caller's fixed-size buffer. Each public function tries an environment variable first and accepts
 * it only when it is absolute. Otherwise it falls back to the home folder, taken from $HOME or
 * else the password database. Every final write goes through CopyOut, so a path that does not fit
 * leaves an empty buffer and a false result rather than a truncated path.
 */
#include "platform/XdgFolders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

bool CopyOut(char* buffer, size_t size, const char* a, const char* b) {
    // snprintf returns the full length it wanted to write, so a value equal to or past size means
    // the text was cut; for example, 10 characters into a size of 10 need 11 bytes and are
    // refused.
    const int n = std::snprintf(buffer, size, "%s%s", a, b);
    if (n < 0 || size_t(n) >= size) {
        if (size) buffer[0] = 0;
        return false;
    }
    return true;
}

// $HOME, else the password database's home folder, without trailing slashes ("" for "/").
bool HomeFolder(char* buffer, size_t size) {
    const char* home = std::getenv("HOME");
    char scratch[4096];
    // An unset or relative $HOME falls back to the effective user's password entry; scratch holds
    // that entry's strings, so home points into scratch until it is copied out below.
    if (!home || home[0] != '/') {
        struct passwd pw;
        struct passwd* result = nullptr;
        if (getpwuid_r(geteuid(), &pw, scratch, sizeof(scratch), &result) != 0 || !result || !result->pw_dir ||
            result->pw_dir[0] != '/')
            return false;
        home = result->pw_dir;
    }
    if (!CopyOut(buffer, size, home, "")) return false;
    // Stripping every trailing slash turns a home of "/" into "", so callers can append
    // "/Pictures" or "$HOME"'s tail without doubling the slash.
    size_t n = std::strlen(buffer);
    while (n > 0 && buffer[n - 1] == '/') buffer[--n] = 0;
    return true;
}

void TrimSlashes(char* buffer) {
    // Unlike the home folder, a lone "/" is kept here, because this path is returned as it is.
    size_t n = std::strlen(buffer);
    while (n > 1 && buffer[n - 1] == '/') buffer[--n] = 0;
}

// The value of XDG_PICTURES_DIR in a user-dirs.dirs file, with $HOME expanded. Lines look like
// XDG_PICTURES_DIR="$HOME/Pictures"; a value neither absolute nor under $HOME is ignored, as the
// file's own rules say.
bool PicturesFromUserDirs(const char* file, const char* home, char* buffer, size_t size) {
    std::FILE* f = std::fopen(file, "r");
    if (!f) return false;
    char line[4096];
    bool found = false;
    // The search stops at the first line that yields a usable value; later XDG_PICTURES_DIR lines
    // are not read.
    while (!found && std::fgets(line, sizeof(line), f)) {
        const char* key = "XDG_PICTURES_DIR=\"";
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (std::strncmp(p, key, std::strlen(key)) != 0) continue;
        p += std::strlen(key);
        const char* end = std::strchr(p, '"');
        if (!end) continue;
        char value[4096];
        const size_t n = size_t(end - p);
        if (n >= sizeof(value)) continue;
        std::memcpy(value, p, n);
        value[n] = 0;
        // Only "$HOME" on its own or followed by '/' is expanded, so "$HOMEX/a" is skipped;
        // "$HOME/Pictures" with home "/home/u" gives "/home/u/Pictures".
        if (std::strncmp(value, "$HOME", 5) == 0 && (value[5] == '/' || value[5] == 0))
            found = CopyOut(buffer, size, home, value + 5);
        else if (value[0] == '/')
            found = CopyOut(buffer, size, value, "");
    }
    std::fclose(f);
    if (found) TrimSlashes(buffer);
    // A value that reduces to empty, such as "$HOME" with a home of "", counts as not found, so
    // the caller falls back to ~/Pictures.
    return found && buffer[0] != 0;
}

}  // namespace

bool XdgPicturesDir(char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    const char* xdg = std::getenv("XDG_PICTURES_DIR");
    if (xdg && xdg[0] == '/') {
        if (!CopyOut(buffer, size, xdg, "")) return false;
        TrimSlashes(buffer);
        return true;
    }
    char home[4096];
    if (!HomeFolder(home, sizeof(home))) return false;
    char config[4200];
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const int n = configHome && configHome[0] == '/'
                      ? std::snprintf(config, sizeof(config), "%s/user-dirs.dirs", configHome)
                      : std::snprintf(config, sizeof(config), "%s/.config/user-dirs.dirs", home);
    // A config path that does not fit, an unreadable file or no usable line all fall through to
    // the default folder.
    if (n > 0 && size_t(n) < sizeof(config) && PicturesFromUserDirs(config, home, buffer, size)) return true;
    return CopyOut(buffer, size, home, "/Pictures");
}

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
        // A $HOME of "/" trims to length 1 and becomes "", giving "/.local/share" rather than
        // "//.local/share".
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
    // readlink neither terminates its output nor reports truncation, so a result that fills all
    // the space offered is refused as possibly cut short.
    if (n <= 0 || size_t(n) >= sizeof(path) - 1) return false;
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (!slash) return false;
    // Cutting just after the last slash keeps the trailing '/' that callers are promised.
    slash[1] = 0;
    return CopyOut(buffer, size, path, "");
}
