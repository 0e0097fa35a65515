// Enemy shots: aimed bullets, fixed-direction bullets and seeker missiles.
#include "game/core/CoreLocal.h"

#include <cstdlib>

namespace kv {

namespace {
// Positions and velocities are 16.16 fixed point: one pixel is 65536, so a coordinate shifted
// right by 16 gives its pixel.
const int32_t px = 65536;

// Seeker image direction thresholds: ratio x 256 of the smaller to the larger
// velocity component, one per 11.25 degrees.
const int seekerThresholds[8] = {25, 78, 137, 210, 312, 479, 844, 2599};

int shotSlots() {
    return world.difficulty == 3 ? 32 : 16;
}

// No shot may fire while novaOwner is 0 or 1, or while neither player is present with a state
// below 128.
bool blocked() {
    if (world.novaOwner >= 0) return true;
    bool p0 = players[0].present && players[0].state < 128;
    bool p1 = players[1].present && players[1].state < 128;
    return !p0 && !p1;
}

// A slot is free when its x is zero, which is why fireShot keeps every live shot's x at least one
// pixel.
EnemyShot* freeShot() {
    for (int i = 0; i < shotSlots(); i++)
        if (!enemyShots[i].x) return &enemyShots[i];
    return nullptr;
}

// Types 1 and 2 prefer player 0 or 1 while that ship is still in play. Otherwise the one ship in
// play is chosen, or the nearer ship by x+y distance to its centre (+12, +16); a tie goes to
// player 1 and no ship in play gives 0.
int targetShip(int type, int x, int y) {
    bool ok0 = players[0].present && players[0].state < shipGameOver;
    bool ok1 = players[1].present && players[1].state < shipGameOver;
    if (type == 1 && ok0) return 0;
    if (type == 2 && ok1) return 1;
    if (!ok1) return 0;
    if (!ok0) return 1;
    int d0 = abs(players[0].worldX + 12 - x) + abs(players[0].worldY + 16 - y);
    int d1 = abs(players[1].worldX + 12 - x) + abs(players[1].worldY + 16 - y);
    return d0 < d1 ? 0 : 1;
}

// Direction 0..31 (0 up, clockwise) of a velocity.
int directionOf(int32_t dx, int32_t dy) {
    int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int step = 0;
    if (ay == 0)
        step = 8;
    else {
        // Example: dx 1, dy -2 gives ratio 128, which passes 25 and 78 but not 137, so step is 2
        // and the direction is 2.
        int64_t ratio = (int64_t)ax * 256 / ay;
        while (step < 8 && ratio > seekerThresholds[step]) step++;
    }
    // step counts from the vertical axis: 0 along it, 8 across it.
    if (dy <= 0) return dx >= 0 ? step & 31 : (32 - step) & 31;
    // Downward velocities mirror about direction 16: step 2 gives 14 going right and 18 going
    // left.
    return dx >= 0 ? 16 - step : 16 + step;
}
}  // namespace

void fireShot(int x, int y, bool seeker, int type, int32_t fdx, int32_t fdy) {
    if (blocked()) return;
    EnemyShot* s = freeShot();
    if (!s) return;
    EnemyShot shot = {};
    // A shot at column 0 would be stored as x 0 and be taken for a free slot.
    shot.x = (x < 1 ? 1 : x) * px;
    shot.y = y * px;
    shot.seeker = seeker;
    shot.height = 16;
    if (seeker) {
        bool hold = world.bossHold == 255;
        shot.image = hold ? 112 : 96;
        // Image minus 96 is the seeker's direction, so 112 starts it facing down and 96 facing up;
        // age 24 skips the wait before it moves.
        shot.age = hold ? 24 : 1;
    } else if (type == 16) {
        shot.dx = fdx;
        shot.dy = fdy;
        shot.image = 1;
    } else {
        int p = targetShip(type, x, y);
        int32_t dx = players[p].worldX + 12 - x, dy = players[p].worldY + 16 - y;
        // On difficulty 0 no aimed shot goes at a ship above the firer.
        if (world.difficulty == 0 && dy < 0) return;
        int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        int32_t speed = world.aggression * 256;
        int32_t big = ax > ay ? ax : ay;
        // A ship exactly at the firing point gets a straight-down shot instead of a division by
        // zero.
        if (big == 0) {
            dy = 1;
            ay = big = 1;
        }
        // The larger axis gets the full speed and the smaller one is scaled by their ratio:
        // aggression 256 gives 65536, and dx 30, dy 60 gives dy 65536 and dx 32768.
        int32_t bigV = speed, smallV = (int32_t)((int64_t)speed * (ax > ay ? ay : ax) / big);
        shot.dx = ax > ay ? (dx < 0 ? -bigV : bigV) : (dx < 0 ? -smallV : smallV);
        shot.dy = ax > ay ? (dy < 0 ? -smallV : smallV) : (dy < 0 ? -bigV : bigV);
        shot.image = 0;
    }
    *s = shot;
    playSoundAt(sndEnemyShot, x - world.cameraX);
}

void fireRequestedShots() {
    for (auto& o : airObjects) {
        if (!o.x || !(o.flags & airFire)) continue;
        // The request is cleared before the explosion check, so an exploding object's pending shot
        // is dropped and not kept.
        o.flags = (uint8_t)(o.flags & ~airFire);
        if (o.explosion) continue;
        if (o.fireType == 16)
            fireShot(o.fireX, o.fireY, false, 16, o.fireDx, o.fireDy);
        else
            fireShot(o.fireX, o.fireY, false, o.fireType);
    }
}

void stepShots() {
    int slots = world.difficulty == 3 ? 32 : 16;
    for (int i = 0; i < slots; i++) {
        EnemyShot& s = enemyShots[i];
        if (!s.x) continue;
        if (s.seeker) {
            // Seekers are carried along with the background scroll; plain shots are not.
            if (world.halfStep == false) s.y += world.scrolled * px;
            // Age rises every second tick: a seeker waits until age 25, then steers until age 120
            // and flies straight after that.
            if ((world.tick & 1) == 0) s.age++;
            if (s.age > 24) {
                if (s.age < 120) {
                    int p = targetShip(0, s.x >> 16, s.y >> 16);
                    int tx = players[p].worldX + 12, ty = players[p].worldY + 16;
                    // Each step adds 1/32 pixel toward the ship's centre on each axis, capped at
                    // 1.5 pixels per step.
                    s.dx += (tx > (s.x >> 16) ? 1 : -1) * px / 32;
                    s.dy += (ty > (s.y >> 16) ? 1 : -1) * px / 32;
                    int32_t lim = px * 3 / 2;
                    if (s.dx > lim) s.dx = lim;
                    if (s.dx < -lim) s.dx = -lim;
                    if (s.dy > lim) s.dy = lim;
                    if (s.dy < -lim) s.dy = -lim;
                    // Odd and even slots turn on alternate ticks, one direction at a time the
                    // shorter way: cur 30 and want 2 give diff 4, so cur becomes 31.
                    if (((world.tick + i) & 1) == 0) {
                        int cur = s.image >= 96 ? (s.image - 96) & 31 : 0;
                        int want = directionOf(s.dx, s.dy);
                        int diff = (want - cur) & 31;
                        if (diff) cur = (cur + (diff < 16 ? 1 : 31)) & 31;
                        s.image = (uint8_t)(96 + cur);
                    }
                }
                s.x += s.dx;
                s.y += s.dy;
            }
        } else {
            s.x += s.dx;
            s.y += s.dy;
        }
        int x = s.x >> 16, y = s.y >> 16;
        // A shot leaving the rows 243 to 511 or the camera's span plus margins frees its slot.
        if (y < 243 || y > 511 || x < world.cameraX - 16 || x > world.cameraX + 288) {
            s.x = 0;
            continue;
        }
        int sx = x - world.cameraX + 256;
        int variant = (world.tick >> 1) & 7;
        if (s.seeker) {
            if (gfx.seeker)
                blit(gfx.seeker + ((size_t)variant * 32 + ((s.image - 96) & 31)) * 16 * 12, 16, 12, sx - 8, y - 6);
        } else {
            const Sheet& b = gfx.sheets[s.image == 1 ? shShot2 : shBullet];
            blit(b.image(variant * 4 + (world.tick >> 2) % 4), b.width, b.height, sx - 8, y - 8);
        }
    }
}

}  // namespace kv
