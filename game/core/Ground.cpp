// Ground objects: spawned from marker words of the stage maps, they move with the
// scroll and are drawn over the background.
#include "game/core/CoreLocal.h"

#include <cstring>

namespace kv {

namespace {

// One row of the spawn table: when the stage map shows `marker` (and, if set, `marker2` in the
// next column) in world `world`, an object of `type` with these sizes, points and sheet is placed
// over that map column; timerMask bounds the random first delay as (rnd() & timerMask) + 1.
struct GroundTemplate {
    int world;
    int marker, marker2;  // marker2: the word that must follow (0 none)
    uint8_t type;
    int width, height;
    int hitPoints;
    int score;
    int sheet;
    uint8_t timerMask;
    int lineMin, lineMax;  // spawn only within these scroll lines
    int chance;            // spawn when an RND byte is below this (256 always)
    int variant;
    int wreck;  // image left once destroyed (-1 none)
    int star;   // first bonus-star image of the sheet (-1: the bonus box's star)
};

// Searched in order by spawnGroundFromMap and the first matching row wins, so where two rows share
// a world and marker, the earlier row takes precedence.
const GroundTemplate templates[] = {
    {0, 640, 0, groundHangar, 64, 32, 0, 200, shHangar, 63, 1000, 7999, 256, 0, -1, -1},
    {0, 24960, 0, groundTurret, 48, 48, 3, 250, shAim, 31, 0, 9999, 256, 0, 16, 17},
    {0, 22080, 23760, groundTarget, 32, 32, 3, 250, shHouse, 15, 0, 9999, 256, 0, 8, -1},
    {0, 23840, 0, groundTarget, 32, 32, 3, 200, shBottom, 15, 0, 9999, 256, 1, 8, -1},
    {0, 23920, 0, groundTarget, 32, 32, 3, 400, shTop, 15, 0, 9999, 256, 2, 8, -1},
    {0, 32800, 0, groundBlinker, 32, 32, 3, 300, shCross, 15, 0, 9999, 256, 0, 12, -1},
    {0, 22800, 0, groundGunLeft, 32, 32, 3, 100, shLeft, 63, 0, 9999, 256, 0, 8, -1},
    {0, 22960, 0, groundGunRight, 32, 32, 3, 100, shRight, 63, 0, 9999, 256, 0, 8, -1},
    {1, 23680, 0, groundTurret, 48, 48, 3, 400, shGreen, 63, 0, 9999, 256, 0, 11, 12},
    {1, 37600, 0, groundLauncher, 16, 16, 49, 0, shLight, 63, 0, 6599, 256, 0, -1, -1},
    {1, 160, 0, groundCannon, 16, 16, 3, 100, shShade, 15, 0, 9999, 256, 0, -1, -1},
    {1, 560, 0, groundCannon, 16, 16, 3, 100, shShade, 15, 0, 9999, 256, 1, -1, -1},
    {1, 3440, 0, groundBlock, 64, 48, 23, 1000, shBrain, 63, 0, 9999, 256, 0, 17, -1},
    {2, 37920, 0, groundBlinker, 48, 48, 7, 250, shSky, 15, 0, 9999, 256, 0, 12, -1},
    {2, 29280, 0, groundBeanStalk, 48, 64, 47, 2500, shBean, 31, 0, 9999, 256, 0, -1, -1},
    {2, 3280, 0, groundTurret, 32, 48, 31, 2000, shShelter, 63, 0, 9999, 256, 0, 9, -1},
    {3, 37920, 0, groundTurret, 32, 48, 7, 400, shHead, 63, 0, 9999, 256, 0, 7, 8},
    {3, 35840, 0, groundHider, 64, 64, 63, 500, shHide, 63, 0, 9999, 256, 0, 15, -1},
    {3, 37600, 0, groundBloodPool, 64, 64, 31, 1500, shBlood, 63, 0, 3549, 64, 0, 11, -1},
    {3, 14960, 0, groundWorm, 32, 32, 23, 2500, shMouth, 63, 0, 9999, 256, 0, -1, -1},
    {3, 13120, 0, groundWorm, 32, 32, 7, 250, shMouth, 63, 0, 9999, 256, 1, -1, -1},
    {3, 13600, 0, groundWorm, 32, 32, 7, 250, shMouth, 63, 0, 9999, 256, 2, -1, -1},
    {3, 16080, 0, groundWorm, 32, 32, 7, 250, shMouth, 63, 0, 9999, 256, 3, -1, -1},
    {3, 17040, 0, groundWorm, 32, 32, 7, 250, shMouth, 63, 0, 9999, 256, 4, -1, -1},
    {3, 19440, 0, groundWorm, 32, 32, 7, 250, shMouth, 63, 0, 9999, 256, 5, -1, -1},
    {3, 20080, 0, groundWorm, 32, 32, 7, 250, shMouth, 63, 0, 9999, 256, 6, -1, -1},
};

// Scroll lines at which the surface shows the entrance to underworld 1, 2 and 3, and the map
// column each one appears over.
const int entranceLines[3] = {3856, 5264, 7632};
const int entranceColumns[3] = {11, 9, 12};

// A slot with x == 0 is free; every spawned object has x >= 256, so a live slot is never mistaken
// for a free one. Returns null when all slots are taken, and the spawn is then skipped.
GroundObject* freeGroundSlot() {
    for (auto& g : groundObjects)
        if (!g.x) return &g;
    return nullptr;
}

// Column c goes to background x 16 * c + 256 (column 3 gives 304), and y = 256 - height puts the
// object just above the top of the visible window so the scroll brings it in. The slot is zeroed
// first, so every field not set here starts at 0.
void spawnTemplate(const GroundTemplate& t, int column) {
    GroundObject* g = freeGroundSlot();
    if (!g) return;
    memset(g, 0, sizeof *g);
    g->x = 16 * column + 256;
    g->y = 256 - t.height;
    g->width = t.width;
    g->height = t.height;
    g->type = t.type;
    // hitPointsAtSpawn may scale the table value; the result is stored in a signed byte.
    g->hitPoints = (int8_t)hitPointsAtSpawn(t.hitPoints);
    g->hitSound = sndDud;
    g->score = t.score;
    g->timerMask = t.timerMask;
    // First delay is 1..timerMask+1 steps; targetRow below reuses it so that bean stalks stagger
    // the row at which they sprout.
    g->timer = (rnd() & t.timerMask) + 1;
    g->sheet = &gfx.sheets[t.sheet];
    g->variant = t.variant;
    g->invulnerable = t.type == groundLauncher || t.type == groundEntrance || t.type == groundBeanStalk;
    g->targetRow = 240 + g->timer;
    g->wreck = t.wreck;
    g->star = t.star;
}

// Example: dx = 10, dy = -3 gives ax 10 > 2 * 3, so 2 (right); dx = 5, dy = -4 fits neither
// near-axis test, and dx > 0 with dy < 0 gives 1 (up-right). Screen y grows downward, so dy < 0 is
// up.
int directionTo(int dx, int dy) {
    // Eight directions clockwise from up, by the larger component and the sign of the other.
    int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ay > 2 * ax) return dy < 0 ? 0 : 4;
    if (ax > 2 * ay) return dx > 0 ? 2 : 6;
    if (dx > 0) return dy < 0 ? 1 : 3;
    return dy < 0 ? 7 : 5;
}

void stepTurret(GroundObject& g) {
    static const int turn[8] = {0, 1, 1, 1, 1, -1, -1, -1};
    static const int muzzleX[8] = {19, 26, 30, 27, 20, 13, 9, 14};
    static const int muzzleY[8] = {6, 10, 15, 23, 28, 23, 15, 10};
    int p = nearerShip(g.x + 24, g.y + 24);
    g.frame = g.direction;
    // No aiming while the ship is gone or out of play, or while the turret is still above the
    // window top.
    if (!players[p].present || players[p].state >= shipGameOver || g.y < 256) return;
    int target = directionTo(players[p].worldX + 12 - (g.x + 24), players[p].worldY + 16 - (g.y + 24));
    // Clockwise difference in eighths, 0..7 after the mask, e.g. target 1 and direction 6 give 3.
    int diff = (target - g.direction) & 7;
    if (++g.turnWait >= world.turretTurnDelay) {
        g.turnWait = 0;
        g.direction = (g.direction + turn[diff]) & 7;
    }
    if (g.fireWait < world.turretFireDelay) g.fireWait++;
    if (diff == 0 && g.fireWait >= world.turretFireDelay) {
        g.fireWait = 0;
        fireShot(g.x + muzzleX[g.direction], g.y + muzzleY[g.direction], false, 0);
    }
    g.frame = g.direction;
}

// Counter is incremented before the switch, so the first step of each state sees 1. State 1 shows
// frames 1..3 and moves on when counter reaches 9; state 3 runs frames 3, 2, 1 and closes at
// counter 9. The hidden wait is timer + 10 * variant, so worms of different variants leave the
// ground at different times.
void stepWorm(GroundObject& g) {
    // Attack worm: hides, comes out, bites (and spits) and goes back.
    g.counter++;
    switch (g.state) {
    case 0:
        g.frame = 0;
        g.invulnerable = true;
        if (g.counter >= g.timer + 10 * g.variant) {
            g.state = 1;
            g.counter = 0;
        }
        break;
    case 1:
        g.invulnerable = false;
        g.frame = 1 + g.counter / 3;
        if (g.frame >= 4) {
            g.state = 2;
            g.counter = 0;
        }
        break;
    case 2:
        g.frame = 4 + (g.counter / 3) % 4;
        if (g.counter == 9) fireShot(g.x + 16, g.y + 24, false, 0);
        if (g.counter >= 24) {
            g.state = 3;
            g.counter = 0;
        }
        break;
    case 3:
        g.frame = 3 - g.counter / 3;
        if (g.frame <= 0) {
            g.state = 0;
            g.counter = 0;
            // Next hidden wait is 20..83 steps, plus the variant offset.
            g.timer = (rnd() & 63) + 20;
        }
        break;
    // groundObjectDestroyed sets state 5; the remains show frames 8..11, four steps each, and then
    // stay on 11.
    default:  // 5: dead remains
        g.frame = 8 + (g.counter / 4 < 3 ? g.counter / 4 : 3);
        break;
    }
}

// Dead stalks run frames 9..20, one every four steps, then hold on 20. A stalk stays invulnerable
// from spawn until it is full grown.
void stepBeanStalk(GroundObject& g) {
    g.counter++;
    if (g.dead) {
        g.frame = 9 + g.counter / 4 < 20 ? 9 + g.counter / 4 : 20;
        return;
    }
    switch (g.state) {
    case 0:  // a bud, until its row is reached
        g.frame = 0;
        // targetRow is 240 + the spawn delay, so the stalk sprouts at a slightly different height
        // on the scroll each time.
        if (g.y >= g.targetRow) {
            g.state = 1;
            g.counter = 0;
            playSoundAt(sndDud, g.x - world.cameraX);
        }
        break;
    case 1:  // growing, one frame every 8 steps
        // Frames 0..4 at counter 0, 8, .., 32; at frame 4 it becomes hittable.
        g.frame = g.counter / 8;
        if (g.frame >= 4) {
            g.frame = 4;
            g.state = 2;
            g.invulnerable = false;
            g.counter = 0;
        }
        break;
    case 2:
        g.frame = 4;
        // On average one step in 32 starts an attack.
        if ((rnd() & 31) == 0) {
            g.state = 3;
            g.counter = 0;
        }
        break;
    case 3:  // attack: the mouth opens and spits twice
        g.frame = 5 + (g.counter / 6) % 4;
        if (g.counter == 12) fireShot(g.x + 35, g.y + 16, false, 0);
        if (g.counter == 13) fireShot(g.x + 4, g.y + 8, false, 0);
        if (g.counter >= 24) {
            g.state = 2;
            g.counter = 0;
        }
        break;
    }
}

// Counts consecutive steps in which a playing ship's centre lies within 16 pixels of the
// entrance's centre on both axes; any step without a ship resets the count. After 3 such steps (10
// from difficulty 2 upward) it requests the underworld named by variant, unless a change is
// already pending or that underworld's bit in worldsDone is set.
void stepEntrance(GroundObject& g) {
    g.frame = (world.stepCounter >> 3) & 1;
    int cx = g.x + 16, cy = g.y + 16;
    bool near = false;
    for (int p = 0; p < 2; p++) {
        if (!isPlaying(p)) continue;
        int dx = players[p].worldX + 16 - cx, dy = players[p].worldY + 15 - cy;
        if (dx >= -16 && dx <= 16 && dy >= -16 && dy <= 16) near = true;
    }
    int needed = world.difficulty >= 2 ? 10 : 3;
    g.counter = near ? g.counter + 1 : 0;
    if (g.counter >= needed && !world.worldChange && g.variant >= 1 && g.variant <= 3 &&
        !(world.worldsDone & (1 << g.variant))) {
        world.nextWorld = g.variant;
        world.worldChange = true;
        g.counter = 0;
    }
}

// onScreen uses 240, 16 pixels above the window top, so objects start acting just before they come
// fully into view.
void stepType(GroundObject& g) {
    bool onScreen = g.y >= 240;
    switch (g.type) {
    case groundHangar:  // opens its door and lets a tank out
        // The hangar's delay only counts down while on screen, and not during the demo, so it
        // never opens in the demo.
        if (g.state == 0) {
            g.frame = 0;
            if (onScreen && --g.timer <= 0 && !world.demoPlaying) g.state = 1;
        } else if (g.state < 19) {
            g.state++;
            g.frame = g.state / 2;
            if (g.state == 19) spawnAir(g.x + 16, g.y + 8, 7, 0, -1);
        } else {
            g.frame = 9;
        }
        break;
    case groundTurret:
        if (world.world == 0)
            stepTurret(g);
        else if (world.world == 1) {
            // Swells to the shot at cycle step 35, then eases off.
            g.counter = (g.counter + 1) % 70;
            // Counter runs 0..69: frames 0..5 over the first 35 steps (34 * 6 / 35 = 5), then 6..9
            // over the rest (69 gives 6 + 34 * 4 / 35 = 9); the shot comes on step 35, the first
            // frame of the second half.
            g.frame = g.counter < 35 ? g.counter * 6 / 35 : 6 + (g.counter - 35) * 4 / 35;
            if (g.counter == 35 && onScreen) fireShot(g.x + 20, g.y + 18, false, 0);
        } else if (world.world == 2) {
            // After firing, state counts 9 down to 0 and plays frames 1..3 in threes; the pair of
            // air objects is launched with opposite-signed values, and the next launch waits
            // 23..86 steps.
            g.frame = g.state > 0 ? 1 + (g.state / 3) % 3 : 0;
            if (g.state > 0) g.state--;
            if (onScreen && --g.timer <= 0) {
                g.timer = 23 + (rnd() & 63);
                spawnAir(g.x + 8, g.y + 16, 13, 65536, -1);
                spawnAir(g.x + 8, g.y + 16, 13, -65536, -1);
                g.state = 9;
            }
        } else {
            g.counter++;
            g.frame = (g.counter >> 3) % 7;
            if (onScreen && g.counter % (world.rates[0] * 2) == 0) fireShot(g.x + 16, g.y + 40, false, 0);
        }
        break;
    case groundTarget: g.frame = (world.stepCounter >> 3) % 4; break;
    case groundBlinker: g.frame = (world.stepCounter >> 3) & 1; break;
    case groundGunLeft:
    case groundGunRight:
        // Firing sets state 4; the decrement that follows shows frame 1 for three steps before it
        // returns to 0.
        if (g.state > 0) g.state--;
        g.frame = g.state > 0 ? 1 : 0;
        if (onScreen && --g.timer <= 0) {
            // A new try every 64..127 steps, and each try fires on only half of them.
            g.timer = 64 + (rnd() & 63);
            if (rnd() & 1) {
                fireShot(g.type == groundGunLeft ? g.x + 2 : g.x + 20, g.type == groundGunLeft ? g.y + 7 : g.y + 9,
                         true, 0);
                playSoundAt(sndHeavyGuns, g.x - world.cameraX);
                g.state = 4;
            }
        }
        break;
    case groundEntrance: stepEntrance(g); break;
    case groundCannon: {
        static const uint8_t seq[24] = {8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 8};
        // The cycle is rates[2] steps but never shorter than seq, so the 24-step swell always
        // plays whole; steps past 24 show frames (counter / 4) % 8. The shot comes on step 12, at
        // the widest frame.
        int cycle = world.rates[2] > 24 ? world.rates[2] : 24;
        g.counter = (g.counter + 1) % cycle;
        g.frame = g.counter < 24 ? seq[g.counter] : (g.counter / 4) % 8;
        if (g.counter == 12 && onScreen) fireShot(g.x + 4, g.y + 4, false, 0);
        break;
    }
    case groundLauncher:
        // Rests with a twitch, and opens wide in the 22 steps before a release.
        g.frame = g.timer <= 22 ? 4 + (22 - g.timer) : (world.stepCounter >> 2) & 3;
        // Off screen the frame still updates but the countdown and release are held.
        if (!onScreen) break;
        if (--g.timer == 20) playSoundAt(sndHitThud, g.x - world.cameraX);
        if (g.timer <= 0) {
            g.timer = 64 + (rnd() & 63);
            spawnAir(g.x - 8, g.y - 8, 8, 65536, -1);
        }
        break;
    case groundBeanStalk: stepBeanStalk(g); break;
    case groundHider:  // opens now and then and fires three shots
        g.counter++;
        if (g.state == 0) {
            g.frame = 0;
            if (g.counter >= g.timer + 40) {
                g.state = 1;
                g.counter = 0;
            }
        } else {
            // After the 40 + timer wait: opening frames 1..5 over steps 1..9, a four-frame loop
            // 6..9 to step 29, then closing 5 down to 1 over steps 30..39; shots at steps 12, 18
            // and 24.
            g.frame = g.counter < 10   ? 1 + g.counter / 2
                      : g.counter < 30 ? 6 + (g.counter / 4) % 4
                                       : 5 - (g.counter - 30) / 2;
            if (onScreen && (g.counter == 12 || g.counter == 18 || g.counter == 24))
                fireShot(g.x + 30, g.y + 40, false, 0);
            if (g.counter >= 40) {
                g.state = 0;
                g.counter = 0;
                g.timer = rnd() & 63;
            }
        }
        break;
    case groundBloodPool:  // pulses and sprays
        g.counter++;
        g.frame = (g.counter >> 2) % 8;
        // Two shots of different kinds from the left and right of the pool every rates[0] + 10
        // steps.
        if (onScreen && g.counter % (world.rates[0] + 10) == 0) {
            fireShot(g.x + 20, g.y + 40, false, 1);
            fireShot(g.x + 44, g.y + 40, false, 2);
        }
        break;
    case groundBlock:  // the underworld-1 block
        g.counter++;
        g.frame = (g.counter >> 3) % 16;
        if (onScreen && g.counter % world.rates[0] == 0) fireShot(g.x + 30, g.y + 40, false, 0);
        break;
    case groundWorm: stepWorm(g); break;
    default: break;
    }
}

void drawGround(GroundObject& g) {
    // Converts background x to plane x: the camera's left edge maps to plane x 256, the window's
    // left bound.
    int sx = g.x - world.cameraX + 256;
    const Sheet* sh = g.sheet;
    // Bean stalks and worms draw their own death frames through the normal path below; every other
    // type is replaced by its wreck.
    if (g.dead && g.type != groundBeanStalk && g.type != groundWorm) {
        // What is left: the wreck, and the bonus star until a ship collects it.
        if (sh && g.wreck >= 0) blit(sh->image(g.wreck), sh->width, sh->height, sx, g.y);
        // starX stays nonzero while an uncollected bonus star exists.
        if (g.starX) {
            int twinkle = (world.stepCounter >> 2) & 1;
            if (sh && g.star >= 0) {
                // Cycles through at most three star images from `star`, fewer if the sheet ends
                // sooner: shAim (20 images, star 17) gives 17, 18, 19, while shGreen (13 images,
                // star 12) gives only 12.
                int last = g.star + (sh->count - 1 - g.star > 2 ? 2 : sh->count - 1 - g.star);
                int f = g.star + ((world.stepCounter >> 2) % (last - g.star + 1));
                blit(sh->image(f), sh->width, sh->height, sx, g.y);
            } else {
                // Types without their own star images use images 10 and 11 of the bonus-box sheet,
                // drawn at the star's own position.
                const Sheet& b = gfx.sheets[shBox];
                blit(b.image(10 + twinkle), b.width, b.height, g.starX - world.cameraX + 256, g.starY);
            }
        }
        return;
    }
    if (!sh) return;
    blit(sh->image(g.frame), sh->width, sh->height, sx, g.y);
}

}  // namespace

// Runs every scrolled step from spawnGroundFromMap, but only on the surface and only when the
// scroll line equals one of the three entrance lines; entrances to underworlds already finished
// are not placed. variant = n + 1 is the underworld number stepEntrance requests.
void spawnEntrance(int line) {
    if (world.world != 0) return;
    for (int n = 0; n < 3; n++) {
        if (line != entranceLines[n] || (world.worldsDone & (1 << (n + 1)))) continue;
        GroundObject* g = freeGroundSlot();
        if (!g) return;
        memset(g, 0, sizeof *g);
        g->x = 16 * entranceColumns[n] + 256;
        g->y = 256 - 32;
        g->width = 32;
        g->height = 32;
        g->type = groundEntrance;
        g->invulnerable = true;
        g->sheet = &gfx.sheets[shEnter];
        g->variant = n + 1;
    }
}

// Ground objects come only from the map row just scrolled in: tileLine 0 marks the start of a new
// map row, and mapRow - 1 is that row.
void spawnGroundFromMap() {
    if (!world.scrolled) return;
    spawnEntrance(world.scrollLine);
    if (world.tileLine != 0) return;
    int row = world.mapRow - 1;
    if (row < 0) return;
    for (int c = 0; c < mapColumns; c++) {
        int w = mapWord(row, c);
        if (!w) continue;
        for (const auto& t : templates) {
            if (t.world != world.world || t.marker != w) continue;
            if (t.marker2 && (c + 1 >= mapColumns || mapWord(row, c + 1) != t.marker2)) continue;
            if (world.scrollLine < t.lineMin || world.scrollLine > t.lineMax) continue;
            // A bean stalk is three columns wide, so it is not placed in the last two columns
            // where it would reach past the map.
            if (t.type == groundBeanStalk && c >= mapColumns - 2) continue;
            // rnd() is drawn only for rows with chance below 256, so always-spawning rows leave
            // the random sequence untouched.
            if (t.chance < 256 && rnd() >= t.chance) continue;
            spawnTemplate(t, c);
            break;
        }
    }
}

// The 32 x 32 explosion is centred on the object; only turrets leave a 16 x 16 bonus star, also
// centred. Worms switch to their remains state 5, which stepWorm keeps animating.
void groundObjectDestroyed(GroundObject& g) {
    playSoundAt(sndGroundDestroyed, g.x - world.cameraX);
    spawnAir(g.x + g.width / 2 - 16, g.y + g.height / 2 - 16, 10, 0, -1);
    g.dead = true;
    g.counter = 0;
    if (g.type == groundTurret) {
        g.starX = g.x + g.width / 2 - 8;
        g.starY = g.y + g.height / 2 - 8;
    }
    if (g.type == groundBeanStalk) achievements.beanStalks++;
    if (g.type == groundWorm) {
        g.state = 5;
        achievements.attackWorms++;
    }
}

// Moves every live object down by this step's scroll, frees it once its top passes plane y 511,
// steps it and draws it, in slot order, then lets ships pick up stars. An entrance that scrolls
// away also clears a pending nextWorld request.
void stepGroundObjects() {
    for (auto& g : groundObjects) {
        if (!g.x) continue;
        g.y += world.scrolled;
        if (g.starX) g.starY += world.scrolled;
        if (g.y > 511) {
            if (g.type == groundEntrance) world.nextWorld = 0;
            g.x = 0;
            continue;
        }
        // Dead objects other than bean stalks and worms are only drawn, never stepped.
        if (!g.dead || g.type == groundBeanStalk || g.type == groundWorm) stepType(g);
        drawGround(g);
    }
    collectStars();
}

}  // namespace kv
