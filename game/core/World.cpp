// The world record, the game's start-up in its three forms and the play step.
#include "game/core/CoreLocal.h"

#include <cstring>

namespace kv {

// The core's single set of state records; resetCore zeroes them all before setting its defaults.
WorldState world;
PlayerState players[2];
AirObject airObjects[24];
GroundObject groundObjects[24];
EnemyShot enemyShots[32];
AchievementCounters achievements;
CoreHooks hooks;
int frameWidth = frameMaxWidth;
bool polygonMode = false;

// Game starts reset the cursor to 0, so every game draws the same sequence from the fixed table.
uint8_t rnd() {
    return gfx.rndTable[world.rndCursor++];  // uint8_t cursor wraps at 256
}

void playSound(int number) {
    // Sound effects are dropped during the demo and on the game-over page, and when no hook is
    // set. Music in playMusic needs only the hook.
    if (world.demoPlaying || world.gameOverPage || !hooks.playSound) return;
    hooks.playSound(number, 0, false);
}

void playSoundAt(int number, int screenX) {
    if (world.demoPlaying || world.gameOverPage || !hooks.playSound) return;
    hooks.playSound(number, screenX, true);
}

void playMusic(int number) {
    if (hooks.playMusic) hooks.playMusic(number);
}

uint16_t* currentFrame(bool b) {
    return b ? gfx.frameB : gfx.frameA;
}

// Zeroes every record, then sets the values that must not be zero. novaOwner -1 means no owner.
// Both ships start gone and parked at 999.
void resetCore() {
    memset(&world, 0, sizeof world);
    memset(players, 0, sizeof players);
    memset(airObjects, 0, sizeof airObjects);
    memset(groundObjects, 0, sizeof groundObjects);
    memset(enemyShots, 0, sizeof enemyShots);
    memset(&achievements, 0, sizeof achievements);
    world.gameMode = modePlay;
    world.lastMode = modePlay;
    world.cameraTarget = world.cameraX = 304;
    world.novaOwner = -1;
    players[0].startX = 320;
    players[1].startX = 448;
    for (int p = 0; p < 2; p++) {
        players[p].slideFactor = 1.0f;
        players[p].state = shipGone;
        players[p].x = players[p].y = 999;
    }
}

void setDifficulty(int level) {
    // Clamps to 0..3, so -1 gives 0 and 5 gives 3.
    world.difficulty = level < 0 ? 0 : level > 3 ? 3 : level;
}
void setPaused(bool paused) {
    world.paused = paused;
}
void requestLeave() {
    world.leaveRequest = true;
}

void resetRates() {
    // Rate rows: difficulty 0 takes row 0, 3 takes row 2, and 1 and 2 share row 1. The demo always
    // takes row 1.
    static const int sets[3][4] = {{75, 110, 125, 100}, {50, 75, 100, 70}, {35, 55, 75, 50}};
    int s = world.difficulty == 0 ? 0 : world.difficulty == 3 ? 2 : 1;
    if (world.demoPlaying) s = 1;
    for (int i = 0; i < 4; i++) world.rates[i] = sets[s][i];
    world.turretTurnDelay = 10;
    world.turretFireDelay = 50;
}

// The demo always counts as playable. Otherwise a present player below shipGameOver is needed.
bool anyPlayerCanPlay() {
    if (world.demoPlaying) return true;
    for (int p = 0; p < 2; p++)
        if (players[p].present && players[p].state < shipGameOver) return true;
    return false;
}

// Shared by startGame and startDemo. resetRates reads the difficulty already set. setWaveTable
// skips records before scrollLine, so scrollLine must be 0 first for the table to start at its
// first record.
static void resetWorldForGame() {
    world.world = 0;
    world.previousWorld = world.nextWorld = 0;
    world.worldsDone = 0;
    world.worldChange = false;
    world.scrollLine = 0;
    world.mapRow = 511;
    world.tileLine = 16;  // the first scroll call draws line 15 of the row
    world.ringRow = 0;
    world.rndCursor = 0;
    world.cameraTarget = world.cameraX = 304;
    world.laps = 0;
    world.finale = false;
    world.finaleCounter = 0;
    world.bossHold = 0;
    world.flash = 0;
    world.page = pgNone;
    world.tick = 0;
    world.halfStep = false;
    world.stepCounter = 0;
    world.gameOverCountdown = 0;
    world.gameOverPage = false;
    world.worldChangeDelay = 0;
    world.novaOwner = -1;
    world.surfaceExplosionFree = true;
    world.worldChangedWhileOver[0] = world.worldChangedWhileOver[1] = false;
    world.finalBossCountdown = 0;
    world.uw3HoldStarted = 0;
    resetRates();
    clearObjectTables();
    setWaveTable(wtSurface);
    if (gfx.ring) memset(gfx.ring, 0, (size_t)ringWidth * ringRows * 2);
}

void startGame(bool twoPlayers) {
    world.demoPlaying = false;
    world.twoPlayers = twoPlayers;
    resetWorldForGame();
    // 256 at difficulty 0, otherwise 384. restartHarderLoop adds 128 for each later loop.
    world.aggression = world.difficulty == 0 ? 256 : 384;
    if (gfx.loaded) loadSurfaceSet(nullptr);
    initPlayers(true);
    // playStep runs the opening curtain on full steps while this stays above 0.
    world.openingCountdown = 126;
    playMusic(musGame);
    world.gameMode = modePlay;
    world.lastMode = modePlay;
}

void startDemo() {
    world.demoPlaying = true;
    world.twoPlayers = true;
    // The recording replays only into the game it was recorded in: the demo always
    // runs at difficulty 1 (the medium rate set), whatever the player's setting.
    world.difficulty = 1;
    resetWorldForGame();
    world.aggression = 512;
    // Set after resetWorldForGame, which zeroes it.
    world.worldsDone = 14;
    world.demoCounter = 0;
    world.demoInput = 0;
    if (gfx.loaded) loadSurfaceSet(nullptr);
    initPlayers(true);
    // Resume the surface just before the first entrance, with its continuation waves.
    world.scrollLine = 3744;
    world.mapRow = 278;
    world.tileLine = 16;
    setWaveTable(wtAfter1);
    prefillRing();
    world.openingCountdown = 0;
    world.gameMode = modePlay;
    world.lastMode = modePlay;
}

void setInputBits(int player, uint8_t bits) {
    // Player numbers other than 0 and 1 are ignored.
    if (player < 0 || player > 1) return;
    players[player].input = bits;
}

// The opening curtain: the ring fills from the bottom of the map while black bars open.
static const uint16_t* openingStep() {
    // Lines scrolled per call, indexed by the remaining count. Above 15 the count scrolls 8 lines,
    // so at c = 125 it is 8 and at c = 4 only 1. The curtain slows to a stop.
    static const int speeds[16] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6};
    int c = --world.openingCountdown;
    int n = c > 15 ? 8 : speeds[c];
    for (int i = 0; i < n; i++) {
        scrollLine();
        // Keeps the map row from going below 501 by setting it back to 510 while the curtain runs.
        if (world.mapRow < 501) world.mapRow = 510;
    }
    copyRing(gfx.frameA, c, 256 - c);
    if (c == 0) {
        world.scrollLine = 160;
        world.mapRow = 502;
    }
    world.lastFrame = 0;
    return gfx.frameA;
}

// On every fourth count up to 100, 25 ticks play and each present player below state 175 scores
// "00001000". The ending starts at count 225.
static void finaleStep() {
    world.finaleCounter++;
    if (world.finaleCounter <= 100 && world.finaleCounter % 4 == 0) {
        playSound(sndCountTick);
        for (int p = 0; p < 2; p++)
            if (players[p].present && players[p].state < 175) addScore(p, "00001000");
    }
    if (world.finaleCounter >= 225) startEnding();
}

// Two bytes are read per full step, one per player, so the 3,000 recorded bytes last 1,500 full
// steps. After that, input is 0.
static uint8_t demoByte() {
    if (world.demoInput >= 3000) return 0;
    return gfx.autoPal[world.demoInput++];
}

// A fixed schedule on the demo counter shows the high-score, score and credit pages. The demo
// leaves at 5,410, or on a leave request once more than 10 counts have passed.
static void demoPages() {
    int c = ++world.demoCounter;
    if (c == 2000) {
        for (int p = 0; p < 2; p++) {
            players[p].state = shipGone;
            players[p].x = players[p].y = 999;
        }
        startPage(pgHighScores, 14, 400);
    } else if (c == 2600) {
        startPage(pgScores1, 6, 350);
        setWaveTable(wtDemoScores);
    } else if (c == 3150) {
        startPage(pgScores2, 5, 300);
    } else if (c == 3650) {
        startPage(pgCredits1, 10, 350);
    } else if (c == 4200) {
        startPage(pgCredits2, 12, 360);
    } else if (c == 4760) {
        startPage(pgCredits3, 16, 450);
    }
    if (c >= 5410 || (world.leaveRequest && c > 10)) world.gameMode = modeLeave;
}

// Play alternates two halves. The full step scrolls, draws the ground and air objects into frameA,
// copies that to frameB, then runs the player phase on frameA. The half step runs the player phase
// on frameB, spawns waves and ground objects, checks extra lives and starts a world change. The
// opening curtain runs only on full steps and leaves halfStep unchanged.
static const uint16_t* playStep() {
    if (world.openingCountdown > 0 && !world.halfStep) return openingStep();
    const uint16_t* result;
    if (!world.halfStep) {
        world.stepCounter++;
        scrollLine();
        copyRing(gfx.frameA);
        setDrawTargets(gfx.frameA, nullptr);
        stepGroundObjects();
        stepAirObjects(0);
        stepAirObjects(1);
        // Queued sprites (over the shadows) go into the picture before it is shared
        // with the player half.
        drawDeferredSprites();
        // frameB inherits the background and objects, so the half step only draws the player layer
        // over them.
        memcpy(gfx.frameB, gfx.frameA, (size_t)frameMaxWidth * frameHeight * 2);
        if (polygonMode && hooks.objectsDrawn) hooks.objectsDrawn();
        if (world.demoPlaying) {
            // Demo input is fed in just before playerPhase reads it.
            players[0].input = demoByte();
            players[1].input = demoByte();
        }
        setDrawTargets(gfx.frameA, nullptr);
        playerPhase();
        // Only one player's missiles are checked per full step, chosen by bit 1 of tick.
        collideMissiles((world.tick & 2) ? 1 : 0);
        // The demo checks one ship per full step, chosen by bit 0 of tick, and none in the half
        // step.
        if (world.demoPlaying)
            collideShip(world.tick & 1);
        else
            for (int p = 0; p < 2; p++) collideShip(p);
        clearSteppedMarks();
        drawDeferredSprites();
        if (hooks.stepAchievementPopup && !world.demoPlaying) hooks.stepAchievementPopup();
        dimUnderScoreTable(gfx.frameA);
        drawHud();
        gameOverHandling();
        if (world.flash) world.flash--;
        fireRequestedShots();
        if (pageActive()) drawPageText();
        world.lastFrame = 0;
        result = gfx.frameA;
    } else {
        setDrawTargets(gfx.frameB, nullptr);
        playerPhase();
        if (!world.demoPlaying)
            for (int p = 0; p < 2; p++) collideShip(p);
        drawDeferredSprites();
        if (hooks.stepAchievementPopup && !world.demoPlaying) hooks.stepAchievementPopup();
        dimUnderScoreTable(gfx.frameB);
        drawHud();
        // While demo pages are shown between counts 500 and 1,000, no air waves spawn.
        if (!(world.demoPlaying && pageActive() && world.demoCounter >= 500 && world.demoCounter < 1000))
            spawnAirWaves();
        spawnGroundFromMap();
        // One player per half step, chosen by bit 2 of tick.
        checkExtraLife((world.tick & 4) ? 1 : 0);
        if (pageActive()) drawPageText();
        if (world.worldChange) startWorldChange();
        world.lastFrame = 1;
        result = gfx.frameB;
    }
    // Toggled last, so the next call runs the other half.
    world.halfStep = !world.halfStep;
    return result;
}

// Returns null when paused, without a frame buffer, or in any other mode such as modeLeave. In
// those cases tick and lastMode do not advance.
const uint16_t* step() {
    if (world.paused || !gfx.frameA) return nullptr;
    const uint16_t* picture = nullptr;
    uint8_t mode = world.gameMode;
    switch (mode) {
    case modePlay:
        picture = playStep();
        // Skipped once playStep has left play mode.
        if (world.demoPlaying && world.gameMode == modePlay) demoPages();
        break;
    case modePage:
        stepPageMode();
        picture = gfx.frameA;
        break;
    case modeStory:
        stepStory();
        picture = gfx.frameA;
        break;
    default: return nullptr;
    }
    if (mode == modePlay || mode == modePage || mode == modeStory) world.lastMode = mode;
    world.tick++;
    // Runs after tick's increment, which is why startEnding sets tick to 0 itself.
    if (world.finale && mode == modePlay) finaleStep();
    return picture;
}

}  // namespace kv
