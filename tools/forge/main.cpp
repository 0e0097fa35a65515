// forge --out DIR [--preview DIR] [--demo FILE]
//   Writes every data file of the game into DIR; with --preview also writes
//   contact sheets (PNG) of every file into the preview folder. --demo takes a
//   recorded attract-demo input file (3,000 bytes) instead of the stand-in.
#include "tools/forge/Forge.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    std::string out, preview, demo;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--out") && hasValue)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--preview") && hasValue)
            preview = argv[++i];
        else if (!std::strcmp(argv[i], "--demo") && hasValue)
            demo = argv[++i];
        else {
            std::fprintf(stderr, "usage: forge --out DIR [--preview DIR] [--demo FILE]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: forge --out DIR [--preview DIR] [--demo FILE]\n");
        return 2;
    }
    forge::Forged forged = forge::forgeAll();
    if (!demo.empty()) {
        std::ifstream in(demo, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() != 3000) {
            std::fprintf(stderr, "forge: %s is not a 3,000-byte demo recording\n", demo.c_str());
            return 1;
        }
        forged.files["AUTO.PAL"] = bytes;
    }
    if (!preview.empty() && !forge::writePreviews(forged, preview)) {
        std::fprintf(stderr, "forge: cannot write the contact sheets into %s\n", preview.c_str());
        return 1;
    }
    for (int i = 0; i < kv::dataFileCount; ++i) {
        const auto it = forged.files.find(kv::dataFiles[i].name);
        if (it == forged.files.end() || it->second.size() != kv::dataFiles[i].bytes) {
            std::fprintf(stderr, "forge: %s came out with %zu bytes instead of %zu\n", kv::dataFiles[i].name,
                         it == forged.files.end() ? size_t(0) : it->second.size(), kv::dataFiles[i].bytes);
            return 1;
        }
    }
    if (!forge::writeFiles(forged, out)) {
        std::fprintf(stderr, "forge: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
