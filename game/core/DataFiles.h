#pragma once
// The older game's data files: every name with its exact size in bytes. This one
// table is what the loader reads, what the forge writes and what the tests make;
// a file that came out at another size would otherwise be zero-filled on load
// without anybody noticing.
#include <cstddef>

namespace kv {

struct DataFile {
    const char* name;
    size_t bytes;
};

inline constexpr DataFile dataFiles[] = {
    {"BACK0F.B", 40960}, {"BACK0S.B", 40960}, {"BACK1F.B", 40960}, {"BACK1S.B", 40960}, {"BACK2F.B", 40960},
    {"BACK2S.B", 40960}, {"BACK3F.B", 40960}, {"BACK3S.B", 40960}, {"STAGE0", 24576},   {"STAGE1", 24576},
    {"STAGE2", 24576},   {"STAGE3", 24576},   {"GREEN", 18720},    {"LIGHT", 4160},     {"SHADE", 4160},
    {"BRAIN", 34560},    {"SHELTER", 9600},   {"BEAN", 40320},     {"SKY", 20160},      {"HEAD", 8640},
    {"HIDE", 40960},     {"BLOOD", 30720},    {"MOUTH", 7680},     {"SMALL", 24576},    {"EXPLO", 6144},
    {"SWING", 7680},     {"WEAPON", 11616},   {"BOX", 2304},       {"TRANS", 12288},    {"SCARPIO", 14400},
    {"BUG", 2496},       {"TWO", 36480},      {"BIGONE", 23040},   {"FINAL", 98208},    {"AIM", 28800},
    {"HOUSE", 5760},     {"BOTTOM", 5760},    {"TOP", 5760},       {"LEFT", 5760},      {"RIGHT", 5760},
    {"CROSS", 8320},     {"HANGAR", 12800},   {"ENTER", 1280},     {"TANK", 2304},      {"TRAIN", 3840},
    {"SHIP", 1680},      {"SHIPEXP", 4800},   {"READY", 1920},     {"SEAK", 1536},      {"MISSILE", 1660},
    {"DATA", 83696},     {"RND", 256},        {"OUTIN", 202},      {"CIRKEL", 256},     {"ELLIPSE", 1600},
    {"STORY", 115200},   {"END", 76800},      {"TEAM", 64000},     {"AUTO.PAL", 3000},
};
inline constexpr int dataFileCount = int(sizeof dataFiles / sizeof dataFiles[0]);
static_assert(dataFileCount == 59, "the older game has 59 data files");

namespace detail {
constexpr bool sameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
}  // namespace detail

// The size of the data file `name`; 0 for a name that is not one of them.
constexpr size_t dataFileBytes(const char* name) {
    for (const DataFile& f : dataFiles)
        if (detail::sameName(f.name, name)) return f.bytes;
    return 0;
}

// The largest data file: the loader's scratch buffer holds any one of them whole.
constexpr size_t largestDataFile() {
    size_t most = 0;
    for (const DataFile& f : dataFiles) most = f.bytes > most ? f.bytes : most;
    return most;
}

}  // namespace kv
