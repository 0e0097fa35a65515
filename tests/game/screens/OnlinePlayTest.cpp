#include "game/screens/OnlinePlay.h"

#include <gtest/gtest.h>

// What --join and the Join page take as a room code; everything else is an address.
TEST(OnlinePlay, RoomCodeOrAddress) {
    const struct {
        const char* text;
        bool code;
    } rows[] = {
        {"ABC-DEF-GHJ", true},      {"abcdefghj", true},         {"ABC DEF GHJ", true},
        {"H2P-5RF-Q5P", true},      {"ABC-DEF-GH", false},  // eight
        {"ABC-DEF-GHJK", false},                            // ten
        {"ABC-DEF-GH1", false},                             // 1 is not a code letter
        {"localhost", false},                               // nine letters, but l and o are not code letters
        {"127.0.0.1:24650", false}, {"game.example.org", false}, {"", false},
    };
    for (const auto& r : rows) EXPECT_EQ(OnlinePlay::LooksLikeRoomCode(r.text), r.code) << r.text;
}
