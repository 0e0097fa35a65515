// Fuzzes the shooter core's data loading and stepping: one of the game's data files is
// replaced by the fuzzer's bytes (any length, so short and over-long files are covered),
// the rest stay the generated set from res/ beside this program. The core must load,
// play, run the demo and the ending without reading or writing out of bounds.

#include "game/core/Core.h"
#include "game/core/Graphics.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Folder {
    std::string path;                // working copy of the data files, ends in '/'
    std::vector<std::string> names;  // the data files the core reads
    std::vector<std::vector<uint8_t>> originals;
};

bool readFile(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

// The game's data files are the upper-case names without a lower-case extension.
bool isDataFileName(const char* name) {
    if (name[0] < 'A' || name[0] > 'Z') return false;
    for (const char* p = name; *p; p++)
        if (*p >= 'a' && *p <= 'z') return false;
    return true;
}

Folder& folder() {
    static Folder f = [] {
        Folder made;
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) abort();
        exe[n] = 0;
        std::string res = exe;
        res = res.substr(0, res.rfind('/') + 1) + "res/";
        char tmpl[] = "/tmp/korvane_fuzz_core_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        made.path = std::string(tmpl) + "/";
        DIR* d = opendir(res.c_str());
        if (!d) {
            fprintf(stderr, "core_data fuzzer: no data files in %s (build forge_resources first)\n", res.c_str());
            abort();
        }
        while (dirent* e = readdir(d)) {
            if (!isDataFileName(e->d_name)) continue;
            std::vector<uint8_t> bytes;
            if (!readFile(res + e->d_name, &bytes)) continue;
            writeFile(made.path + e->d_name, bytes.data(), bytes.size());
            made.names.push_back(e->d_name);
            made.originals.push_back(std::move(bytes));
        }
        closedir(d);
        if (made.names.empty()) abort();
        return made;
    }();
    return f;
}

void runSteps(int count, uint32_t seed) {
    for (int i = 0; i < count && kv::world.gameMode != kv::modeLeave; i++) {
        seed = seed * 1103515245u + 12345u;
        kv::setInputBits(0, (uint8_t)((seed >> 16) & 63));
        kv::setInputBits(1, (uint8_t)((seed >> 24) & 63));
        kv::step();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Folder& f = folder();
    if (size < 1) return 0;
    size_t which = data[0] % f.names.size();
    const std::string path = f.path + f.names[which];
    writeFile(path, data + 1, size - 1);

    kv::resetCore();
    kv::frameWidth = (data[0] & 0x80) ? 256 : 288;
    kv::setResourceFolder(f.path.c_str());
    if (kv::loadGraphics(false, 6)) {
        kv::loadSurfaceSet(nullptr);
        kv::world.invulnerableCheat = true;
        kv::startGame(true);
        runSteps(120, (uint32_t)size);
        kv::startDemo();
        runSteps(60, (uint32_t)size * 7u);
        kv::startEnding();
        runSteps(60, (uint32_t)size * 13u);
    }
    kv::freeGraphics();
    kv::frameWidth = 288;

    const std::vector<uint8_t>& original = f.originals[which];
    writeFile(path, original.data(), original.size());
    return 0;
}
