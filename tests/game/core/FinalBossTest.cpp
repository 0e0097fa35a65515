// The final boss over the landing field, with the forge's real data: it drops in shielded,
// settles below the score line and fights there inside the window, moving; its outer
// parts hand their damage to the core.
#include "CoreTestSupport.h"

#include <algorithm>
#include <cstdio>

using namespace kv;
using coretest::CoreFixture;

namespace {

class FinalBoss : public CoreFixture {
protected:
    // A two-player game at the start of the lap after the three underworlds, the ships
    // idle and unhurt; steps until the boss's core is in slot 20.
    void toTheFinalWave(int difficulty) {
        load(std::string(KORVANE_BIN_DIR) + "/res/");
        setDifficulty(difficulty);
        startGame(true);
        world.invulnerableCheat = true;
        world.worldsDone = 14;
        startLap();
        for (long n = 0; n < 3000 && !(airObjects[20].x && airObjects[20].kind == 2); n++) step();
        ASSERT_TRUE(airObjects[20].x && airObjects[20].kind == 2) << "the final wave brings the boss";
        for (int s = 21; s < 24; s++) ASSERT_EQ(airObjects[s].kind, 2) << s;
    }
    static bool settled() { return airObjects[20].param2 != 0; }
};

TEST_F(FinalBoss, FightsBelowTheScoreLineInsideTheWindowAndMoves) {
    toTheFinalWave(2);
    // It is down in the arena by the time the scroll stops (80 steps after the boss
    // appears); from then on it is watched.
    long n = 0;
    for (; n < 120; n++) step();
    EXPECT_EQ(world.scrollLine, 240);
    int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
    // The ships never fire, so the boss fights on for as long as we watch; they fly to the
    // right and then to the left, taking the camera to both ends of its range.
    int cameraMin = world.cameraX, cameraMax = world.cameraX;
    for (n = 0; n < 1200; n++) {
        const uint8_t move = n < 300 ? 0 : n < 700 ? inRight : inLeft;
        setInputBits(0, move);
        setInputBits(1, move);
        step();
        cameraMin = std::min(cameraMin, world.cameraX);
        cameraMax = std::max(cameraMax, world.cameraX);
        ASSERT_EQ(world.finalBossCountdown, 0)
            << "destroyed at step " << n << ", hit points " << (int)airObjects[20].hitPoints;
        for (int s = 20; s < 24; s++) {
            const AirObject& o = airObjects[s];
            ASSERT_TRUE(o.x && o.kind == 2) << s;
            const int x = o.x >> 16, y = o.y >> 16, w = o.sheet->width, h = o.sheet->height;
            // The score line takes the picture's rows 0..23 (plane rows 256..279).
            EXPECT_GE(y, 280) << "part " << s - 20 << " behind the score line at step " << n;
            // Ships fly in to plane row 392 and are hit from 7 rows below their top.
            EXPECT_LE(y + h, 392 + 7) << "part " << s - 20 << " low enough to ram a waiting ship at step " << n;
            EXPECT_GE(x, world.cameraX) << "part " << s - 20 << " off the left edge at step " << n;
            EXPECT_LE(x + w, world.cameraX + 288) << "part " << s - 20 << " off the right edge at step " << n;
            if (::testing::Test::HasFailure()) return;
        }
        const AirObject& core = airObjects[20];
        minX = std::min(minX, (core.x >> 16) - world.cameraX);
        maxX = std::max(maxX, (core.x >> 16) - world.cameraX);
        minY = std::min(minY, core.y >> 16);
        maxY = std::max(maxY, core.y >> 16);
    }
    std::printf("final boss: core x %d..%d in the window, top row %d..%d, camera %d..%d\n", minX, maxX, minY, maxY,
                cameraMin, cameraMax);
    EXPECT_GE(maxX - minX, 60) << "it sweeps across the window";
    EXPECT_GE(maxY - minY, 20) << "it swoops";
    EXPECT_EQ(cameraMin, 256) << "the camera went to its left end";
    EXPECT_EQ(cameraMax, 352) << "the camera went to its right end";
}

struct TransferCase {
    int difficulty;
    int damage;
    int taken;
};

TEST_F(FinalBoss, ShieldedWhileDroppingThenTheCoreTakesThePartsDamage) {
    const TransferCase cases[] = {{2, 6, 6}, {3, 6, 3}, {3, 1, 1}};
    for (const auto& c : cases) {
        toTheFinalWave(c.difficulty);
        step();
        step();
        ASSERT_FALSE(settled());
        for (int s = 20; s < 24; s++) EXPECT_TRUE(airObjects[s].ignoreHits) << "dropping: part " << s - 20;
        for (long n = 0; n < 400 && !settled(); n++) step();
        ASSERT_TRUE(settled());
        step();
        step();
        for (int s = 20; s < 24; s++) EXPECT_FALSE(airObjects[s].ignoreHits) << "settled: part " << s - 20;
        const int before = airObjects[20].hitPoints;
        airObjects[22].damage = (int8_t)c.damage;  // a hit on the right gun pod
        step();
        step();
        EXPECT_EQ(before - airObjects[20].hitPoints, c.taken) << "difficulty " << c.difficulty;
        EXPECT_EQ(airObjects[22].damage, 0);
        freeGraphics();
    }
}

}  // namespace
