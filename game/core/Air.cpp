// The air-object table: the kind table, spawning, the common per-step handling
// (hit blink, explosions, clipping, hit boxes) and drawing.
#include "game/core/CoreLocal.h"

#include <cstdlib>
#include <cstring>

namespace kv {

struct KindInfo {
    uint8_t height, frames;
    int8_t hitPoints;
    uint8_t hitSound;
    int sheet;
    int score;
};

// Kind table: image height, frame count, hit points, hit sound, sheet, score.
static const KindInfo kinds[14] = {
    {32, 3, 0, 0, shTrans, 100},       // 0 formation flyer
    {32, 3, 3, 18, shSwing, 50},       // 1 swinging flyer
    {32, 6, 89, 18, shFinalB, 0},      // 2 final boss parts
    {32, 3, 7, 10, shTrain, 500},      // 3 train
    {32, 3, 3, 13, shSmall, 100},      // 4 small fighter
    {16, 2, 1, 0, shBox, 0},           // 5 bonus box
    {44, 3, 31, 18, shWeapon, 1000},   // 6 weapon pod
    {32, 3, 7, 18, shTank, 500},       // 7 tank
    {32, 3, 3, 11, shTrans, 750},      // 8 cloaked flyer
    {32, 7, 127, 12, shBigOne, 5000},  // 9 underworld boss
    {32, 3, 0, 0, shExplo, 0},         // 10 explosion
    {32, 3, 0, 0, shTrans, 0},         // 11 example enemy of the score pages
    {50, 5, 47, 11, shScarpio, 2500},  // 12 mega insect
    {16, 2, 1, 10, shBug, 0},          // 13 bug
};

// Doubles the kind's hit points on difficulty 3, capped at 127, then takes off a quarter (rounded
// up) for one player outside the demo. 127 is the exception and loses 31. So 7 becomes 5, or 14
// then 11 on difficulty 3, and 89 becomes 127 then 96. A value of 0 stays 0.
int hitPointsAtSpawn(int h) {
    if (world.difficulty == 3) h = h * 2 > 127 ? 127 : h * 2;
    if (!world.twoPlayers && !world.demoPlaying) h = h == 127 ? h - h / 4 : h - (h + 1) / 4;
    return h;
}

// Returns -1 and touches nothing for a slot outside 0..23 or a kind outside 0..13. Otherwise it
// wipes the slot and fills it from the kind table. Positions are stored in 1/65,536 pixel.
int spawnAirAt(int slot, int x, int y, int kind, int32_t speed, int path) {
    if (slot < 0 || slot > 23 || kind < 0 || kind > 13) return -1;
    AirObject& o = airObjects[slot];
    const KindInfo& k = kinds[kind];
    memset(&o, 0, sizeof o);
    // A zero x marks a free slot everywhere in the table, so a live object must have x of at least
    // 1.
    o.x = (x < 1 ? 1 : x) * 65536;
    o.y = y * 65536;  // a multiplication: y may be above the plane (negative)
    o.kind = (uint8_t)kind;
    o.sheet = &gfx.sheets[k.sheet];
    o.height = k.height;
    o.frames = k.frames;
    o.hitPoints = (int8_t)hitPointsAtSpawn(k.hitPoints);
    o.hitSound = k.hitSound;
    o.score = k.score;
    o.speed = speed;
    o.path = path;
    o.visibleHeight = k.height;
    // Explosion objects start already exploding. stepAirObjects counts them down and never moves
    // them.
    if (kind == 10) {
        o.explosion = 8;
        o.ignoreHits = 1;
        o.flags |= airNoRam;
    }
    // A tank starts with one visible row; kindTank grows it while the tank emerges.
    if (kind == 7) o.visibleHeight = 1;
    // A bug with no path and a speed in 0..65535 is turned leftwards: 0 becomes -65536 and 32768
    // becomes -32768.
    if (kind == 13 && path < 0 && speed < 65536 && speed >= 0) o.speed = -(speed ? speed : 65536);
    return slot;
}

// Fills from slot 23 downwards, so the low slots stay free for reserved parts. Returns -1 when the
// table is full or no player can play.
int spawnAir(int x, int y, int kind, int32_t speed, int path) {
    if (!anyPlayerCanPlay()) return -1;
    for (int s = 23; s >= 0; s--)
        if (!airObjects[s].x) return spawnAirAt(s, x, y, kind, speed, path);
    return -1;
}

int spawnAirReserved(int slot, int x, int y, int kind, int32_t speed, int path) {
    if (slot < 0 || slot > 23) return -1;
    AirObject& o = airObjects[slot];
    if (o.x) {
        // An ordinary enemy took the slot (they fill the table from the top): it moves
        // to the highest free slot below, or gives way when the table is full.
        for (int s = slot - 1; s >= 0; s--)
            if (!airObjects[s].x) {
                // The whole record is copied, so the displaced enemy keeps its state; spawnAirAt
                // then wipes the reserved slot.
                airObjects[s] = o;
                break;
            }
    }
    return spawnAirAt(slot, x, y, kind, speed, path);
}

// The muzzle point is the object's top-left in whole pixels plus the offset. Callers using type 16
// set fireDx and fireDy after this call.
void requestFire(AirObject& o, int offX, int offY, int type) {
    if (o.explosion) return;
    o.flags |= airFire;
    o.fireX = (int16_t)((o.x >> 16) + offX);
    o.fireY = (int16_t)((o.y >> 16) + offY);
    o.fireType = (uint8_t)type;
}

// Clearing airFire stops a shot requested earlier in the same step.
static void startExplosion(AirObject& o) {
    o.explosion = 8;
    o.ignoreHits = 1;
    o.flags = (uint8_t)(o.flags & ~airFire);
    o.flags |= airNoRam;
}

// Repeated calls do nothing once the object is exploding or ignoring hits. A player of -1, as
// hitAir passes, scores no points.
void airDestroyed(AirObject& o, int player) {
    if (o.explosion || o.ignoreHits) return;
    if (o.kind == 9 || o.kind == 2) {
        // Boss parts keep their own damage bookkeeping; remember who hit last.
        o.wy = player;
        return;
    }
    if (player >= 0) addPoints(player, o.score);
    playSoundAt(sndAirDestroyed, (o.x >> 16) - world.cameraX);
    if (world.world == 0) achievements.surfaceExplosion = true;
    if (o.kind == 3 && world.world == 0) achievements.trainsThisLap++;
    if (o.kind == 7 && world.world == 0) achievements.tanksThisLap++;
    // kindInsect sees airSpecial and keeps the body on frame 5.
    if (o.kind == 12) {
        // The mega insect stays as a dead body.
        o.ignoreHits = 1;
        o.flags |= airNoRam | airSpecial;
        o.flags = (uint8_t)(o.flags & ~airFire);
        achievements.megaInsects++;
        return;
    }
    // kindPod sees param2 and plays its opening frames from counter 0.
    if (o.kind == 6) {
        // The weapon pod opens and releases a weapon box before it goes.
        o.param2 = 1;
        o.counter = 0;
        o.ignoreHits = 1;
        o.flags |= airNoRam;
        return;
    }
    startExplosion(o);
}

// Damage saturates at 127. Boss parts only accumulate it for their own step to collect. Any other
// object goes once damage exceeds its hit points: 3 hit points needs 4 damage, and 0 hit points
// goes on the first hit.
void hitAir(AirObject& o, int damage) {
    if (o.kind == 9 || o.kind == 2) {
        o.damage = (int8_t)(o.damage + damage > 127 ? 127 : o.damage + damage);
        return;
    }
    o.damage = (int8_t)(o.damage + damage > 127 ? 127 : o.damage + damage);
    if (o.damage > o.hitPoints) airDestroyed(o, -1);
}

void clearObjectTables() {
    memset(airObjects, 0, sizeof airObjects);
    memset(groundObjects, 0, sizeof groundObjects);
    memset(enemyShots, 0, sizeof enemyShots);
}

// Must run before each step's stepAirObjects calls; otherwise airStepped, which stays set, skips
// every object.
void clearSteppedMarks() {
    for (auto& o : airObjects) o.flags = (uint8_t)(o.flags & ~airStepped);
}

// With the shadows option, flying objects first darken the picture under their shape
// 8 pixels down and right, and are drawn after every shadow of the step.
namespace {
bool shadowsOn = false;
struct Deferred {
    const uint16_t* img;
    int w, h, x, y, rows;
};
// Holds up to 32 sprites; queueSprite draws any beyond that at once instead.
Deferred deferred[32];
int deferredCount = 0;

// Train, tank, cloaked flyer, explosion and example kinds cast no shadow.
bool castsShadow(int kind) {
    return kind <= 2 || kind == 4 || kind == 5 || kind == 6 || kind == 9 || kind == 12 || kind == 13;
}
}  // namespace

// A pointer, so a caller can switch shadows on and off in place.
bool* shadowsOption() {
    return &shadowsOn;
}

int queuedSprites() {
    return deferredCount;
}

void setDrawOptions(bool shadows, bool showFps) {
    shadowsOn = shadows;
    world.showFps = showFps;
}

bool shadowsDrawn() {
    return shadowsOn;
}

void setFrameRate(float fps) {
    world.fps = fps;
}

static void queueSprite(const uint16_t* img, int w, int h, int x, int y, int rows) {
    if (deferredCount < 32)
        deferred[deferredCount++] = {img, w, h, x, y, rows};
    else
        blit(img, w, h, x, y, rows);
}

// Draws the queued sprites in the order they were queued, then empties the queue. Call it after
// all shadows of the step are drawn.
void drawDeferredSprites() {
    for (int i = 0; i < deferredCount; i++) {
        const Deferred& d = deferred[i];
        blit(d.img, d.w, d.h, d.x, d.y, d.rows);
    }
    deferredCount = 0;
}

// Recomputes the hit box on every draw, so an object that is not drawn keeps its last box. The box
// is inset by an eighth on each side: a 32 by 32 image at (100, 200) gives 104..128 by 204..228.
// The screen column is the plane x minus the camera, plus 256.
void drawAirObject(AirObject& o) {
    const Sheet* sh = o.sheet;
    int x = (o.x >> 16), y = (o.y >> 16);
    int w = sh && sh->width ? sh->width : 32, h = sh && sh->height ? sh->height : o.height;
    // A visible height of 0, or one at least the image height, draws the full height.
    int vis = o.visibleHeight > 0 && o.visibleHeight < h ? o.visibleHeight : h;
    // Hit box from the position and the current image height.
    o.box[0] = (int16_t)(x + w / 8);
    o.box[1] = (int16_t)(y + vis / 8);
    o.box[2] = (int16_t)(x + w - w / 8);
    o.box[3] = (int16_t)(y + vis - vis / 8);
    int sx = x - world.cameraX + 256;
    // The explosion image is centred on the visible part. Its frame 8 - explosion runs 0..7 while
    // the counter falls from 8 to 1.
    if (o.explosion) {
        const Sheet& ex = gfx.sheets[shExplo];
        int ox = (w - ex.width) / 2, oy = (vis - ex.height) / 2;
        if (shadowsOn)
            queueSprite(ex.image(8 - o.explosion), ex.width, ex.height, sx + ox, y + oy, -1);
        else
            blit(ex.image(8 - o.explosion), ex.width, ex.height, sx + ox, y + oy);
        return;
    }
    if (!sh) return;
    int frame = o.frame;
    if (o.blink && (o.blink & 1) && o.kind != 8) {
        // The hit blink alternates the image with a highlighted frame.
        blitFlash(sh->image(frame), w, vis, sx, y);
        return;
    }
    // The cloaked flyer shows plainly on odd steps while its fire countdown is 1..7, or while
    // blinking. Otherwise it draws a shimmering 32 by 32 mask chosen by its frame (clamped 0..15),
    // jittered -2..2 pixels.
    if (o.kind == 8) {
        int m = frame < 0 ? 0 : frame > 15 ? 15 : frame;
        bool visible = (o.counter > 0 && o.counter <= 7 && (world.stepCounter & 1)) || (o.blink & 1);
        if (visible)
            blit(sh->image(frame), w, h, sx, y);
        else if (gfx.transMasks)
            blitShimmer(gfx.transMasks + m * 1024, 32, 32, sx, y, (int)(rnd() % 5) - 2);
        return;
    }
    // The sprite is queued after its shadow, so a shadow drawn later cannot darken it.
    if (shadowsOn && castsShadow(o.kind)) {
        blitShadow(sh->image(frame), w, vis, sx + 8, y + 8);
        queueSprite(sh->image(frame), w, h, sx, y, vis);
        return;
    }
    blit(sh->image(frame), w, h, sx, y, vis);
}

// A ship counts while present and not yet at game over. With neither counting the answer is 0. The
// distance is taken in x plus y to the ship's middle (+12, +16), and ties go to ship 1.
int nearerShip(int x, int y) {
    bool ok0 = players[0].present && players[0].state < shipGameOver;
    bool ok1 = players[1].present && players[1].state < shipGameOver;
    if (!ok1) return 0;
    if (!ok0) return 1;
    int d0 = abs(players[0].worldX + 12 - x) + abs(players[0].worldY + 16 - y);
    int d1 = abs(players[1].worldX + 12 - x) + abs(players[1].worldY + 16 - y);
    return d0 < d1 ? 0 : 1;
}

static bool anyKind0Left(const AirObject* except) {
    for (auto& o : airObjects)
        if (&o != except && o.x && o.kind == 0) return true;
    return false;
}

// Pass 0 steps only the ground-level kinds; other passes step the rest. airStepped keeps any
// object from being stepped twice until clearSteppedMarks.
void stepAirObjects(int pass) {
    for (int slot = 0; slot < 24; slot++) {
        AirObject& o = airObjects[slot];
        if (!o.x || (o.flags & airStepped)) continue;
        bool groundLevel = o.kind == 3 || o.kind == 7 || o.kind == 9 || o.kind == 12 || o.kind == 13;
        if ((pass == 0) != groundLevel) continue;
        o.flags |= airStepped;
        if (o.blink) o.blink--;
        if (o.explosion) {
            // Ground-level explosions keep scrolling with the ground.
            if (o.kind == 3 || o.kind == 7 || o.kind == 12 || o.kind == 13) o.y += world.scrolled * 65536;
            if (--o.explosion == 0) {
                // The last formation flyer to go releases a bonus box of type 4, which kindBox
                // never changes.
                bool releaseNova = o.kind == 0 && !anyKind0Left(&o);
                int x = o.x >> 16, y = o.y >> 16;
                o.x = 0;
                if (releaseNova) {
                    int s = spawnAir(x + 8, y + 8, 5, 0, -1);
                    if (s >= 0) airObjects[s].param1 = 4;
                }
                continue;
            }
            drawAirObject(o);
            continue;
        }
        stepAirKind(o, slot);
        // stepAirKind may have removed the object by zeroing x.
        if (!o.x) continue;
        int x = o.x >> 16, y = o.y >> 16;
        bool freeFlying = o.kind == 1 || o.kind == 4 || o.kind == 8;
        // Removes objects below plane row 511, free flyers more than 32 pixels outside the
        // 288-wide view, and climbing small fighters above row 225. A boss leaving releases
        // bossHold.
        if (y > 511 || (freeFlying && (x < world.cameraX - 32 || x > world.cameraX + 288)) ||
            (o.kind == 4 && y < 225 && o.param2)) {
            if (o.kind == 9) world.bossHold = 0;
            o.x = 0;
            continue;
        }
        drawAirObject(o);
    }
}

}  // namespace kv
