// Fuzzes UnzipToFolder. Each input is extracted into a fresh folder nested a few
// levels inside a private scratch folder; afterwards nothing may exist outside the
// destination at any of those levels, no temporary file may remain, and the
// destination is removed again.

#include "engine/core/Files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_scratch;

int CheckNoTemporary(const char* path, const struct stat*, int, struct FTW* ftw) {
    if (std::strncmp(path + ftw->base, ".unzip-", 7) == 0) std::abort();
    return 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

void RemoveTree(const std::string& path) {
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void RemoveScratch() {
    if (!g_scratch.empty()) RemoveTree(g_scratch);
}

// The names directly inside a folder, other than "." and "..".
int CountEntries(const std::string& folder, std::string* only) {
    DIR* d = opendir(folder.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        ++n;
        if (only) *only = e->d_name;
    }
    closedir(d);
    return n;
}

void Setup() {
    char tmpl[] = "/tmp/korvane-fuzz-unzip-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_scratch = tmpl;
    std::atexit(RemoveScratch);
    // The levels above the destination exist before the first extraction, so an
    // escape by one, two or three parent steps would show up in one of them.
    mkdir((g_scratch + "/one").c_str(), 0777);
    mkdir((g_scratch + "/one/two").c_str(), 0777);
    mkdir((g_scratch + "/one/two/three").c_str(), 0777);
}

}  // namespace

// Undefined behaviour stops the run like any other finding (the fuzz build compiles
// the checks in recoverable mode, which would only print a report).
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_scratch.empty()) Setup();
    const std::string levels = g_scratch + "/one/two/three";
    const std::string dest = levels + "/dest";
    UnzipToFolder(data, size, dest.c_str());

    // Each level holds exactly the next one.
    std::string name;
    if (CountEntries(g_scratch, &name) != 1 || name != "one") std::abort();
    if (CountEntries(g_scratch + "/one", &name) != 1 || name != "two") std::abort();
    if (CountEntries(g_scratch + "/one/two", &name) != 1 || name != "three") std::abort();
    if (CountEntries(levels, &name) > 1 || (CountEntries(levels, &name) == 1 && name != "dest")) std::abort();
    // No temporary file survives inside the destination either (unless the archive
    // itself names a file that way).
    if (!memmem(data, size, ".unzip-", 7)) nftw(dest.c_str(), CheckNoTemporary, 16, FTW_PHYS);
    RemoveTree(dest);
    return 0;
}
