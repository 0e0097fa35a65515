#pragma once
// Shared set-up for the shooter-core tests: a resource folder of synthetic data
// files (a fixed byte pattern, so pictures are non-trivial and stable), and a
// fixture that loads the core from it and frees it afterwards.
#include "game/core/CoreLocal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace coretest {

struct FileSpec {
    const char* name;
    size_t bytes;
};

inline const FileSpec* dataFiles(int* n) {
    static const FileSpec files[] = {
        {"BACK0F.B", 40960}, {"BACK0S.B", 40960}, {"BACK1F.B", 40960}, {"BACK1S.B", 40960}, {"BACK2F.B", 40960},
        {"BACK2S.B", 40960}, {"BACK3F.B", 40960}, {"BACK3S.B", 40960}, {"RND", 256},        {"DATA", 83696},
        {"OUTIN", 202},      {"CIRKEL", 256},     {"ELLIPSE", 1600},   {"SHIP", 1680},      {"SHIPEXP", 4800},
        {"READY", 1920},     {"SEAK", 1536},      {"MISSILE", 1660},   {"SMALL", 24576},    {"SWING", 7680},
        {"BOX", 2304},       {"TRANS", 12288},    {"EXPLO", 6144},     {"WEAPON", 11616},   {"AIM", 28800},
        {"HOUSE", 5760},     {"TANK", 2304},      {"TRAIN", 3840},     {"HANGAR", 12800},   {"FINAL", 98208},
    };
    *n = (int)(sizeof files / sizeof files[0]);
    return files;
}

// Writes every file with the pattern byte(i) = (i * 37 + salt) mod 251, except RND
// (a permutation of 0..255) and the stage maps (a repeating band of tiles).
inline std::string makePatternFolder(const std::string& tag) {
    std::string dir = std::string(::testing::TempDir()) + "korvane_core_" + tag + "_" + std::to_string(getpid()) + "/";
    mkdir(dir.c_str(), 0700);
    int n = 0;
    const FileSpec* files = dataFiles(&n);
    for (int f = 0; f < n; f++) {
        FILE* out = fopen((dir + files[f].name).c_str(), "wb");
        if (!out) continue;
        for (size_t i = 0; i < files[f].bytes; i++) {
            int b = std::string(files[f].name) == "RND" ? (int)((i * 167 + 13) & 255) : (int)((i * 37 + f * 11) % 251);
            fputc(b, out);
        }
        fclose(out);
    }
    for (int s = 0; s < 4; s++) {
        FILE* out = fopen((dir + "STAGE" + std::to_string(s)).c_str(), "wb");
        if (!out) continue;
        for (int row = 0; row < 512; row++)
            for (int c = 0; c < 24; c++) {
                int tile = (row * 3 + c * 5 + s) % 40 + 1;
                int w = tile * 80;
                fputc(w >> 8, out);
                fputc(w & 255, out);
            }
        fclose(out);
    }
    return dir;
}

class CoreFixture : public ::testing::Test {
protected:
    void load(const std::string& folder, int kind = 6) {
        kv::resetCore();
        kv::frameWidth = 288;
        kv::setResourceFolder(folder.c_str());
        ASSERT_TRUE(kv::loadGraphics(false, kind));
        kv::loadSurfaceSet(nullptr);
    }
    void TearDown() override { kv::freeGraphics(); }
};

}  // namespace coretest
