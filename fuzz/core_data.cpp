// Fuzzes the shooter core's data loading and stepping: one of the game's data files is
// replaced by the fuzzer's bytes (any length, so short and over-long files are covered),
// the rest stay the generated set from res/ beside this program. The core must load,
// play, run the demo and the ending without reading or writing out of bounds.
//
// An input is one selector byte (the low bits choose the file in the core's list of data
// files, bit 7 the 256-pixel frame mode) and the file's bytes. The working folder holds
// links to the real files, so a run copies nothing; it is removed when the fuzzer exits.
//
// Seeds: with KORVANE_FUZZ_WRITE_SEEDS=DIR the program writes one input per data file
// (selector + the real file) into DIR and exits; scripts/fuzz.sh does that before a run and
// gives the fuzzer a length limit that covers the largest file.
//
// Speed: the core's per-pixel loops (decoding and drawing) are built without coverage tracing
// (core_data.ignore), as their loop comparisons guide nothing and traced per pixel they took
// most of each run; the address sanitizer still checks them.

#include "game/core/Core.h"
#include "game/core/Graphics.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Folder {
    std::string res;   // the generated data files, ends in '/'
    std::string path;  // working folder of links, ends in '/'
};

std::string g_workFolder;

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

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

// Points the working folder's entry for data file `i` at the real file.
void linkOriginal(const Folder& f, int i) {
    const std::string link = f.path + kv::dataFiles[i].name;
    unlink(link.c_str());
    if (symlink((f.res + kv::dataFiles[i].name).c_str(), link.c_str()) != 0) abort();
}

void removeWorkFolder() {
    if (g_workFolder.empty()) return;
    for (int i = 0; i < kv::dataFileCount; i++) unlink((g_workFolder + kv::dataFiles[i].name).c_str());
    rmdir(g_workFolder.c_str());
    g_workFolder.clear();
}

std::string resFolder() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) abort();
    exe[n] = 0;
    std::string res = exe;
    return res.substr(0, res.rfind('/') + 1) + "res/";
}

Folder& folder() {
    static Folder f = [] {
        Folder made;
        made.res = resFolder();
        if (access((made.res + kv::dataFiles[0].name).c_str(), R_OK) != 0) {
            fprintf(stderr, "core_data fuzzer: no data files in %s (build forge_resources first)\n", made.res.c_str());
            abort();
        }
        char tmpl[] = "/tmp/korvane_fuzz_core_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        made.path = std::string(tmpl) + "/";
        g_workFolder = made.path;
        atexit(removeWorkFolder);
        for (int i = 0; i < kv::dataFileCount; i++) linkOriginal(made, i);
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("KORVANE_FUZZ_WRITE_SEEDS");
    if (!seeds || !*seeds) return 0;
    const std::string res = resFolder();
    struct stat st;
    if (stat(seeds, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "core_data fuzzer: the seed folder %s does not exist\n", seeds);
        exit(1);
    }
    for (int i = 0; i < kv::dataFileCount; i++) {
        std::vector<uint8_t> bytes;
        if (!readFile(res + kv::dataFiles[i].name, &bytes)) {
            fprintf(stderr, "core_data fuzzer: cannot read %s%s\n", res.c_str(), kv::dataFiles[i].name);
            exit(1);
        }
        bytes.insert(bytes.begin(), (uint8_t)i);
        writeFile(std::string(seeds) + "/" + kv::dataFiles[i].name, bytes.data(), bytes.size());
    }
    exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Folder& f = folder();
    if (size < 1) return 0;
    const int which = (data[0] & 0x7F) % kv::dataFileCount;
    const std::string path = f.path + kv::dataFiles[which].name;
    unlink(path.c_str());  // never write through the link into res/
    writeFile(path, data + 1, size - 1);

    kv::resetCore();
    kv::frameWidth = (data[0] & 0x80) ? 256 : 288;
    kv::setResourceFolder(f.path.c_str());
    if (kv::loadGraphics(false, 6)) {
        // startGame and startDemo read the surface set themselves.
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

    linkOriginal(f, which);
    return 0;
}
