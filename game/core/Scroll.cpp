// Vertical scrolling over the stage maps into the background ring, the camera,
// laps of the surface and the change between the surface and the underworlds.
#include "game/core/CoreLocal.h"

#include <cstring>

namespace kv {

// Scrolls the stage one pixel line per step into a 256-line background ring. Each map row holds 48
// bytes of big-endian words, and each word divided by 80 picks a 16x16 tile. scrollLine moves the
// ring row back by one and steps tileLine from 15 to 0 before moving to the row above, then paints
// the new line. On the surface, running past row 0 starts a new lap. In an underworld it holds at
// scrollLine 8192 or returns to the surface. switchWorld resets the world state, re-enters the
// ships and prefills the ring with 256 lines.
const uint16_t* currentTiles() {
    if (world.world >= 1 && world.world <= 3 && gfx.underTiles[world.world - 1]) return gfx.underTiles[world.world - 1];
    return gfx.surfaceTiles;
}

const uint8_t* currentMap() {
    int w = world.world >= 0 && world.world <= 3 ? world.world : 0;
    return gfx.maps[w];
}

int mapWord(int row, int column) {
    const uint8_t* m = currentMap();
    if (!m || row < 0 || row >= mapRowsCount || column < 0 || column >= mapColumns) return 0;
    const uint8_t* p = m + (size_t)row * 48 + column * 2;
    // Example: bytes 0x01,0x40 give 320, which is tile 4.
    return p[0] << 8 | p[1];
}

// The tile of map column c in the given row of the current map, or null without a tile set.
static const uint16_t* mapTile(int row, int column) {
    const uint16_t* tiles = currentTiles();
    if (!tiles) return nullptr;
    int tile = mapWord(row, column) / 80;
    if (tile > 511) tile = 511;  // a word beyond the tile set is bounded here
    return tiles + (size_t)tile * 256;
}

void paintMapLine(uint16_t* dst, int row, int tileLine) {
    for (int c = 0; c < mapColumns; c++) {
        const uint16_t* t = mapTile(row, c);
        if (t)
            memcpy(dst + c * 16, t + tileLine * 16, 32);
        else
            memset(dst + c * 16, 0, 32);
    }
}

void mapRowTiles(int row, const uint16_t* tiles[mapColumns]) {
    for (int c = 0; c < mapColumns; c++) tiles[c] = mapTile(row, c);
}

void drawRingLine() {
    if (!gfx.ring) return;
    paintMapLine(gfx.ring + (size_t)world.ringRow * ringWidth, world.mapRow, world.tileLine);
    if (!hooks.drawTileRow || !polygonMode) return;
    for (int c = 0; c < mapColumns; c++)
        if (const uint16_t* t = mapTile(world.mapRow, c)) hooks.drawTileRow(c, world.tileLine, t);
}

static void moveCamera() {
    int alive[2], n = 0;
    for (int p = 0; p < 2; p++)
        if (players[p].present && players[p].state < shipGameOver && players[p].x < 900) alive[n++] = p;
    // The camera target follows 3/8 of the players' offset from 256, using their mean x when both
    // play. Example: one player at x 512 gives 352. The camera moves one pixel per step toward the
    // target.
    int target = 304;
    if (n == 1)
        target = 256 + 3 * (players[alive[0]].x - 256) / 8;
    else if (n == 2)
        target = 256 + 3 * (players[0].x + players[1].x - 512) / 16;
    if (target < 256) target = 256;
    if (target > 352) target = 352;
    if (world.cameraTarget < target)
        world.cameraTarget++;
    else if (world.cameraTarget > target)
        world.cameraTarget--;
}

static void finishCamera() {
    world.cameraX = world.cameraTarget;
    if (world.novaOwner >= 0) {
        // The Nova shake pulls the camera toward 350 by up to 3 pixels while novaTimer is above
        // 185, then (timer-138)/16: 185 gives 2, 154 gives 1, and below 154 gives none.
        int strength = world.novaTimer > 185 ? 3 : (world.novaTimer - 138) / 16;
        if (strength > 3) strength = 3;
        if (strength > 0) {
            int d = 350 - world.cameraX;
            if (d > strength) d = strength;
            if (d < -strength) d = -strength;
            world.cameraX += d;
        }
    }
    // Runs after the final camera position is known.
    updateColumnMap();
}

void startLap() {
    world.mapRow = 511;
    world.tileLine = 15;
    world.scrollLine = 1;
    world.laps++;
    // Every second lap raises aggression by 128.
    if (world.laps % 2 == 0) world.aggression += 128;
    achievements.tanksThisLap = achievements.trainsThisLap = achievements.starsThisLap = 0;
    achievements.surfaceExplosion = false;
    // switchWorld sets bits 1 to 3 of worldsDone, so 14 means all three underworlds are done.
    if (world.worldsDone == 14) {
        clearObjectTables();
        setWaveTable(wtFinal);
    } else {
        setWaveTable(wtLap);
    }
}

static bool holding() {
    if (world.gameOverPage) return true;
    if (world.world == 0 && world.worldsDone == 14 && world.scrollLine == 240) return true;
    // With bossHold at 255, scrolling stops at scrollLine 3100 or 8150.
    if (world.bossHold == 255 && (world.scrollLine == 8150 || world.scrollLine == 3100)) return true;
    if (world.world == 3 && world.scrollLine >= 8192) {
        // The end of the third underworld: the way out opens once a destroyed attack
        // worm is seen high on the plane, or when no live worm is left. A worm that
        // stays hidden cannot lock the game: after 600 held calls the exit opens anyway.
        bool alive = false, dead = false;
        for (auto& g : groundObjects)
            if (g.x && g.type == groundWorm) {
                if (g.state == 5 && g.y < 306) dead = true;
                if (!g.dead) alive = true;
            }
        // Counts held calls for the 600-call limit; switchWorld resets it.
        world.uw3HoldStarted++;
        if ((dead || !alive || world.uw3HoldStarted >= 600) && !world.worldChangeDelay) world.worldChangeDelay = 100;
        return true;
    }
    return false;
}

void scrollLine() {
    moveCamera();
    world.scrolled = 0;
    if (world.worldChangeDelay > 0) {
        // After the 100-step delay set in holding, the game returns to the surface.
        if (--world.worldChangeDelay == 0) {
            world.nextWorld = 0;
            world.worldChange = true;
        }
        finishCamera();
        return;
    }
    if (holding()) {
        finishCamera();
        return;
    }
    world.scrollLine++;
    // Adding 255 is minus one modulo 256, so ring row 0 becomes 255.
    world.ringRow = (world.ringRow + 255) & 255;
    if (--world.tileLine < 0) {
        world.tileLine = 15;
        world.mapRow--;
    }
    world.scrolled = 1;
    if (world.mapRow < 0) {
        // Underworld maps stop at row 0. World 3 sits at scrollLine 8192 where holding keeps it;
        // worlds 1 and 2 switch at once.
        if (world.world != 0) {
            world.mapRow = 0;
            world.tileLine = 0;
            world.scrollLine = 8192;
            world.scrolled = 0;
            if (world.world != 3) {
                world.nextWorld = 0;
                world.worldChange = true;
            }
            finishCamera();
            return;
        }
        startLap();
    }
    drawRingLine();
    finishCamera();
}

void prefillRing() {
    // Painting and stepping run without draw targets, so the ring and ground objects reach the
    // start position before anything is shown.
    setDrawTargets(nullptr, nullptr);
    for (int i = 0; i < 256; i++) {
        moveCamera();
        world.scrollLine++;
        world.ringRow = (world.ringRow + 255) & 255;
        if (--world.tileLine < 0) {
            world.tileLine = 15;
            world.mapRow--;
        }
        if (world.mapRow < 0) world.mapRow = 0;
        world.scrolled = 1;
        drawRingLine();
        stepGroundObjects();
        spawnGroundFromMap();
    }
    world.scrolled = 0;
    // Shots fired during the pre-run are removed.
    for (auto& s : enemyShots) s.x = 0;
    finishCamera();
}

void switchWorld() {
    world.previousWorld = world.world;
    world.world = world.nextWorld;
    world.nextWorld = 0;
    world.tick = 0;
    world.page = pgNone;
    world.bossHold = 0;
    world.worldChange = false;
    world.worldChangeDelay = 0;
    world.uw3HoldStarted = 0;
    world.stepCounter = 0;
    world.novaOwner = -1;
    clearObjectTables();
    achievements.starsInWorld = achievements.megaInsects = achievements.beanStalks = achievements.attackWorms = 0;
    achievements.weaponRaisedInWorld = achievements.novaInWorld = false;
    for (int p = 0; p < 2; p++)
        if (players[p].state >= shipGameOver) world.worldChangedWhileOver[p] = true;
    if (world.world != 0) {
        static const int tables[3] = {wtUnder1, wtUnder2, wtUnder3};
        world.scrollLine = 0;
        world.mapRow = 511;
        // The first decrement brings tileLine to 15.
        world.tileLine = 16;  // the first scroll call draws line 15 of the row
        setWaveTable(tables[world.world - 1]);
    } else {
        int prev = world.previousWorld;
        if (prev < 1 || prev > 3) prev = 1;
        // Each finished underworld sets bit 1 to 3; the count of set bits picks the surface
        // palette.
        world.worldsDone |= (uint8_t)(1 << prev);
        if (prev == 3) achievements.underworld3Completed = true;
        static const int lines[3] = {3744, 5152, 7536};
        static const int rows[3] = {278, 190, 41};
        static const int tables[3] = {wtAfter1, wtAfter2, wtAfter3};
        world.scrollLine = lines[prev - 1];
        world.mapRow = rows[prev - 1];
        world.tileLine = 16;
        int done = 0;
        for (int b = 1; b <= 3; b++)
            if (world.worldsDone & (1 << b)) done++;
        extern const uint16_t* surfacePaletteFor(int completed);
        loadSurfaceSet(surfacePaletteFor(done));
        int cut = world.difficulty == 3 ? 5 : world.difficulty == 0 ? 15 : 10;
        // Rates shrink by cut but not below 5. Example: rate 30 at difficulty 1 (cut 10) becomes
        // 20; rate 14 becomes 5.
        for (int i = 0; i < 3; i++) world.rates[i] = world.rates[i] > cut + 5 ? world.rates[i] - cut : 5;
        world.turretTurnDelay = world.turretTurnDelay > 3 ? world.turretTurnDelay - 2 : 1;
        world.turretFireDelay = world.turretFireDelay > 15 ? world.turretFireDelay - 10 : 5;
        setWaveTable(tables[prev - 1]);
    }
    reenterPlayers();
    // reenterPlayers runs before the pre-run, which moves the camera from the ships' start
    // positions.
    prefillRing();
    setWaveTable(world.waveTable);  // skip the records the pre-run has passed
    playSound(sndWorldDone);
    world.gameMode = modePlay;
    world.halfStep = false;
}

}  // namespace kv
