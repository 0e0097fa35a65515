#pragma once
// Shared set-up for the shooter-core tests: a resource folder of synthetic data
// files (a fixed byte pattern, so pictures are non-trivial and stable), and a
// fixture that loads the core from it and frees it afterwards.
#include "game/core/CoreLocal.h"
#include "game/core/DataFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace coretest {

// The files the pattern folder fills, in the order that salts their bytes; their
// sizes come from the game's table. The others (maps aside) stay missing, which
// the loader must survive.
inline const char* const patternFiles[] = {
    "BACK0F.B", "BACK0S.B", "BACK1F.B", "BACK1S.B", "BACK2F.B", "BACK2S.B", "BACK3F.B", "BACK3S.B", "RND",    "DATA",
    "OUTIN",    "CIRKEL",   "ELLIPSE",  "SHIP",     "SHIPEXP",  "READY",    "SEAK",     "MISSILE",  "SMALL",  "SWING",
    "BOX",      "TRANS",    "EXPLO",    "WEAPON",   "AIM",      "HOUSE",    "TANK",     "TRAIN",    "HANGAR", "FINAL",
};

// Writes every file with the pattern byte(i) = (i * 37 + salt) mod 251, except RND
// (a permutation of 0..255) and the stage maps (a repeating band of tiles).
inline std::string makePatternFolder(const std::string& tag) {
    std::string dir = std::string(::testing::TempDir()) + "korvane_core_" + tag + "_" + std::to_string(getpid()) + "/";
    mkdir(dir.c_str(), 0700);
    for (int f = 0; f < (int)(sizeof patternFiles / sizeof patternFiles[0]); f++) {
        const char* name = patternFiles[f];
        FILE* out = fopen((dir + name).c_str(), "wb");
        if (!out) continue;
        for (size_t i = 0; i < kv::dataFileBytes(name); i++) {
            int b = std::string(name) == "RND" ? (int)((i * 167 + 13) & 255) : (int)((i * 37 + f * 11) % 251);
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
