// Fuzzes the replay link file: whatever the file holds, a lookup leads nowhere or to an existing
// replay file of the folder, and a link written afterwards (under a name taken from the input)
// is found again.
#include "game/replay/Links.h"

#include <stdio.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace {
std::string Folder() {
    static std::string folder;
    if (folder.empty()) {
        char tmpl[] = "/tmp/fuzz-links-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        folder = std::string(tmpl) + "/";
        FILE* f = fopen((folder + "korvane-1-01.kvr").c_str(), "wb");
        if (!f) std::abort();
        fclose(f);
    }
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = Folder();
    FILE* f = fopen((folder + "links.txt").c_str(), "wb");
    if (!f) std::abort();
    fwrite(data, 1, size, f);
    fclose(f);
    const std::string replayFile = folder + "korvane-1-01.kvr";
    const std::string name(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
    for (int table = 0; table < 3; table++) {
        const std::string found = replay::LinkedReplay(folder, table, uint32_t(size), name);
        if (!found.empty() && found != replayFile) std::abort();
    }
    if (!replay::LinkEntry(folder, 7, 4242, name, replayFile)) std::abort();
    if (replay::LinkedReplay(folder, 7, 4242, name) != replayFile) std::abort();
    return 0;
}
