// The underworld bosses (kind 9: two parts in slots 20 and 21) and the final boss
// (kind 2: four parts in slots 20..23).
#include "game/core/CoreLocal.h"

namespace kv {

namespace {
const int32_t px = 65536;

// Applies the damage recorded by hits: returns the hit points taken.
int takeDamage(AirObject& o, bool halve) {
    int d = o.damage;
    o.damage = 0;
    if (d <= 0) return 0;
    if (halve) d = d / 2 > 0 ? d / 2 : 1;
    return d;
}

void spark(AirObject& main, int base, int height) {
    int x = (main.x >> 16) + base + (rnd() & 63);
    int xo = x - (main.x >> 16);
    int y = (main.y >> 16) + (xo >= 16 && xo <= 47 ? height - 8 : height);
    spawnAir(x - 16, y - 16, 10, 0, -1);
    playSoundAt(sndBlast, x - world.cameraX);
}

void becomeWreck(AirObject& o) {
    o.flags |= airSpecial | airNoRam;
    o.flags = (uint8_t)(o.flags & ~airFire);
    o.ignoreHits = 1;
    o.counter = 0;
}

void beatBoss(int player) {
    for (int s = 20; s <= 21; s++)
        if (airObjects[s].x && airObjects[s].kind == 9) becomeWreck(airObjects[s]);
    world.bossHold = 100;
    world.flash = 9;
    if (player >= 0) addPoints(player, 5000);
    playSound(sndBlast);
}

void wreckStep(AirObject& o, int slot) {
    o.y += world.scrolled * px;
    if (slot == 20 && (world.stepCounter & 3) == 0 && (o.y >> 16) < 500) spark(o, 0, (int)(rnd() & 31));
    if (o.sheet) o.frame = (uint8_t)(o.sheet->count > 3 ? 3 : 0);
}

void aimedFrom(AirObject& o, int dx, int dy) {
    requestFire(o, dx, dy, 0);
}

void randomDown(AirObject& o, int dx, int dy, int minDown) {
    requestFire(o, dx, dy, 16);
    int32_t sx = ((int)(rnd() & 0xFF) - 128) * 512;
    int32_t sy = (minDown + (rnd() & 0x7F)) * 512;
    o.fireDx = sx;
    o.fireDy = sy;
}

void boss1(AirObject& o, int slot) {
    AirObject& main = airObjects[20];
    if (slot == 21) {
        o.sheet = &gfx.sheets[shBigOneLow];
        if (main.x && main.kind == 9) {
            o.x = main.x;
            o.y = main.y + 32 * px;
        }
        int d = takeDamage(o, true);
        if (d && main.x) {
            main.hitPoints = (int8_t)(main.hitPoints - d);
            main.wy = o.wy;
            main.blink = 4;
        }
        o.frame = (uint8_t)(main.hitPoints < 16 ? 3 : (world.stepCounter >> 3) & 1);
        return;
    }
    o.sheet = &gfx.sheets[shBigOne];
    o.counter++;
    int i = (o.counter % 400) * 2;
    int ex = gfx.ellipse[i], ey = gfx.ellipse[i + 1];
    if (world.scrollLine >= 4000) ex = -ex;
    o.x += ex * 16;
    o.y += ey * 16;
    if (o.counter <= 250) o.y += 20000;
    // Once it has come down, the ellipse keeps it on the screen's upper half.
    else if ((o.y >> 16) < 262)
        o.y = 262 * px;
    else if ((o.y >> 16) > 340)
        o.y = 340 * px;
    if ((o.x >> 16) < world.cameraX - 40) o.x = (world.cameraX - 40) * 65536;
    if ((o.x >> 16) > world.cameraX + 232) o.x = (world.cameraX + 232) * 65536;
    int cycle = world.scrollLine >= 6000 ? 40 : 48;
    int phase = o.counter % cycle;
    if (phase == 0)
        aimedFrom(o, 53, 56);
    else if (phase == cycle / 4)
        aimedFrom(o, 33, 56);
    else if (phase == cycle / 2 || phase == cycle * 3 / 4)
        randomDown(o, 43, 56, 64);
    int before = o.hitPoints;
    int d = takeDamage(o, true);
    o.hitPoints = (int8_t)(o.hitPoints - d > -128 ? o.hitPoints - d : -127);
    if (d || before != o.hitPoints) {
        if (o.hitPoints > 15) {
            if (before / 8 != o.hitPoints / 8) spark(o, 0, 0);
        } else if (((world.stepCounter >> 3) & 1) == 0) {
            spark(o, 0, 40);
        }
        o.blink = 4;
    }
    o.frame = (uint8_t)(o.hitPoints < 16 ? 3 : (o.blink & 1) ? 2 : (world.stepCounter >> 3) & 1);
    if (o.hitPoints <= 0) beatBoss((int)o.wy);
}

const uint8_t riseCurve[64] = {1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  9,  9,  10, 11, 11, 12, 13,
                               14, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11,
                               10, 10, 9,  9,  8,  8,  7,  7,  6,  6,  5,  5,  4,  4,  3,  3,  2,  2,  1,  1};
const uint8_t bodyFrames[32] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5, 5, 5,
                                5, 5, 5, 5, 5, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0};

void boss2(AirObject& o, int slot) {
    AirObject& body = airObjects[20];
    if (slot == 21) {
        o.sheet = &gfx.sheets[shTwoTurret];
        if (body.x && body.kind == 9) {
            o.x = body.x + 29 * px;
            o.y = body.y + 48 * px;
        }
        int d = takeDamage(o, true);
        o.hitPoints = (int8_t)(o.hitPoints - d);
        if (d) o.blink = 4;
        if (o.hitPoints <= 0) {
            // The turret is gone: it explodes, and the body can now be hurt.
            o.explosion = 8;
            o.ignoreHits = 1;
            spark(body, 12, 56);
            return;
        }
        o.frame = (uint8_t)(o.hitPoints < 16 ? 2 : (o.blink & 1) ? 1 : 0);
        return;
    }
    o.sheet = &gfx.sheets[shTwoBody];
    o.counter++;
    int c = o.counter;
    bool turretAlive = airObjects[21].x && airObjects[21].kind == 9 && !airObjects[21].explosion;
    if ((o.y >> 16) < 262) {
        o.y += px / 2;  // descends into view first
    } else if (c & 0x100) {
        if ((c & 0xFF) == 0 || o.param2 == 0) {
            int p = (c & 0x200) ? 1 : 0;
            if (!isPlaying(p)) p = 1 - p;
            o.param2 = isPlaying(p) ? (players[p].worldX - 48 > (o.x >> 16) ? 1 : -1) : 2;
        }
        if (o.param2 != 2) o.x += o.param2 * px / 2;
        int phase = (c / 2) % 128;
        int v = phase < 64 ? riseCurve[phase] : -riseCurve[127 - phase];
        o.y += v * px / 8;
    } else {
        if (--o.pathCount <= 0) {
            uint8_t r = (uint8_t)((rnd() & 0x8F) | 3);
            o.pathCount = r & 15;
            o.wx = (r & 0x80) ? -1 : 1;
        }
        if (--o.pathPeriod <= 0) {
            uint8_t r = (uint8_t)((rnd() & 0x8F) | 3);
            o.pathPeriod = r & 15;
            o.dy = (r & 0x80) ? -1 : 1;
        }
        int sx = (o.x >> 16) - world.cameraX + 256;
        if (sx < 276) o.wx = 1;
        if (sx > 491 - 128) o.wx = -1;
        if ((o.y >> 16) < 248) o.dy = 1;
        if ((o.y >> 16) > 295) o.dy = -1;
        o.x += (int32_t)o.wx * (px * 3 / 4);
        o.y += o.dy * (px * 3 / 4);
    }
    if ((o.y >> 16) > 330) o.y = 330 * px;
    if (((c + 8) & 0x7E) == 0)
        requestFire(o, (c & 0x80) ? 110 : 2, 38, 0);
    else if ((c & 0xFF) >= 80 && (c & 0xFF) <= 175 && ((c & 0x0E) == 0 || (c & 0x0E) == 2))
        randomDown(o, (c & 0x0E) == 0 ? 44 : 72, 32, 64);
    int d = takeDamage(o, true);
    if (turretAlive) d = 0;
    int before = o.hitPoints;
    o.hitPoints = (int8_t)(o.hitPoints - d);
    if (d) {
        o.blink = 4;
        if (o.hitPoints > 15 ? before / 8 != o.hitPoints / 8 : true) spark(o, 10, 20);
    }
    o.frame = o.hitPoints < 16 ? 7 : (o.blink & 1) ? 6 : bodyFrames[(c >> 3) & 31];
    if (o.hitPoints <= 0) beatBoss((int)o.wy);
}
}  // namespace

void stepBoss(AirObject& o, int slot) {
    if (o.flags & airSpecial) {
        wreckStep(o, slot);
        return;
    }
    if (slot != 20 && slot != 21) {
        o.x = 0;
        return;
    }
    if (world.world == 2)
        boss2(o, slot);
    else
        boss1(o, slot);
}

bool anyBossAlive() {
    for (int s = 20; s <= 21; s++)
        if (airObjects[s].x && airObjects[s].kind == 9 && !(airObjects[s].flags & airSpecial)) return true;
    return false;
}

// ---- final boss ----
//
// The core (part 0, slot 20) drops in from above the landing field, slowing as it comes,
// and settles below the score line. There it swoops from side to side like a pendulum,
// lowest in the middle of each swing, while the sweep's middle creeps after the nearer
// ship. Its two gun pods (parts 1 and 2) open out beside it like wings as it swoops through
// the middle and fold in against it at the ends, and the crown (part 3) rides on top.
// At the end of every half swing the RND table chooses the next swing's speed and the
// direction the pods churn. The whole machine is kept inside the visible window.
//
// The core's work fields: counter world halves alive, param2 0 dropping in / 1 fighting,
// wx the sweep's middle (plane x of the core's middle), pathPos the swing phase and heading
// the pods' churning angle (both in quarter points of the 64-point circle table), pathPeriod the
// swing speed and pathCount the pods' churn (quarter points per world half, signed).
namespace {
const int finalRestY = 310;  // the core's highest top row: the crown then clears the score line
const int finalSwoop = 20;   // how much lower the core passes the middle of a swing
const int finalSwing = 40;   // the swing's reach either side of its middle
// The pods' middles relative to the core's middle: folded, they hug its lower flanks ...
const int finalOrbitX = 62;
const int finalOrbitY = 14;
// ... spread, they stand this much further out and this much higher.
const int finalOrbitSpread = 14;
const int finalOrbitLift = 8;
const int finalChurn = 5;       // the radius of each pod's own circle
const int finalCrownLift = 26;  // the crown overlaps the core's top by two rows

int circleSin(int quarterPoints) {
    return gfx.cirkel[((quarterPoints >> 2) & 63) * 2];
}
int circleCos(int quarterPoints) {
    return gfx.cirkel[((quarterPoints >> 2) & 63) * 2 + 1];
}
int circleRadius() {
    int r = gfx.cirkel[1];  // the table starts at the top: (0, radius)
    return r > 0 ? r : 1;
}

// Where a pod's middle sits relative to the core's middle. The pods spread out and up beside
// the core while it swoops through the middle of a swing and fold in against its flanks
// towards the ends, like wings; each also churns round a small circle of its own, the two
// half a turn apart. The whole machine stays clear of the row where the ships fly in.
void podOffset(const AirObject& core, int part, int* ox, int* oy) {
    int r = circleRadius();
    int c = circleCos(core.pathPos);
    int spread = (int)((int64_t)finalOrbitSpread * c * c / r / r);
    int side = part == 1 ? -1 : 1;
    int a = core.heading + (part == 2 ? 128 : 0);
    *ox = side * (finalOrbitX + spread) + finalChurn * circleSin(a) / r;
    *oy = finalOrbitY - spread * finalOrbitLift / finalOrbitSpread + finalChurn * circleCos(a) / r;
}

// The nearer playing ship's middle, or the arena's middle when no ship plays.
int finalTargetX(const AirObject& core) {
    bool any = false;
    for (int p = 0; p < 2; p++) any |= isPlaying(p);
    if (!any) return world.cameraX + 144;
    int p = nearerShip((core.x >> 16) + 48, (core.y >> 16) + 24);
    return players[p].worldX + 12;
}

void moveFinalCore(AirObject& o) {
    const int r = circleRadius();
    if (o.param2 == 0) {
        if (o.wx == 0) {
            o.wx = (o.x >> 16) + 48;
            o.pathPeriod = 2;
            o.pathCount = 3;
        }
        // Dropping in: fast at first, easing into the top of its swing.
        int32_t left = finalRestY * px + finalSwoop * px - o.y;
        o.y += left > 0 ? left / 16 + px / 2 : 0;
        bool settled = o.y >= (finalRestY + finalSwoop) * px;
        if (settled) {
            o.y = (finalRestY + finalSwoop) * px;
            o.param2 = 1;
        }
        // It comes down shielded, so the fight is fought in the arena and not over the
        // score line: shots pass through every part until it has settled.
        for (int s = 20; s < 24; s++)
            if (airObjects[s].x && airObjects[s].kind == 2) airObjects[s].ignoreHits = settled ? 0 : 1;
    } else {
        int before = o.pathPos;
        o.pathPos = (o.pathPos + o.pathPeriod) & 255;
        // Half a swing done (the phase crossed 0 or 128): choose the next swing.
        if ((before & 127) > (o.pathPos & 127)) {
            uint8_t pick = rnd();
            o.pathPeriod = 2 + (pick & 3) / 2 + ((pick & 3) == 3);  // 2, 2, 3 or 4
            if (pick & 0x80) o.pathCount = -o.pathCount;
        }
        int target = finalTargetX(o);
        if (target > o.wx) o.wx++;
        if (target < o.wx) o.wx--;
        int mx = o.wx + finalSwing * circleSin(o.pathPos) / r;
        int c = circleCos(o.pathPos);
        int top = finalRestY + finalSwoop * c * c / r / r;  // lowest in the middle of a swing
        o.x = (mx - 48) * px;
        o.y = top * px;
    }
    o.heading = (o.heading + o.pathCount) & 255;
    // Keep the core, its pods and the crown inside the window.
    int reach = 48;
    for (int part = 1; part <= 2; part++) {
        int ox, oy;
        podOffset(o, part, &ox, &oy);
        if (abs(ox) + 40 > reach) reach = abs(ox) + 40;
    }
    int lo = world.cameraX + reach + 2, hi = world.cameraX + 288 - reach - 2;
    int mx = (o.x >> 16) + 48;
    if (mx < lo) mx = lo;
    if (mx > hi) mx = hi;
    o.x = (mx - 48) * px;
    if (o.wx < lo) o.wx = lo;
    if (o.wx > hi) o.wx = hi;
}
}  // namespace

void stepFinalBoss(AirObject& o, int slot) {
    static const int sheets[4] = {shFinalB, shFinalC, shFinalC, shFinalA};
    int part = o.param1 < 0 || o.param1 > 3 ? 0 : o.param1;
    o.sheet = &gfx.sheets[sheets[part]];
    AirObject& centre = airObjects[20];
    bool centreHere = centre.x && centre.kind == 2;
    if (world.finalBossCountdown > 0) {
        if (slot == 20) {
            if ((world.finalBossCountdown & 3) == 0) spark(o, 0, (int)(rnd() & 31));
            if (--world.finalBossCountdown == 0) {
                for (int s = 20; s < 24; s++)
                    if (airObjects[s].kind == 2) airObjects[s].x = 0;
                world.finale = true;
                world.finaleCounter = 0;
            }
        } else if (((world.finalBossCountdown + part) & 7) == 2) {
            // The pods and the crown burst too, each in its turn.
            spark(o, 8, (int)(rnd() & 15));
        }
        return;
    }
    if (part != 0) {
        int d = takeDamage(o, false);
        if (d && centreHere) {
            if (world.difficulty == 3) d = d / 2 > 0 ? d / 2 : 1;
            centre.hitPoints = (int8_t)(centre.hitPoints - d);
            centre.blink = 4;
            centre.wy = o.wy;
            o.blink = 4;
        }
        if (!centreHere) return;
        int mx = (centre.x >> 16) + 48, my = (centre.y >> 16) + 24;
        if (part == 3) {
            // The crown rides on the core, rising and settling a little with its pulse.
            int lift = finalCrownLift + ((world.stepCounter >> 4) & 1);
            o.x = centre.x;
            o.y = centre.y - lift * px;
            o.frame = (uint8_t)(centre.hitPoints < 16 ? 2 : (world.stepCounter >> 3) & 1);
            return;
        }
        int ox, oy;
        podOffset(centre, part, &ox, &oy);
        o.x = (mx + ox - 40) * px;
        o.y = (my + oy - 16) * px;
        o.frame = (uint8_t)((world.stepCounter >> 2) % (o.sheet->count > 0 ? o.sheet->count : 1));
        return;
    }
    o.counter++;
    moveFinalCore(o);
    if ((o.counter & 7) == 0) requestFire(o, (int)(rnd() % 224) - 68, 56, 0);
    if (world.difficulty == 3 && (o.counter & 31) == 0) {
        int s = spawnAir((o.x >> 16) + 40, (o.y >> 16) + 40, 13, (rnd() & 1) ? 65536 : -65536, -1);
        if (s >= 0) airObjects[s].counter = 0;
    }
    int d = takeDamage(o, false);
    if (d) {
        o.hitPoints = (int8_t)(o.hitPoints - d);
        o.blink = 4;
    }
    // Asleep (its resting frame) while it drops in; the pulsing loop once it fights.
    o.frame = (uint8_t)(o.hitPoints < 16 ? 14 : (o.blink & 1) ? 13 : o.param2 == 0 ? 12 : (o.counter >> 3) % 12);
    if (o.hitPoints <= 0) {
        for (int s = 20; s < 24; s++)
            if (airObjects[s].x && airObjects[s].kind == 2) {
                airObjects[s].ignoreHits = 1;
                airObjects[s].flags |= airNoRam;
            }
        world.finalBossCountdown = 102;
        if (o.wy >= 0 && o.wy <= 1) addPoints((int)o.wy, 10000);
        playSound(sndBlast);
        world.flash = 9;
    }
}

}  // namespace kv
