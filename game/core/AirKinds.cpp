// Movement and fire of the individual air kinds (the bosses are in Bosses.cpp).
#include "game/core/CoreLocal.h"
#include "game/core/Waves.h"

#include <cmath>

namespace kv {

namespace {
// Headings index these; dir32 holds the even entries of dir64.
int32_t dir32[32][2], dir64[64][2];
bool tablesReady = false;

// Heading 0 gives (0, -5957), straight up; heading 16 of 64 gives (4096, 0), to the right. Filled
// on the first stepAirKind call.
void makeTables() {
    // Unit steps of the 32 and 64 headings in 1/65,536 pixel: 4096 across, 5957 along
    // the vertical, clockwise from straight up.
    for (int d = 0; d < 64; d++) {
        double a = d * 3.14159265358979323846 * 2 / 64;
        int32_t x = (int32_t)std::lround(4096 * std::sin(a)), y = (int32_t)std::lround(-5957 * std::cos(a));
        dir64[d][0] = x;
        dir64[d][1] = y;
        if (!(d & 1)) {
            dir32[d / 2][0] = x;
            dir32[d / 2][1] = y;
        }
    }
    tablesReady = true;
}

int32_t clampv(int32_t v, int32_t lim) {
    return v > lim ? lim : v < -lim ? -lim : v;
}

// One pixel in the 16.16 positions.
const int32_t px = 65536;

bool underworldHard() {
    return world.world != 0 && world.difficulty >= 2;
}

// Loads the next record of a path script; returns false when the path has ended
// (the object is then removed or stands still).
bool nextPathRecord(AirObject& o) {
    int len = 0;
    const int16_t* script = pathScript(o.path, &len);
    // A missing or finished script sets path -2, which stops followPath for good.
    if (!script || o.pathPos >= len) {
        o.path = -2;
        return false;
    }
    // Records hold four values: step count, heading (-1 keeps the current one), turn per period,
    // and period.
    const int16_t* r = script + o.pathPos * 4;
    // The end record removes the object when its second value is 1.
    if (r[0] == -1) {
        if (r[1] == 1) o.x = 0;
        o.path = -2;
        return false;
    }
    o.pathCount = r[0];
    if (o.pathPos == 0 || r[1] != -1) o.heading = r[1] == -1 ? o.heading : r[1];
    o.wx = r[2];
    // The period is at least 1, so followPath's modulo never divides by zero.
    o.pathPeriod = r[3] > 0 ? r[3] : 1;
    o.pathPos++;
    o.counter = 0;
    return true;
}

// A new record loads whenever the step count runs out. The heading's low 5 or 6 bits give the
// direction; the bits above give the speed class. With 32 headings, 0x28 points right at scale 16,
// so each step moves 4096 * 16 = one pixel.
void followPath(AirObject& o, bool sixtyFour) {
    if (o.path == -2) return;
    if (o.pathCount <= 0 && !nextPathRecord(o)) return;
    if (++o.counter % o.pathPeriod == 0) {
        // The change turns the direction only; the speed class bits stay.
        int mask = sixtyFour ? 63 : 31;
        // The turn wraps within the direction bits: in 32 mode 0x3F plus 1 becomes 0x20, and the
        // speed class is kept.
        o.heading = (o.heading & ~mask & 0xFF) | ((o.heading + o.wx) & mask);
    }
    int32_t sx, sy, scale;
    if (sixtyFour) {
        sx = dir64[o.heading & 63][0];
        sy = dir64[o.heading & 63][1];
        // Speed classes 0..3 give scales 8, 16, 24 and 32.
        scale = (o.heading & 0xC0) / 8 + 8;
    } else {
        sx = dir32[o.heading & 31][0];
        sy = dir32[o.heading & 31][1];
        // Speed classes 0..7 give scales 8 to 64 in steps of 8.
        scale = (o.heading & 0xE0) / 4 + 8;
    }
    o.x += sx * scale;
    o.y += sy * scale;
    o.pathCount--;
}

int towards(int32_t from, int32_t to) {
    return to > from ? 1 : to < from ? -1 : 0;
}

void kindFormation(AirObject& o) {
    followPath(o, false);
    if (!o.x) return;
    // Sixteen images cover the 32 headings, two headings each.
    o.frame = (uint8_t)((o.heading & 31) / 2);
}

// Falls at a fixed rate and fires once at rows 255 and 415. It steers towards the nearer ship
// until it is 30 rows below the ship's top, then lets its sideways speed die away by 1/32 a step.
// That speed never exceeds the fall. Its image follows the speed in pixels: -1.5 is image 1
// normally, or image 0 on the hard underworld (threshold 1.5 and 2.5).
void kindSwing(AirObject& o) {
    int32_t fall = (underworldHard() ? 4 : 3) * px;
    int32_t accel = underworldHard() ? px / 4 : px * 3 / 16;
    int before = o.y >> 16;
    o.y += fall;
    int after = o.y >> 16;
    if (before < 255 && after >= 255) requestFire(o, 11, 32, 0);
    if (before < 415 && after >= 415) requestFire(o, 11, 32, 0);
    int p = nearerShip(o.x >> 16, o.y >> 16);
    if (players[p].present && players[p].state < shipGameOver && after - 30 < players[p].worldY) {
        o.dx = clampv(o.dx + towards(o.x >> 16, players[p].worldX) * accel, fall);
    } else {
        o.dx -= o.dx / 32;
    }
    o.x += o.dx;
    double d = o.dx / 65536.0;
    double t1 = underworldHard() ? 1.5 : 1, t2 = underworldHard() ? 2.5 : 2;
    o.frame = (uint8_t)(d < -t2 ? 0 : d < -t1 ? 1 : d <= t1 ? 2 : d <= t2 ? 3 : 4);
}

// Every 7..14 steps a random draw picks a push of a sixteenth pixel per step, left or right. Speed
// builds up to the limit.
void randomDrift(AirObject& o, int32_t limit) {
    if (o.param1 <= 0) {
        uint8_t r = rnd();
        o.param1 = (int16_t)(7 + (r & 7));
        o.wy = (r & 0x80) ? px / 16 : -px / 16;
    }
    o.param1--;
    o.dx = clampv(o.dx + o.wy, limit);
    o.x += o.dx;
}

// Dives until it is within 64 rows (56 when hard) above the nearer ship. Then it fires sideways
// and climbs away: its vertical speed starts 4 or 5 pixels downward and loses a quarter pixel a
// step down to -3.
void kindSmall(AirObject& o) {
    bool hard = underworldHard();
    int before = o.y >> 16;
    if (!o.param2) {
        o.y += (hard ? 5 : 4) * px;
        randomDrift(o, px);
        if (before < 256 && (o.y >> 16) >= 256) requestFire(o, 11, 32, 0);
        int p = nearerShip(o.x >> 16, o.y >> 16);
        if (players[p].present && players[p].state < shipGameOver &&
            (o.y >> 16) >= players[p].worldY - (hard ? 56 : 64)) {
            o.param2 = 1;
            bool right = players[p].worldX > (o.x >> 16);
            o.wx = right ? 1 : -1;
            requestFire(o, right ? 32 : -8, 11, 0);
            o.dy = (hard ? 5 : 4) * px;
        }
        o.frame = (uint8_t)(o.dx > px / 2 ? 2 : o.dx < -px / 2 ? 0 : 1);
    } else {
        int32_t lim = (hard ? 5 : 4) * px;
        o.dx = clampv(o.dx + o.wx * (hard ? px * 3 / 16 : px / 8), lim);
        o.dy -= px / 4;
        if (o.dy < -3 * px) o.dy = -3 * px;
        o.x += o.dx;
        o.y += o.dy;
        o.frame = (uint8_t)(o.wx > 0 ? 5 : 3);  // climbing away, banked to its side
    }
}

// Swings between screen columns 71 and 201 while falling. param1 is the box type: 0..3 cycle each
// time the swing reverses, and 4 stays fixed on images 8 and 9.
void kindBox(AirObject& o) {
    int rel = (o.x >> 16) - world.cameraX;
    if (o.param2 == 0) o.param2 = 1;
    if (rel < 71) o.param2 = 1;
    if (rel > 201) o.param2 = -1;
    int32_t before = o.dx;
    o.dx = clampv(o.dx + o.param2 * px / 8, 4 * px);
    if (((before < 0 && o.dx >= 0) || (before > 0 && o.dx <= 0)) && o.param1 < 4)
        o.param1 = (int16_t)((o.param1 + 1) & 3);
    o.x += o.dx;
    o.y += world.demoPlaying ? px * 3 / 8 : px / 2;
    int blinkFrame = (world.stepCounter >> 2) & 1;
    o.frame = (uint8_t)(o.param1 >= 4 ? 8 + blinkFrame : o.param1 * 2 + blinkFrame);
}

// After destruction, images 3..10 play over 8 steps; then the pod explodes and frees a box of
// random type 0..3.
void kindPod(AirObject& o) {
    if (o.param2) {
        // Opening after destruction: the shell parts, then the weapon box comes free.
        o.frame = (uint8_t)(3 + o.counter);
        if (++o.counter >= 8) {
            int x = (o.x >> 16) + 8, y = (o.y >> 16) + 14;
            o.explosion = 8;
            o.ignoreHits = 1;
            int s = spawnAir(x, y, 5, 0, -1);
            if (s >= 0) airObjects[s].param1 = (int16_t)(rnd() & 3);
        }
        return;
    }
    o.y += px + px / 4;
    randomDrift(o, px / 2);
    // A cycle of at least 17 lets the counter reach 16 for the aimed shot. Steps 8 and 0 send
    // shots left and right at half a pixel plus up to 127/256: a random 64 gives 0.75 pixel each
    // way.
    int cycle = world.rates[0] > 17 ? world.rates[0] : 17;
    o.counter = (o.counter + 1) % cycle;
    if (o.counter == 16)
        requestFire(o, 11, 40, 0);
    else if (o.counter == 8 || o.counter == 0) {
        bool left = o.counter == 8;
        requestFire(o, left ? 2 : 20, 40, 16);
        int32_t sp = px / 2 + (rnd() & 0x7F) * 256;
        o.fireDx = left ? -sp : sp;
        o.fireDy = sp;
    }
    o.frame = (uint8_t)((world.stepCounter >> 2) % 3);
}

// Compares the ground picture's pixel under the point with one fixed colour. Rows wrap in the
// 256-row ring from ringRow. Points outside rows 256..511 or the ring's width never match.
bool roadUnder(int x, int y) {
    if (y < 256 || y > 511 || !gfx.ring) return false;
    int col = x - 256;
    if (col < 0 || col >= ringWidth) return false;
    uint16_t pxv = gfx.ring[(size_t)((world.ringRow + y - 256) & 255) * ringWidth + col];
    return pxv == wordTo565(0x425);
}

// Scrolls with the ground. While emerging, it gains a visible row and climbs a pixel each step (31
// steps from one row). After that it climbs only while the road colour is under its front. It
// fires every rates[0] steps once more than 19 rows show.
void kindTank(AirObject& o) {
    o.y += world.scrolled * px;
    if (o.visibleHeight < 32) {
        o.visibleHeight++;
        o.y -= px;
        o.frame = (uint8_t)((world.stepCounter >> 1) % 3);
    } else if (roadUnder((o.x >> 16) + 16, (o.y >> 16) - 1)) {
        o.y -= px;
        o.frame = (uint8_t)((world.stepCounter >> 1) % 3);
    }
    if (o.visibleHeight > 19) {
        if (++o.counter >= world.rates[0]) {
            o.counter = 0;
            requestFire(o, 12, 10, 0);
        }
    }
}

// param1 is its age. After 500 steps it stops chasing and sinks, speeding up to 3 pixels. The
// first step sets a 20-step fire countdown, reloaded from rates[1]; drawAirObject reveals it in
// the last 7 steps.
void kindCloaked(AirObject& o) {
    o.param1++;
    if (o.param1 > 500) {
        o.dy = clampv(o.dy + px / 8, 3 * px);
    } else {
        int p = nearerShip(o.x >> 16, o.y >> 16);
        if (players[p].present && players[p].state < shipGameOver) {
            o.dx = clampv(o.dx + towards(o.x >> 16, players[p].worldX) * px / 8, px * 5 / 2);
            o.dy = clampv(o.dy + towards(o.y >> 16, players[p].worldY - 40) * px / 8, px * 5 / 2);
        }
    }
    o.x += o.dx;
    o.y += o.dy;
    if (o.counter == 0 && o.param1 == 1) o.counter = 20;
    if (--o.counter <= 0) {
        requestFire(o, 12, 12, 0);
        o.counter = world.rates[1];
    }
    // The sideways speed of ±2.5 pixels maps to images 0..8: 1.25 pixels gives 4 + 2 = 6.
    int f = 4 + o.dx * 4 / (px * 5 / 2);
    o.frame = (uint8_t)(f < 0 ? 0 : f > 8 ? 8 : f);
}

void kindTrain(AirObject& o) {
    o.y += world.scrolled * px;
    followPath(o, true);
    if (!o.x) return;
    // The 64 headings fall into 5 images: 0 gives 0, 16 gives 1, 32 gives 2, and 63 wraps back to
    // 0.
    o.frame = (uint8_t)(((o.heading & 63) + 6) / 13 % 5);
    if (++o.counter >= world.rates[0] + 40) {
        o.counter = 0;
        requestFire(o, 10, 17, 0);
    }
}

void kindInsect(AirObject& o) {
    o.y += world.scrolled * px;
    if (o.flags & airSpecial) {
        o.frame = 5;
        return;
    }
    if (world.stepCounter & 1) o.y += px;
    // Chases the higher ship (smaller y), or the other one when that ship is out.
    int target = players[0].worldY < players[1].worldY && players[0].state < shipGameOver ? 0 : 1;
    if (!players[target].present || players[target].state >= shipGameOver) target = 1 - target;
    if (players[target].present && players[target].state < shipGameOver)
        o.dx = clampv(o.dx + towards(o.x >> 16, players[target].worldX - 16) * px / 16, px * 3 / 2);
    o.x += o.dx;
    // param2 remembers the damage seen last step; fresh damage pushes the insect up one pixel.
    if (o.damage != o.param2) {
        o.y -= px * (o.damage - o.param2 > 0 ? 1 : 0);
        o.param2 = o.damage;
    }
    if (++o.counter >= 20) {
        o.counter = 0;
        requestFire(o, 29, 40, 0);
    }
    o.frame = (uint8_t)((world.stepCounter >> 2) & 3);
}

void kindBug(AirObject& o, int slot) {
    (void)slot;
    o.y += world.scrolled * px;
    // Script mode: each record holds a step count (negative for sideways, positive for downward),
    // a speed in sixteenths of a pixel, a visible height and its change per step. The height is
    // kept within 1..16. The end record, or the script's end, removes the bug.
    if (o.path >= 0 || o.path == -3) {
        // Crawling along straight segments of its script.
        int len = 0;
        const int16_t* s = pathScript(o.path >= 0 ? o.path : 0, &len);
        if (o.pathCount == 0) {
            if (!s || o.pathPos >= len || s[o.pathPos * 4] == -1) {
                o.x = 0;
                return;
            }
            const int16_t* r = s + o.pathPos * 4;
            o.pathCount = r[0];
            o.speed = r[1] * px / 16;
            o.visibleHeight = r[2];
            o.wy = r[3];
            o.pathPos++;
        }
        if (o.pathCount < 0) {
            o.x += o.speed;
            o.pathCount++;
        } else {
            o.y += o.speed;
            o.pathCount--;
        }
        o.visibleHeight += o.wy;
        if (o.visibleHeight < 1) o.visibleHeight = 1;
        if (o.visibleHeight > 16) o.visibleHeight = 16;
        o.frame = (uint8_t)((world.stepCounter >> 1) & 1);
        return;
    }
    // Free mode: outside the surface world it first emerges for 16 steps. Then it hops: dy, in
    // sixteenths of a pixel, grows by 1 until step 41 and then falls by 2 to -64. It shoots as dy
    // turns non-positive and as it passes -62. It goes once it rises above row 241. On the surface
    // it starts mid-hop at dy 80.
    int dir = o.speed < 0 ? -1 : 1;
    if (o.counter == 0 && world.world == 0) {
        o.counter = 17;
        o.dy = 5 * 16;
        o.visibleHeight = 16;
    }
    o.counter++;
    if (o.counter <= 16) {
        o.visibleHeight = o.counter;
        o.x += dir * px / 4;
    } else {
        int before = o.dy;
        if (o.counter <= 16 + 25)
            o.dy += 1;
        else if (o.dy > -64)
            o.dy -= 2;
        o.y += o.dy * (px / 16);
        o.x += dir * px / 2;
        if ((before > 0 && o.dy <= 0) || (before > -62 && o.dy <= -62)) requestFire(o, 4, 8, 0);
        if ((o.y >> 16) < 241 && o.dy < 0) o.x = 0;
    }
    o.frame = (uint8_t)((o.dy < 0 ? 2 : 0) + ((world.stepCounter >> 1) & 1));
}

void kindExample(AirObject& o) {
    if (++o.counter > 240) o.x = 0;  // gone before the next page
}
}  // namespace

// The direction tables are built on the first call. Explosions and unknown kinds do nothing here.
void stepAirKind(AirObject& o, int slot) {
    if (!tablesReady) makeTables();
    switch (o.kind) {
    case 0: kindFormation(o); break;
    case 1: kindSwing(o); break;
    case 2: stepFinalBoss(o, slot); break;
    case 3: kindTrain(o); break;
    case 4: kindSmall(o); break;
    case 5: kindBox(o); break;
    case 6: kindPod(o); break;
    case 7: kindTank(o); break;
    case 8: kindCloaked(o); break;
    case 9: stepBoss(o, slot); break;
    case 11: kindExample(o); break;
    case 12: kindInsect(o); break;
    case 13: kindBug(o, slot); break;
    default: break;
    }
}

}  // namespace kv
