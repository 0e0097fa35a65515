// Rules of the shooter core: scores and extra lives, volleys, pickups, hit points,
// the camera, the random table, the demo input, pausing, map words, shot slots.
#include "CoreTestSupport.h"
#include "game/core/Weapons.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

using namespace kv;
using coretest::CoreFixture;

namespace {

// Returns a path under the test temp folder that nothing creates, so a load from it finds no data
// files and leaves the tables zero-filled; the tests then write into the tables only what each
// case needs.
std::string emptyFolder() {
    return std::string(::testing::TempDir()) + "korvane_no_such_folder/";
}

// Copies exactly 8 digit characters with no terminator, e.g. "00099990", so the score field always
// holds a full 8-digit string.
void setScore(int p, const char* s) {
    memcpy(players[p].score, s, 8);
}
// Builds the string with an explicit length of 8 because the score field is not read as a
// terminated C string.
std::string score(int p) {
    return std::string(players[p].score, 8);
}

// Each Rules test starts from the empty folder, so every table the core reads is zero unless the
// test fills it.
class Rules : public CoreFixture {
protected:
    void SetUp() override { load(emptyFolder()); }
    // A playing ship on the screen, as after its entry.
    void playing(int p) {
        players[p].state = shipPlaying;
        players[p].x = 380;
        players[p].y = 420;
        players[p].invulnerable = 0;
        // worldX follows the picture x shifted by the camera: at cameraX 304 and x 380 the ship's
        // worldX is 380 + 304 - 256 = 428, which the collision cases below offset from.
        players[p].worldX = players[p].x + world.cameraX - 256;
        players[p].worldY = players[p].y;
    }
};

// One addScore case: all three strings are 8 ASCII digits, the same width as the score field.
struct ScoreCase {
    const char* before;
    const char* addend;
    const char* after;
};

// addScore adds the 8 digits with a carry from the right: 00099990 + 00000050 gives 40 in the last
// two places with carries running up to 00100040.
TEST_F(Rules, ScoreDigitArithmetic) {
    const ScoreCase cases[] = {
        {"00099990", "00000050", "00100040"},
        {"00000000", "00010000", "00010000"},
        {"00999999", "00000001", "01000000"},
        {"99999999", "00000001", "00000000"},  // the carry out of the first digit is dropped
        {"12345678", "00001000", "12346678"},
    };
    startGame(false);
    for (const auto& c : cases) {
        setScore(0, c.before);
        addScore(0, c.addend);
        EXPECT_EQ(score(0), c.after) << c.before << " + " << c.addend;
    }
}

// One extra-life case: a score, points added to it and the lives before and after the check.
struct LifeCase {
    const char* before;
    int points;
    int livesBefore;
    int livesAfter;
};

// Lives come at 100,000, 300,000, 600,000 and each new million, and never above 4; scores that
// cross other 10,000 steps, such as 260,000 or 410,000, give none.
TEST_F(Rules, ExtraLifeThresholds) {
    const LifeCase cases[] = {
        {"00099990", 50, 2, 3},     // 100,000
        {"00290000", 10000, 2, 3},  // 300,000
        {"00590000", 20000, 1, 2},  // 600,000
        {"00250000", 10000, 2, 2},  // nothing at 260,000
        {"00390000", 20000, 2, 2},  // nor at 410,000
        {"00999990", 50, 2, 3},     // 1,000,000: the first two digits change
        {"01990000", 20000, 2, 3},  // 2,010,000
        {"00099990", 50, 4, 4},     // at most 4 lives
    };
    startGame(false);
    for (const auto& c : cases) {
        setScore(0, c.before);
        players[0].lives = (uint8_t)c.livesBefore;
        // scoreTop holds the first four digits as seen by the last check; copying them from the
        // score before the points are added makes the case test only the crossing this addPoints
        // causes.
        memcpy(players[0].scoreTop, players[0].score, 4);  // as checked last time
        addPoints(0, c.points);
        checkExtraLife(0);
        EXPECT_EQ(players[0].lives, c.livesAfter) << c.before << " + " << c.points;
    }
}

// Weapon type 0 at level 2 fires six missiles, all into slots of kind 0, with staggered delays,
// and sets the reload and hold counters.
TEST_F(Rules, VolleyLoadsTheNewestSlotsWithTheirDelays) {
    startGame(false);
    playing(0);
    players[0].weaponType = 0;
    players[0].weaponLevel = 2;
    // loadWeapon must run after weaponType and weaponLevel change, because the volley shape and
    // counters come from it and not from the two fields directly.
    loadWeapon(0);
    players[0].input = inFire;
    // A single call with fire held is enough for a volley, since playing() left the ship with no
    // cooldown.
    fireAndNova(0);
    int live = 0;
    for (int k = 0; k < 12; k++) {
        const Missile& m = players[0].missiles[k];
        if (!m.live) continue;
        live++;
        EXPECT_EQ(players[0].slotKind[k], 0) << "slot " << k;
    }
    EXPECT_EQ(live, 6);
    // Weapon 0.2 volley: delays 1, 1, 3, 3, 5, 5 in the kind-0 slots 6..11.
    const int delays[6] = {1, 1, 3, 3, 5, 5};
    for (int e = 0; e < 6; e++) EXPECT_EQ(players[0].missiles[6 + e].delay, delays[e]);
    EXPECT_EQ(players[0].cooldown, 3);
    EXPECT_EQ(players[0].holdDelay, 15);
}

// Steps on which a volley leaves while fire follows the given pattern.
std::vector<int> volleySteps(int steps, bool (*held)(int)) {
    std::vector<int> out;
    for (int t = 0; t < steps; t++) {
        players[0].input = held(t) ? inFire : 0;
        uint8_t before = players[0].cooldown;
        fireAndNova(0);
        // A volley is counted when cooldown has just been set to the reload value; if cooldown
        // already equalled reload before the call the step is not counted, so one volley is never
        // counted twice.
        if (players[0].cooldown == players[0].reload && before != players[0].reload) out.push_back(t);
        // Clearing every missile after each step keeps free slots available, so only the timing
        // rules decide whether a volley leaves.
        for (auto& m : players[0].missiles) m.live = false;
    }
    return out;
}

// Level 1 of type 0 has a reload of 3; with fire held the longer hold delay governs instead, so
// volleys leave at 0, 16, 32 and 48.
TEST_F(Rules, HeldFireRepeatsEvery15StepsAndARepressAfterTheReload) {
    startGame(false);
    playing(0);
    players[0].weaponType = 0;
    players[0].weaponLevel = 1;  // reload 3
    loadWeapon(0);
    auto held = volleySteps(50, [](int) { return true; });
    // 15 steps pass between volleys: 1 + 15.
    EXPECT_EQ(held, (std::vector<int>{0, 16, 32, 48}));
    // Zeroing both counters makes the second run start as a fresh press, independent of where the
    // held run stopped.
    players[0].cooldown = players[0].holdDelay = 0;
    // Press, release for one step, press again: the second volley waits only for the
    // 3 reload steps.
    auto repress = volleySteps(10, [](int t) { return t != 1; });
    ASSERT_GE(repress.size(), 2u);
    EXPECT_EQ(repress[0], 0);
    EXPECT_EQ(repress[1], 4);
}

// setFireHeld takes how many ticks the button has been held; the auto-fire mode decides from that
// count whether inFire is set in the ship's input.
TEST_F(Rules, AutoFireModes) {
    startGame(false);
    playing(0);
    setAutoFire(0, 1);
    setFireHeld(0, 0);
    EXPECT_TRUE(players[0].input & inFire) << "mode 1 fires while the button is up";
    setFireHeld(0, 5);
    EXPECT_FALSE(players[0].input & inFire);
    setAutoFire(0, 0);
    setFireHeld(0, 1);
    EXPECT_TRUE(players[0].input & inFire);
    setFireHeld(0, 2);
    EXPECT_FALSE(players[0].input & inFire) << "mode 0 fires on the first tick of a press only";
    setAutoFire(0, 2);
    setFireHeld(0, 7);
    EXPECT_TRUE(players[0].input & inFire);
}

// A ship takes a bonus box showing `shows` (a weapon type 0..3, or 4 for Nova).
struct BoxCase {
    const char* what;
    int shows;
    int type, level, novas;  // before
    int typeAfter, levelAfter, novasAfter;
    const char* scoreAfter;  // from 0
};

// Shows the box rules: a new type raises the level below 5; at level 5 the type changes and 10,000
// points are paid; Novas stop at 8 and a box beyond that pays 10,000 points.
TEST_F(Rules, WeaponAndNovaBoxes) {
    const BoxCase cases[] = {
        {"another type at level 5: type changes, level stays, 10,000 points", 1, 3, 5, 2, 1, 5, 2, "00010000"},
        {"another type below 5: type changes, level rises", 0, 1, 2, 2, 0, 3, 2, "00000000"},
        {"the same type at level 4 reaches 5 without points", 2, 2, 4, 2, 2, 5, 2, "00000000"},
        {"Nova box below 8: one more Nova", 4, 0, 1, 2, 0, 1, 3, "00000000"},
        {"Nova box at 7 reaches the limit", 4, 0, 1, 7, 0, 1, 8, "00000000"},
        {"Nova box at 8: 10,000 points instead", 4, 2, 3, 8, 2, 3, 8, "00010000"},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        startGame(false);
        playing(0);
        players[0].weaponType = c.type;
        players[0].weaponLevel = c.level;
        players[0].novas = c.novas;
        loadWeapon(0);
        // The box is placed 8 pixels inside the ship's world position so that collideShip finds
        // the two overlapping; the slot is checked because the cases address airObjects[5]
        // directly.
        const int slot = spawnAirAt(5, players[0].worldX + 8, players[0].worldY + 8, 5, 0, -1);
        ASSERT_EQ(slot, 5);
        // param1 chooses what the box shows: 0..3 a weapon type, 4 a Nova.
        airObjects[slot].param1 = c.shows;
        drawAirObject(airObjects[slot]);
        setScore(0, "00000000");
        collideShip(0);
        EXPECT_EQ(airObjects[slot].x, 0) << "the box is taken";
        EXPECT_EQ(players[0].weaponType, c.typeAfter);
        EXPECT_EQ(players[0].weaponLevel, c.levelAfter);
        // The combined weapon index is type * 6 + level, e.g. type 1 at level 5 gives 11.
        EXPECT_EQ(players[0].weapon, c.typeAfter * 6 + c.levelAfter);
        EXPECT_EQ(players[0].novas, c.novasAfter);
        EXPECT_EQ(score(0), c.scoreAfter);
    }
}

// A difficulty and player count, the hit points from the table, and the hit points the object
// spawns with.
struct HitCase {
    int difficulty;
    bool twoPlayers;
    int tabled;
    int expected;
};

// The tabled value is scaled by difficulty and player count and capped at 127: at difficulty 3
// with two players 31 doubles to 62 and 89 doubles to 178, then is capped; at difficulty 3 with
// one player 31 becomes 47; at difficulty 1 with one player 127 becomes 96 and 7 becomes 5.
TEST_F(Rules, HitPointsByDifficultyAndPlayerCount) {
    const HitCase cases[] = {
        {3, true, 89, 127}, {3, true, 31, 62}, {1, false, 7, 5},   {1, false, 127, 96},
        {0, true, 7, 7},    {2, false, 3, 2},  {3, false, 31, 47},
    };
    for (const auto& c : cases) {
        setDifficulty(c.difficulty);
        world.twoPlayers = c.twoPlayers;
        world.demoPlaying = false;
        EXPECT_EQ(hitPointsAtSpawn(c.tabled), c.expected)
            << c.difficulty << (c.twoPlayers ? " 2p " : " 1p ") << c.tabled;
    }
    setDifficulty(3);
    startGame(true);
    // The same cap applied through a real spawn, using slot 20 and object kind 2.
    ASSERT_GE(spawnAirAt(20, 400, 300, 2, 0, -1), 0);
    EXPECT_EQ(airObjects[20].hitPoints, 127) << "the final boss's 89 doubled, capped at 127";
}

// cameraTarget moves by at most one pixel per scrollLine call towards a goal set by the ships
// still playing.
TEST_F(Rules, CameraFollowsTheShipsOnePixelAtATime) {
    startGame(true);
    world.cameraTarget = 256;
    players[0].state = players[1].state = shipGameOver;
    scrollLine();
    EXPECT_EQ(world.cameraTarget, 257) << "both ships out: drift towards 304";
    for (int i = 0; i < 100; i++) scrollLine();
    EXPECT_EQ(world.cameraTarget, 304);
    players[0].state = shipPlaying;
    players[0].x = 512;
    for (int i = 0; i < 100; i++) scrollLine();
    // With only ship 0 playing at x 512, the goal is 256 + 3 * (512 - 256) / 8 = 352.
    EXPECT_EQ(world.cameraTarget, 256 + 3 * (512 - 256) / 8);
    players[1].state = shipPlaying;
    players[1].x = 256;
    players[0].x = 256;
    // With both ships at x 256 the goal is 256; 200 calls leave enough one-pixel steps to come
    // back from 352.
    for (int i = 0; i < 200; i++) scrollLine();
    EXPECT_EQ(world.cameraTarget, 256);
}

// rnd returns rndTable[rndCursor] and then advances the cursor, wrapping from 255 to 0.
TEST_F(Rules, RandomCursorWraps) {
    // Filling the table with 255 - i makes every value show its own index: cursor 254 gives 1, 255
    // gives 0, and after the wrap 0 gives 255.
    for (int i = 0; i < 256; i++) gfx.rndTable[i] = (uint8_t)(255 - i);
    world.rndCursor = 254;
    EXPECT_EQ(rnd(), 1);
    EXPECT_EQ(rnd(), 0);
    EXPECT_EQ(world.rndCursor, 0);
    EXPECT_EQ(rnd(), 255);
}

// The demo recording is read from autoPal two bytes per world half, even bytes for player 0 and
// odd bytes for player 1, so 3000 bytes last 1500 world halves; past the end both inputs are 0.
TEST_F(Rules, DemoInputEndsAfter1500WorldHalves) {
    startDemo();
    // Different values for even and odd bytes show which player each byte goes to.
    for (int i = 0; i < 3000; i++) gfx.autoPal[i] = (uint8_t)(i & 1 ? 9 : 5);
    world.demoInput = 2998;
    ASSERT_FALSE(world.halfStep);
    step();  // world half: takes bytes 2998 and 2999
    EXPECT_EQ(players[0].input & 0x0F, 5);
    EXPECT_EQ(players[1].input & 0x0F, 9);
    step();  // player half
    step();  // world half beyond the recording
    EXPECT_EQ(world.demoInput, 3000);
    EXPECT_EQ(players[0].input, 0);
    EXPECT_EQ(players[1].input, 0);
}

// While paused, step returns nullptr and leaves the world and both players byte for byte
// unchanged; memcmp compares every byte of the structs, padding included.
TEST_F(Rules, PausedStepReturnsNullAndChangesNothing) {
    startGame(true);
    for (int i = 0; i < 200; i++) step();
    setPaused(true);
    WorldState w = world;
    PlayerState p[2] = {players[0], players[1]};
    EXPECT_EQ(step(), nullptr);
    EXPECT_EQ(memcmp(&w, &world, sizeof w), 0);
    EXPECT_EQ(memcmp(p, players, sizeof p), 0);
    setPaused(false);
    EXPECT_NE(step(), nullptr);
}

// A big-endian map word and the tile it is expected to select.
struct MapCase {
    int word;
    int tile;
};

// The tile number is the map word divided by 80, capped at 511: 0x0050 = 80 gives 1, 80 * 300 + 79
// gives 300, 0x9FB0 = 40880 gives 511 and 0xFFFF gives 511 through the cap.
TEST_F(Rules, MapWordsSelectTiles) {
    const MapCase cases[] = {{0x0050, 1}, {0x9FB0, 511}, {0x0000, 0}, {0xFFFF, 511}, {80 * 300 + 79, 300}};
    startGame(false);
    for (int t : {0, 1, 300, 511})
        for (int i = 0; i < 256; i++) gfx.surfaceTiles[t * 256 + i] = (uint16_t)(0x1000 + t * 3 + (i >> 4));
    for (const auto& c : cases) {
        // Map rows are 48 bytes (24 words); the word for column 3 of row 100 is written high byte
        // first.
        gfx.maps[0][100 * 48 + 2 * 3] = (uint8_t)(c.word >> 8);
        gfx.maps[0][100 * 48 + 2 * 3 + 1] = (uint8_t)c.word;
        world.mapRow = 100;
        // tileLine 7 picks the eighth pixel row of each tile, which is why the expected value ends
        // in + 7.
        world.tileLine = 7;
        world.ringRow = 40;
        drawRingLine();
        // The pixel is read from ring row 40 at the left edge of column 3, 16 pixels per tile.
        EXPECT_EQ(gfx.ring[40 * ringWidth + 3 * 16], (uint16_t)(0x1000 + c.tile * 3 + 7)) << std::hex << c.word;
    }
}

// fireShot uses 16 shot slots at difficulties 0 to 2 and 32 at difficulty 3; of the 40 shots
// fired, the rest are dropped.
TEST_F(Rules, ShotSlotsAreLimitedByDifficulty) {
    for (int diff : {0, 2, 3}) {
        setDifficulty(diff);
        startGame(false);
        playing(0);
        memset(enemyShots, 0, sizeof enemyShots);
        for (int i = 0; i < 40; i++) fireShot(world.cameraX + 100, 260, false, 0);
        int used = 0;
        // A shot slot is in use while its x is nonzero.
        for (auto& s : enemyShots) used += s.x != 0;
        EXPECT_EQ(used, diff == 3 ? 32 : 16) << "difficulty " << diff;
    }
}

// fireShot does nothing while novaOwner is not -1, or while no ship is in the playing state.
TEST_F(Rules, NoShotsDuringANovaOrWithoutPlayingShips) {
    setDifficulty(1);
    startGame(false);
    playing(0);
    world.novaOwner = 0;
    fireShot(world.cameraX + 100, 260, false, 0);
    world.novaOwner = -1;
    players[0].state = shipEntering;
    fireShot(world.cameraX + 100, 260, false, 0);
    for (auto& s : enemyShots) EXPECT_EQ(s.x, 0);
}

// The aimed shot's speed comes from world.aggression; positions and velocities are 16.16 fixed
// point, so 384 * 256 = 98304 is 1.5 pixels per step.
TEST_F(Rules, AimedShotSpeedFollowsAggression) {
    setDifficulty(1);
    startGame(false);
    playing(0);
    world.aggression = 384;
    // The shot starts exactly above the ship's aim point (worldX + 12, worldY + 16), so its whole
    // speed goes into dy.
    fireShot(players[0].worldX + 12, players[0].worldY - 200 + 16, false, 0);
    ASSERT_NE(enemyShots[0].x, 0);
    EXPECT_EQ(enemyShots[0].dy, 384 * 256) << "straight down at aggression x 256";
    EXPECT_EQ(enemyShots[0].dx, 0);
    setDifficulty(0);
    memset(enemyShots, 0, sizeof enemyShots);
    // A shot starting below the ship would travel upwards; at difficulty 0 it is not fired.
    fireShot(players[0].worldX + 12, players[0].worldY + 200, false, 0);
    EXPECT_EQ(enemyShots[0].x, 0) << "no upward shots at difficulty 0";
}

// A wave record whose x is large is placed at that world x and is not offset from the camera.
TEST_F(Rules, WaveRecordWithLargeXIsAbsolute) {
    startGame(false);
    playing(0);
    world.cameraX = 330;
    world.scrolled = 1;
    world.scrollLine = 5000;
    // The demo's score-page table holds only relative records; use the final table's
    // boss parts (absolute x) instead.
    setWaveTable(wtFinal);
    world.waveCursor = 0;
    world.scrollLine = 200;
    spawnAirWaves();
    ASSERT_NE(airObjects[20].x, 0);
    // Positions are 16.16 fixed point, so x >> 16 is the pixel column.
    EXPECT_EQ(airObjects[20].x >> 16, 1144 - 744);
}

// A Nova press uses one Nova, sets novaOwner and a flash of 50, and takes precedence over fire in
// the same step.
TEST_F(Rules, NovaBlastLoadsNovaMissilesAndBlocksFire) {
    startGame(false);
    playing(0);
    players[0].novas = 2;
    players[0].input = inNova | inFire;
    fireAndNova(0);
    EXPECT_EQ(world.novaOwner, 0);
    EXPECT_EQ(players[0].novas, 1);
    EXPECT_EQ(world.flash, 50);
    EXPECT_EQ(players[0].cooldown, 0) << "no volley while the blast runs";
    // The OUTIN table drives the blast step by step; the first negative entry ends it, here after
    // 40 entries.
    for (int i = 0; i < 40; i++) gfx.outin[i] = 4;
    gfx.outin[40] = -1;
    stepNova();  // timer 255
    stepNova();  // timer 254: low bits 14 load the Nova missiles
    int novaMissiles = 0;
    // Nova missiles are recognised as live, piercing (negative damage) and drawn with an image of
    // 84 or higher.
    for (auto& m : players[0].missiles) novaMissiles += m.live && m.damage < 0 && m.image >= 84;
    EXPECT_EQ(novaMissiles, 12);
    for (int i = 0; i < 60 && world.novaOwner >= 0; i++) stepNova();
    EXPECT_EQ(world.novaOwner, -1) << "a negative OUTIN entry ends the blast";
}

// A missile with damage -1 pierces: each collideMissiles call adds 2 damage to the object it
// overlaps and the missile stays live.
TEST_F(Rules, PiercingMissileAddsTwoDamageEachStep) {
    startGame(true);
    playing(0);
    ASSERT_GE(spawnAirAt(3, world.cameraX + 100, 300, 6, 0, -1), 0);
    drawAirObject(airObjects[3]);
    Missile& m = players[0].missiles[0];
    m = Missile{};
    m.live = true;
    m.damage = -1;
    // The missile is placed 8 pixels inside the object spawned at cameraX + 100, so the two
    // overlap.
    m.x = (int16_t)(world.cameraX + 108);
    m.y = 310;
    collideMissiles(0);
    EXPECT_EQ(airObjects[3].damage, 2);
    EXPECT_TRUE(m.live) << "piercing missiles stay";
    collideMissiles(0);
    EXPECT_EQ(airObjects[3].damage, 4);
}

}  // namespace

namespace {

// A flying object's shadow halves the background colour below it and is offset down and to the
// right of the sprite.
TEST_F(Rules, ShadowsDarkenUnderFlyingObjects) {
    startGame(false);
    // A flat background so the shadow is easy to find.
    for (int i = 0; i < ringRows * ringWidth; i++) gfx.ring[i] = 0x7BEF;
    // Every pixel of the first 32x32 image of the small sheet is set to one colour, so the sprite
    // is told apart from the background and its shadow.
    for (int i = 0; i < 32 * 32; i++) gfx.sheets[shSmall].pixels[i] = 0xF800;
    world.openingCountdown = 0;
    world.cameraX = world.cameraTarget = 304;
    setDrawOptions(true, false);
    memset(airObjects, 0, sizeof airObjects);
    // The ring is copied into frameA before the object is drawn, giving a flat picture to compare
    // against.
    copyRing(gfx.frameA);
    setDrawTargets(gfx.frameA, nullptr);
    spawnAirAt(4, world.cameraX + 100, 350, 4, 0, -1);
    drawAirObject(airObjects[4]);
    drawDeferredSprites();
    // The object sits at world x cameraX + 100, so its left edge lands in picture column 100; rows
    // subtract 256 the same way.
    int sx = 100 + 256 - 256;  // picture column of the object's left edge
    // Inside the sprite: its own colour; 8 pixels further, beyond the sprite: the halved
    // background (0x7BEF >> 1 & 0x7BEF).
    EXPECT_EQ(gfx.frameA[(350 - 256 + 10) * frameMaxWidth + sx + 10], 0xF800);
    // 36 pixels in, beyond the 32-pixel sprite, the background is still darkened, so the shadow
    // reaches past the sprite.
    EXPECT_EQ(gfx.frameA[(350 - 256 + 36) * frameMaxWidth + sx + 36], (0x7BEF >> 1) & 0x7BEF);
    EXPECT_EQ(gfx.frameA[(350 - 256 + 2) * frameMaxWidth + sx + 36], 0x7BEF) << "outside the shadow";
    setDrawOptions(false, false);
}

}  // namespace

namespace {

// worldsDone 2 marks underworld 1 as done, so of the two entrances only the one with variant 2 is
// spawned.
TEST_F(Rules, EntranceOfACompletedUnderworldIsNotSpawned) {
    startGame(false);
    world.worldsDone = 2;  // underworld 1 done
    spawnEntrance(3856);
    spawnEntrance(5264);
    int entrances = 0, variant = 0;
    for (auto& g : groundObjects)
        if (g.x && g.type == 39) {
            entrances++;
            variant = g.variant;
        }
    EXPECT_EQ(entrances, 1);
    EXPECT_EQ(variant, 2);
}

// The page buffer holds records of 30 bytes: x as int16, y as int16, then 24 characters; the first
// record with x 0 ends the list, so record 3 leaves 3 lines.
TEST_F(Rules, PageListEndsAtTheFirstLineWithXZero) {
    startGame(false);
    char* page = highScorePageBuffer();
    memset(page, 0, 15 * 30);
    for (int i = 0; i < 6; i++) {
        int16_t x = i == 3 ? 0 : 91, y = (int16_t)(66 + 11 * i);
        memcpy(page + i * 30, &x, 2);
        memcpy(page + i * 30 + 2, &y, 2);
        memcpy(page + i * 30 + 4, "  SOME TEXT ON THE PAGE ", 24);
    }
    startPage(pgHighScores, 14, 400);
    EXPECT_EQ(world.pageLines, 3);
}

// A world change first shows the entering page for its duration plus 125 extra steps, then the
// bonus page, which pays each ship 1000 points per bonus star before play resumes in the new
// world.
TEST_F(Rules, WorldChangeShowsTheEnteringPageThenBonusThenSwitches) {
    startGame(true);
    world.openingCountdown = 0;
    players[0].bonusStars = 5;
    players[1].bonusStars = 2;
    playing(0);
    playing(1);
    world.nextWorld = 2;
    world.worldChange = true;
    startWorldChange();
    EXPECT_EQ(world.gameMode, modePage);
    EXPECT_EQ(world.page, pgEntering);
    int steps = 0;
    while (world.page != pgBonus && steps < 1000) {
        step();
        steps++;
    }
    EXPECT_EQ(steps, 200 + 125) << "duration plus the extra time";
    while (world.gameMode == modePage && steps < 2000) {
        step();
        steps++;
    }
    EXPECT_EQ(world.gameMode, modePlay);
    EXPECT_EQ(world.world, 2);
    EXPECT_EQ(std::string(players[0].score, 8), "00005000") << "5 stars x 1000";
    EXPECT_EQ(std::string(players[1].score, 8), "00002000");
    EXPECT_EQ(players[0].state, shipEntering) << "ships re-enter after a world change";
}

// The transition pages keep their fixed lines word for word; only the planet line is ours, and it
// names the depth of each descent, the same on the way in and on the way out.
TEST_F(Rules, EachDescentNamesItsOwnDepthOnTheTransitionPages) {
    const char* const entering[6] = {"   GOOD WORK!   ", "  YOU MADE IT   ", "   SO FAR....   ",
                                     "  NOW ENTERING  ", " THE INNER CORE ", "   OF PLANET    "};
    const char* const oneLevel[8] = {"   NICE JOB!    ", " YOU HAVE JUST  ", "DESTROYED ONE OF",
                                     "THE INNER LEVELS", "   OF PLANET    ", nullptr,
                                     "NOW GOING TO THE", " SURFACE AGAIN. "};
    std::set<std::string> names;
    for (int depth = 1; depth <= 3; depth++) {
        startGame(true);
        world.openingCountdown = 0;
        world.nextWorld = depth;
        world.worldChange = true;
        startWorldChange();
        ASSERT_EQ(world.page, pgEntering);
        for (int i = 0; i < 6; i++) EXPECT_EQ(std::string(pageLineText(i)), entering[i]) << depth << " line " << i;
        std::string name = pageLineText(6);
        EXPECT_EQ(name.size(), 16u) << name;
        EXPECT_NE(name.find("KRELLIX"), std::string::npos) << name;
        EXPECT_EQ(name.find("AGN"), std::string::npos) << name;
        // Each comma in the planet line is followed by a space.
        for (size_t c = name.find(','); c != std::string::npos; c = name.find(',', c + 1))
            EXPECT_EQ(name[c + 1], ' ') << name;
        names.insert(name);

        world.world = depth;
        world.nextWorld = 0;
        world.worldsDone = 0;
        startWorldChange();
        ASSERT_EQ(world.page, pgOneLevel);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(std::string(pageLineText(i)), oneLevel[i] ? oneLevel[i] : name) << depth << " line " << i;
    }
    EXPECT_EQ(names.size(), 3u) << "every descent has its own planet line";
    // Leaving the last underworld: the three-levels page names the whole planet.
    world.world = 3;
    world.worldsDone = 6;
    startWorldChange();
    ASSERT_EQ(world.page, pgThreeLevels);
    EXPECT_EQ(std::string(pageLineText(6)), "    KRELLIX     ");
    EXPECT_EQ(std::string(pageLineText(5)), "LEVELS OF PLANET");
}

}  // namespace

namespace {

// Counts calls of the submitGameScore hook.
int submitted = 0;
void countSubmit() {
    submitted++;
}

// Losing the last life makes the ship explode, then reach game over with the score submitted once,
// then the high-score page; requestLeave then ends the game.
TEST_F(Rules, LastLifeLostLeadsToGameOverPageAndLeave) {
    setDifficulty(1);
    startGame(false);
    // The hook is set after startGame and cleared at the end, so no other test calls this counter.
    hooks.submitGameScore = countSubmit;
    submitted = 0;
    world.openingCountdown = 0;
    playing(0);
    players[0].lives = 0;
    destroyShip(0);
    EXPECT_EQ(players[0].state, shipExploding);
    int steps = 0;
    while (players[0].state == shipExploding && steps < 200) {
        step();
        steps++;
    }
    EXPECT_EQ(players[0].state, shipGameOver);
    EXPECT_EQ(submitted, 1) << "the score goes to the score board";
    while (!world.gameOverPage && steps < 2000) {
        step();
        steps++;
    }
    ASSERT_TRUE(world.gameOverPage);
    EXPECT_EQ(world.page, pgHighScores);
    int line = world.scrollLine;
    for (int i = 0; i < 10; i++) step();
    EXPECT_EQ(world.scrollLine, line) << "the scroll holds under the game-over page";
    requestLeave();
    step();
    step();
    EXPECT_EQ(world.gameMode, modeLeave);
    hooks.submitGameScore = nullptr;
}

// The table of best pilots after a game, over a busy picture (the pattern data): in every step
// of its colour cycle each line's glyph pixels keep a contrast ratio of at least 3:1 against
// every other pixel of the table's rows (the dimmed picture and the text's own shadow).
class ScoreTableContrast : public Rules {
protected:
    // The pattern data gives a busy picture behind the table, which is harder to read against than
    // the flat picture of the empty folder.
    void SetUp() override { load(coretest::makePatternFolder("table")); }
};

TEST_F(ScoreTableContrast, EveryColourStepReadsAgainstThePictureBehind) {
    // Fourteen 24-character lines, as the score board writes them.
    char* page = highScorePageBuffer();
    // 15 records of 30 bytes; 14 are filled and the last stays zero, ending the list.
    memset(page, 0, 15 * 30);
    for (int line = 0; line < 14; line++) {
        char* l = page + line * 30;
        const int16_t x = 91, y = (int16_t)(66 + 11 * line);
        memcpy(l, &x, 2);
        memcpy(l + 2, &y, 2);
        memcpy(l + 4, line == 0 ? " ** BRAVEST AVIATORS ** " : "12. MWQ#@ABCDEF 00888000", 24);
    }
    setDifficulty(1);
    startGame(false);
    world.openingCountdown = 0;
    playing(0);
    players[0].lives = 0;
    destroyShip(0);
    // The same game-over path as the previous test, run until the high-score page is up.
    for (int i = 0; i < 3000 && !world.gameOverPage; i++) step();
    ASSERT_TRUE(world.gameOverPage);

    // Every cycle colour as drawn, lightened or not: pixels of those colours are text.
    std::set<uint16_t> cycle;
    const uint16_t words[] = {0xFEE, 0xFDC, 0xFDB, 0xFDA, 0xFD9, 0xFD8, 0xFD7, 0xFD6, 0xFD5, 0xFE4, 0xFF3, 0xEF2, 0xDF1,
                              0xBF0, 0xAF0, 0x9E0, 0x8E0, 0x7E0, 0x6E0, 0x5E0, 0x4E0, 0x2D0, 0x1C0, 0x0B0, 0x0A1, 0x0A2,
                              0x094, 0x096, 0x097, 0x098, 0x099, 0x089, 0x079, 0x069, 0x059, 0x049, 0x039, 0x029, 0x019,
                              0x009, 0x109, 0x209, 0x309, 0x409, 0x509, 0x609, 0x719, 0x729, 0x739, 0x749, 0x849, 0x859,
                              0x869, 0x879, 0x98A, 0x99A, 0xAAB, 0xBBC, 0xCCD, 0xDDE, 0xEEF, 0xEFF, 0xFFF, 0xFFE};
    // Each cycle word is converted to the 565 form that the frame holds.
    for (uint16_t w : words) cycle.insert(wordTo565(w));
    for (int t = 1; t <= 16; t++)
        for (uint16_t w : words) {
            // Each word is split into three 4-bit channels, and each channel is lightened by t/16
            // of its distance to 15, e.g. a channel of 4 at t = 8 becomes 4 + 11 * 8 / 16 = 9.
            const int r = (w >> 8) & 15, g = (w >> 4) & 15, b = w & 15;
            cycle.insert(wordTo565(
                (uint16_t)((r + (15 - r) * t / 16) << 8 | (g + (15 - g) * t / 16) << 4 | (b + (15 - b) * t / 16))));
        }

    double worst = 100.0;
    std::set<int> phases;
    int textPixels = 0;
    for (int s = 0; s < 600; s++) {
        const uint16_t* frame = step();
        ASSERT_NE(frame, nullptr);
        // Frames are skipped until pageTimer reaches 240, since before that not every line is
        // shown.
        if (world.pageTimer < 240) continue;  // every line has unfolded
        // The colour phase is (tick / 4) & 63, so 64 phases make one whole cycle.
        phases.insert((world.tick / 4) & 63);
        double textLow = 2.0, backHigh = -1.0;
        // The table's rows: the heading's top (plane 306) to the last rank's shadow.
        for (int y = 306 - 256; y < 66 + 11 * 13 + 240 - 256 + 11; y++)
            for (int x = 0; x < frameWidth; x++) {
                const uint16_t p = frame[y * frameMaxWidth + x];
                const double l = relativeLuminance565(p);
                if (cycle.count(p)) {
                    textPixels++;
                    textLow = std::min(textLow, l);
                } else {
                    backHigh = std::max(backHigh, l);
                }
            }
        // textLow keeps its start value of 2.0 when no text pixel was found in this frame, so the
        // frame is skipped.
        if (textLow > 1.0) continue;
        // The contrast ratio (L1 + 0.05) / (L2 + 0.05) of relative luminances, taken between the
        // darkest text pixel and the brightest other pixel of the rows.
        worst = std::min(worst, (textLow + 0.05) / (backHigh + 0.05));
    }
    EXPECT_EQ(phases.size(), 64u) << "a whole colour cycle was looked at";
    EXPECT_GT(textPixels, 10000);
    EXPECT_GE(worst, 3.0);
    RecordProperty("worst_contrast", std::to_string(worst));
    printf("score table: worst contrast %.2f:1\n", worst);
}

// A fire press while the game-over picture shows continues: the ship re-enters with 3 lives and
// its score starts again at zero.
TEST_F(Rules, AFirePressOnTheGameOverPictureContinues) {
    setDifficulty(1);
    startGame(false);
    world.openingCountdown = 0;
    playing(0);
    setScore(0, "00012340");
    players[0].lives = 0;
    destroyShip(0);
    for (int i = 0; i < 300 && !players[0].showingGameOver; i++) step();
    ASSERT_TRUE(players[0].showingGameOver) << (int)players[0].state << " " << players[0].overWait;
    setFireHeld(0, 1);
    step();
    step();
    EXPECT_EQ(players[0].state, shipEntering);
    EXPECT_EQ(score(0), "00000000") << "a continue starts the score again";
    EXPECT_EQ(players[0].lives, 3);
}

}  // namespace

namespace {

// The fire-delay rates and turret delays are shorter after the ship returns from an underworld to
// the surface, and play resumes 256 lines past the line before the entrance.
TEST_F(Rules, ReturningToTheSurfaceShortensTheFireDelays) {
    setDifficulty(0);
    startGame(false);
    EXPECT_EQ(std::vector<int>(world.rates, world.rates + 4), (std::vector<int>{75, 110, 125, 100}));
    world.openingCountdown = 0;
    world.world = 1;
    world.nextWorld = 0;
    world.worldChange = true;
    startWorldChange();
    EXPECT_EQ(world.page, pgOneLevel);
    for (int i = 0; i < 3000 && world.gameMode == modePage; i++) step();
    ASSERT_EQ(world.gameMode, modePlay);
    EXPECT_EQ(world.world, 0);
    EXPECT_EQ(world.worldsDone, 2);
    EXPECT_EQ(world.scrollLine, 3744 + 256) << "resumed before the entrance, then the 256 pre-run lines";
    EXPECT_EQ(std::vector<int>(world.rates, world.rates + 4), (std::vector<int>{60, 95, 110, 100}));
    EXPECT_EQ(world.turretTurnDelay, 8);
    EXPECT_EQ(world.turretFireDelay, 40);
}

// Sound numbers passed to the playSound hook, in order.
std::vector<int> sounds;
void recordSound(int n, int, bool) {
    sounds.push_back(n);
}

// The briefing plays sound 29 for each character typed, starting at step 11, and sound 30 when
// fire skips to the next page.
TEST_F(Rules, StoryTypesOneCharacterEveryFourthStepFromStep11) {
    hooks.playSound = recordSound;
    sounds.clear();
    startBriefing();
    for (int i = 0; i < 11; i++) step();
    EXPECT_TRUE(sounds.empty());
    for (int i = 0; i < 40; i++) step();
    // Steps 11..50 hold ten multiples of 4 (12, 16, ..., 48); the first briefing line
    // starts "STARDATE 2417.3", whose first ten characters hold one space.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 29), 9);
    requestLeave();
    step();
    EXPECT_EQ(sounds.back(), 30) << "fire skips to the next page";
    EXPECT_EQ(storyPage(), 1);
    // Clearing the hook keeps later tests from writing into sounds.
    hooks.playSound = nullptr;
}

// The demo plays with aggression 512 and worldsDone 14, shows its pages at fixed values of its
// counter and leaves at 5410.
TEST_F(Rules, DemoRunsItsPagesByCounterAndLeaves) {
    startDemo();
    EXPECT_EQ(world.aggression, 512);
    EXPECT_EQ(world.worldsDone, 14);
    int highScoresAt = -1, scoresAt = -1, creditsAt = -1;
    for (int i = 1; i <= 6000 && world.gameMode == modePlay; i++) {
        step();
        if (world.page == pgHighScores && highScoresAt < 0) highScoresAt = i;
        if (world.page == pgScores1 && scoresAt < 0) scoresAt = i;
        if (world.page == pgCredits3 && creditsAt < 0) creditsAt = i;
    }
    EXPECT_EQ(highScoresAt, 2000);
    EXPECT_EQ(scoresAt, 2600);
    EXPECT_EQ(creditsAt, 4760);
    EXPECT_EQ(world.gameMode, modeLeave);
    EXPECT_EQ(world.demoCounter, 5410);
    EXPECT_EQ(players[0].state, shipGone) << "the ships leave at step 2,000";
}

}  // namespace

namespace {

// A difficulty, a shot position relative to the ship's world position, and whether it should hit.
struct ShotHitCase {
    int difficulty;
    int dx, dy;  // shot position relative to the ship's world position
    bool hits;
};

// At difficulty 1, m = 3: dx 3 is not greater than 3 and misses while 4 hits; 22 is within 25 - 3
// and hits while 23 misses. At difficulty 0, dy 21 is above 23 - 3 and misses.
TEST_F(Rules, EnemyShotsHitInsideTheShipBox) {
    // The box is worldX + m < x <= worldX + 25 - m, worldY + m < y <= worldY + 23 - m,
    // with m = 3 at difficulty 0 and 1, 0 otherwise.
    const ShotHitCase cases[] = {
        {1, 12, 12, true}, {1, 3, 12, false}, {1, 4, 12, true},  {1, 22, 12, true},  {1, 23, 12, false},
        {2, 1, 1, true},   {2, 0, 12, false}, {2, 25, 23, true}, {2, 26, 12, false}, {0, 12, 21, false},
    };
    for (const auto& c : cases) {
        setDifficulty(c.difficulty);
        startGame(false);
        playing(0);
        memset(enemyShots, 0, sizeof enemyShots);
        // Shot positions are 16.16 fixed point, so the pixel position is multiplied by 65536.
        enemyShots[0].x = (players[0].worldX + c.dx) * 65536;
        enemyShots[0].y = (players[0].worldY + c.dy) * 65536;
        collideShip(0);
        EXPECT_EQ(players[0].state == shipExploding, c.hits) << c.difficulty << ": " << c.dx << "," << c.dy;
        EXPECT_EQ(enemyShots[0].x == 0, c.hits) << "a hitting shot is removed";
    }
}

// Overlapping a flying enemy destroys the ship only when invulnerable is 0, and the enemy takes
// damage either way the ship dies.
TEST_F(Rules, RammingAnEnemyDestroysTheShipUnlessInvulnerable) {
    setDifficulty(1);
    startGame(false);
    playing(0);
    spawnAirAt(2, players[0].worldX, players[0].worldY, 1, 0, -1);
    drawAirObject(airObjects[2]);
    players[0].invulnerable = 40;
    collideShip(0);
    EXPECT_EQ(players[0].state, shipPlaying);
    players[0].invulnerable = 0;
    collideShip(0);
    EXPECT_EQ(players[0].state, shipExploding);
    EXPECT_GT(airObjects[2].damage, 0) << "the flyer takes 10 damage";
}

}  // namespace

// The counters behind the achievements, rule by rule: what a kill or a star counts depends on
// the world it happens in, and a change of world clears only the counters of a world.
TEST_F(Rules, KillsCountOnTheSurfaceOnly) {
    const struct {
        int kind;
        bool train, tank;
    } kinds[] = {{1, false, false}, {3, true, false}, {7, false, true}};
    for (int w = 0; w <= 3; w++)
        for (const auto& k : kinds) {
            achievements = AchievementCounters{};
            world.world = w;
            AirObject o{};
            // A nonzero x gives the destroyed object a position, as a live object has.
            o.x = 100 << 16;
            o.kind = uint8_t(k.kind);
            airDestroyed(o, -1);
            const bool surface = w == 0;
            EXPECT_EQ(achievements.surfaceExplosion, surface) << "world " << w << " kind " << k.kind;
            EXPECT_EQ(achievements.trainsThisLap, surface && k.train ? 1 : 0) << "world " << w << " kind " << k.kind;
            EXPECT_EQ(achievements.tanksThisLap, surface && k.tank ? 1 : 0) << "world " << w << " kind " << k.kind;
        }
}

// countBonusStar raises the shown count up to 99 but counts every star for the game, and for the
// lap in world 0 or for the world otherwise.
TEST_F(Rules, AStarCountsForTheGameAndForTheLapOrTheWorldItIsIn) {
    for (int w = 0; w <= 3; w++) {
        achievements = AchievementCounters{};
        world.world = w;
        players[0].bonusStars = 98;
        countBonusStar(0);
        EXPECT_EQ(players[0].bonusStars, 99);
        countBonusStar(0);
        EXPECT_EQ(players[0].bonusStars, 99) << "the shown count stops at 99";
        EXPECT_EQ(achievements.starsInGame, 2) << w;
        EXPECT_EQ(achievements.starsThisLap, w == 0 ? 2 : 0) << w;
        EXPECT_EQ(achievements.starsInWorld, w == 0 ? 0 : 2) << w;
    }
}

// switchWorld clears the per-world counters and keeps the per-game and per-lap counters, whether
// the change goes down into world 1 or back up to world 0.
TEST_F(Rules, AChangeOfWorldClearsTheWorldsCountersOnly) {
    for (int next : {1, 0}) {
        achievements = AchievementCounters{};
        achievements.starsInGame = achievements.starsInWorld = achievements.starsThisLap = 7;
        achievements.megaInsects = achievements.beanStalks = achievements.attackWorms = 7;
        achievements.tanksThisLap = achievements.trainsThisLap = 7;
        achievements.weaponRaisedInWorld = achievements.novaInWorld = achievements.novaInGame = true;
        // The current world is set to the other one, so switchWorld always makes a real change.
        world.world = next == 1 ? 0 : 1;
        world.previousWorld = 0;
        world.nextWorld = next;
        switchWorld();
        EXPECT_EQ(world.world, next);
        EXPECT_EQ(achievements.starsInWorld, 0) << next;
        EXPECT_EQ(achievements.megaInsects, 0) << next;
        EXPECT_EQ(achievements.beanStalks, 0) << next;
        EXPECT_EQ(achievements.attackWorms, 0) << next;
        EXPECT_FALSE(achievements.weaponRaisedInWorld) << next;
        EXPECT_FALSE(achievements.novaInWorld) << next;
        EXPECT_EQ(achievements.starsInGame, 7) << next;
        EXPECT_TRUE(achievements.novaInGame) << next;
        EXPECT_EQ(achievements.tanksThisLap, 7) << "a lap's counters end with the lap, not the world";
        EXPECT_EQ(achievements.trainsThisLap, 7) << next;
    }
}

// groundObjectDestroyed marks the object dead and counts bean stalks and worms separately; a
// turret raises neither counter.
TEST_F(Rules, GroundKillsCountTheirOwnKind) {
    const struct {
        int type;
        int stalks, worms;
    } cases[] = {{groundBeanStalk, 1, 0}, {groundWorm, 0, 1}, {groundTurret, 0, 0}};
    for (const auto& c : cases) {
        achievements = AchievementCounters{};
        GroundObject g{};
        g.type = c.type;
        g.x = 200;
        g.y = 100;
        groundObjectDestroyed(g);
        EXPECT_TRUE(g.dead);
        EXPECT_EQ(achievements.beanStalks, c.stalks) << c.type;
        EXPECT_EQ(achievements.attackWorms, c.worms) << c.type;
    }
}
