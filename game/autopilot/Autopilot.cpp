/*
 * Chooses the input bits for each player from the shared game state (players, airObjects,
 * groundObjects, enemyShots). observe() runs once per step and turns air object positions into
 * per-slot velocities, and marks which enemy shots a clumsy pilot overlooks; decide() then uses
 * both. decideSharp() picks a target point, tries nine moves over a 14-step look-ahead against
 * shots and threats, and adds fire and nova bits. After makeClumsy() sets a delay, decide() also
 * offsets the aim, adds random slips and delays each choice through a per-player ring.
 */
#include "game/autopilot/Autopilot.h"

#include "game/core/Core.h"

#include <cstdlib>

using namespace kv;

namespace runner {

namespace {
// Example: worldX 1000 with cameraX 900 gives screen x 356.
int toScreen(int worldX) {
    return worldX - world.cameraX + 256;
}

bool threat(const AirObject& o) {
    // Empty slots (x zero), hit-ignoring objects, explosions, kinds 5, 10 and 11 and objects with
    // flag bit 8 are never dodged or aimed at.
    return o.x && !o.ignoreHits && !o.explosion && o.kind != 5 && o.kind != 10 && o.kind != 11 && !(o.flags & 8);
}
}  // namespace

void Autopilot::observe() {
    steps++;
    for (int i = 0; i < 24; i++) {
        const AirObject& o = airObjects[i];
        int x = o.x >> 16, y = o.y >> 16;
        // A prevX of zero means there is no previous position, so a slot just filled or emptied
        // starts again from zero velocity.
        if (!o.x || !prevX[i]) {
            velX[i] = velY[i] = 0;
        } else {
            // Objects move every second step: average over the last two steps.
            velX[i] = (x - prevX[i]) * 64 / 2 + velX[i] / 2;
            // Velocities are in 1/64 pixel per step: moving 2 pixels from velocity 0 gives 2*64/2
            // = 64, one pixel per step.
            velY[i] = (y - prevY[i]) * 64 / 2 + velY[i] / 2;
        }
        prevX[i] = o.x ? x : 0;
        prevY[i] = y;
    }
    // A clumsy pilot misses some of the shots coming at it, each for as long as it flies.
    for (int i = 0; i < 32; i++) {
        const bool flying = enemyShots[i].x != 0;
        // The roll happens once, when a shot first appears, and only in clumsy mode (delay above
        // zero).
        if (flying && !shotKnown[i]) overlooked[i] = delay > 0 && roll() % 100 < kOverlookedPercent;
        if (!flying) overlooked[i] = false;
        shotKnown[i] = flying;
    }
}

void Autopilot::makeClumsy(uint32_t seed, int reactionSteps) {
    // The delay is kept in 1 to kMaxDelay-1, so clumsy mode never has delay 0 and the pending ring
    // index stays inside its array.
    delay = reactionSteps < 1 ? 1 : reactionSteps >= kMaxDelay ? kMaxDelay - 1 : reactionSteps;
    dice = seed * 2654435761u + 0x9E3779B9u;
    // An xorshift state of zero would stay zero forever.
    if (dice == 0) dice = 1;
}

uint32_t Autopilot::roll() {
    dice ^= dice << 13;
    dice ^= dice >> 17;
    dice ^= dice << 5;
    return dice;
}

uint8_t Autopilot::decide(int p) {
    if (delay == 0) return decideSharp(p);
    // A new aim offset is drawn every 40 to 89 decisions.
    if (--aimHold[p] <= 0) {
        // Eyes on a point near the target, not on it: up to 14 pixels aside, 10 above or below.
        aimX[p] = int(roll() % 29) - 14;
        aimY[p] = int(roll() % 21) - 10;
        aimHold[p] = 40 + int(roll() % 50);
    }
    return clumsy(p, decideSharp(p));
}

uint8_t Autopilot::clumsy(int p, uint8_t sharp) {
    const uint8_t moves = inUp | inDown | inLeft | inRight;
    if (slipSteps[p] > 0) {
        slipSteps[p]--;
        // During a slip only the direction bits are replaced; fire and nova pass through.
        sharp = uint8_t((sharp & ~moves) | slipBits[p]);
    } else if (roll() % 60 == 0) {
        // A slip: a few steps of a direction the situation did not ask for.
        static const uint8_t slips[8] = {inUp,          inDown,         inLeft,          inRight,
                                         inUp | inLeft, inUp | inRight, inDown | inLeft, inDown | inRight};
        slipBits[p] = slips[roll() % 8];
        slipSteps[p] = 6 + int(roll() % 9);
    }
    // The choice is carried out `delay` steps later; until then the hands do what they were
    // already doing.
    uint8_t& slot = pending[p][pendingAt[p]];
    const uint8_t now = slot;
    slot = sharp;
    // The slot just read is refilled, so each call returns the choice stored delay calls earlier.
    pendingAt[p] = (pendingAt[p] + 1) % delay;
    return now;
}

uint8_t Autopilot::decideSharp(int p) {
    const PlayerState& s = players[p];
    // A player that is absent or in any state other than 0 gets no input.
    if (!s.present || s.state != 0) return 0;
    // Target point for the ship's top-left corner.
    int tx = 400 - 16 + (p == 1 ? 40 : -40), ty = 430;
    int pull = 1;
    bool entrance = false;
    for (const GroundObject& g : groundObjects) {
        // An entrance between y 240 and 470 overrides every other target and pulls hardest (6);
        // the last one found wins.
        if (g.x && g.type == groundEntrance && g.y > 240 && g.y < 470) {
            tx = toScreen(g.x);
            ty = g.y + 1;
            pull = 6;
            entrance = true;
        }
    }
    if (!entrance) {
        int bestBox = 1 << 30;
        for (const AirObject& o : airObjects) {
            if (!o.x || o.kind != 5 || o.ignoreHits) continue;
            int bx = toScreen(o.x >> 16) - 8, by = (o.y >> 16) - 6;
            int d = abs(bx - s.x) + abs(by - s.y);
            // Only kind 5 objects below y 260 are considered, and the nearest by Manhattan
            // distance wins.
            if (by > 260 && d < bestBox) {
                bestBox = d;
                tx = bx;
                ty = by < 300 ? 330 : by + 10;
                pull = 4;
            }
        }
        if (pull == 1) {
            // Line up under the lowest enemy that can be shot.
            int bestY = -1;
            for (const AirObject& o : airObjects)
                if (threat(o) && (o.y >> 16) > bestY && (o.y >> 16) < s.y - 40) {
                    bestY = o.y >> 16;
                    int w = o.sheet && o.sheet->width ? o.sheet->width : 32;
                    tx = toScreen(o.x >> 16) + w / 2 - 16;
                }
            if (bestY < 0)
                for (const GroundObject& g : groundObjects)
                    if (g.x && !g.dead && !g.invulnerable && g.y > 256 && g.y < s.y - 40 && g.y > bestY) {
                        bestY = g.y;
                        tx = toScreen(g.x) + g.width / 2 - 16;
                    }
            pull = 2;
        }
    }
    tx += aimX[p];
    ty += aimY[p];
    static const int mx[9] = {-2, 0, 2, -2, 0, 2, -2, 0, 2};
    static const int my[9] = {-2, -2, -2, 0, 0, 0, 2, 2, 2};
    long bestCost = -1;
    int best = 4;
    long danger[9] = {};
    // Candidate c moves by mx[c], my[c]; c 4 is standing still.
    for (int c = 0; c < 9; c++) {
        long cost = 0;
        int x = s.x, y = s.y;
        for (int k = 1; k <= 14; k++) {
            x += mx[c];
            y += my[c];
            if (x < 256) x = 256;
            if (x > 512) x = 512;
            if (y < 258) y = 258;
            if (y > 480) y = 480;
            // Nearer steps weigh more: 17 at k 1 down to 4 at k 14.
            int weight = 18 - k;
            for (int i = 0; i < 32; i++) {
                const EnemyShot& e = enemyShots[i];
                if (!e.x || overlooked[i]) continue;
                int ex = toScreen((e.x + e.dx * k) >> 16), ey = (e.y + e.dy * k) >> 16;
                int rx = ex - x, ry = ey - y;
                if (rx > -5 && rx < 31 && ry > -5 && ry < 29) cost += weight * 40;
            }
            for (int i = 0; i < 24; i++) {
                const AirObject& o = airObjects[i];
                if (!threat(o)) continue;
                int ox = toScreen(o.box[0] + velX[i] * k / 64), oy = o.box[1] + velY[i] * k / 64;
                int ow = o.box[2] - o.box[0], oh = o.box[3] - o.box[1];
                if (ox < x + 30 && x + 2 < ox + ow && oy < y + 28 && y + 2 < oy + oh) cost += weight * 25;
            }
        }
        danger[c] = cost;
        // Danger outweighs distance: the lightest predicted overlap (4*25) already costs 10000
        // after this scaling.
        cost *= 100;
        cost += (long)(abs(x - tx) + abs(y - ty)) * pull;
        // A small penalty for changing move keeps the ship from jittering between equal choices.
        if (c != lastMove[p]) cost += 3;
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best = c;
        }
    }
    lastMove[p] = best;
    uint8_t bits = 0;
    if (my[best] < 0) bits |= inUp;
    if (my[best] > 0) bits |= inDown;
    if (mx[best] > 0) bits |= inRight;
    if (mx[best] < 0) bits |= inLeft;
    // Fire on every other decision: a released button lets the next volley go as soon
    // as the weapon has reloaded.
    if (++decisions[p] & 1) bits |= inFire;
    if (novaWait[p] > 0) novaWait[p]--;
    bool boss = false;
    for (int i = 20; i < 24; i++)
        if (airObjects[i].x && (airObjects[i].kind == 9 || airObjects[i].kind == 2) && !airObjects[i].ignoreHits)
            boss = true;
    // A nova goes off when the chosen move still carries danger above 400, or when a kind 9 or 2
    // object is in slots 20-23 and more than one nova remains; another is blocked for 300
    // decisions.
    if (novaWait[p] == 0 && s.novas > 0 && (danger[best] > 400 || (boss && s.novas > 1))) {
        bits |= inNova;
        novaWait[p] = 300;
    }
    return bits;
}

}  // namespace runner
