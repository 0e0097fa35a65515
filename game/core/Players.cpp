// Player ships: input, movement, drawing, lives, death, respawn and continue.
#include "game/core/CoreLocal.h"
#include "game/core/Weapons.h"

#include "game/core/Palettes.h"

#include <cmath>
#include <cstring>

namespace kv {

// Keeps the two players' ship state, from input to lives and score. The play screen's setters
// write input bits and accumulated analogue movement into PlayerState. playerPhase then runs, in a
// fixed order, fire, the ready and game-over pictures, explosion, movement and drawing, then
// missiles, the Nova and enemy shots. A ship goes entering, playing, exploding, then back to
// entering or on to game over and gone; gameOverHandling handles continues and the switch to the
// high-score page. Scores are 8 ASCII digits added digit by digit, and checkExtraLife compares
// them with a copy of their top four digits.
bool isPlaying(int p) {
    return players[p].present && players[p].state == shipPlaying;
}

static int livesAtStart() {
    // moveShip takes one life when a ship arrives without freeEntry, including the first arrival
    // after initPlayer.
    return world.difficulty == 0 ? 5 : 3;
}
static int novasPerLife() {
    return world.difficulty == 3 ? 1 : 3;
}

// Example: type 3 at level 2 gives weapon index 20.
void loadWeapon(int p) {
    PlayerState& s = players[p];
    const Weapon& w = weaponFor(s.weaponType, s.weaponLevel);
    s.weapon = s.weaponType * 6 + s.weaponLevel;
    s.reload = w.reload;
    s.forwardCount = w.forward;
    s.rearCount = w.rear;
    // Copies the 12 per-slot kinds that fireVolley reads.
    memcpy(s.slotKind, w.slots, 12);
    s.missileWidth = w.hitWidth;
    s.missileHeight = w.hitHeight;
}

static void startDissolve(int p, int picture, int countdown) {
    PlayerState& s = players[p];
    s.dissolvePicture = picture;
    s.dissolveCountdown = countdown;
    s.dissolveCursor = 0;
    // The buffer starts empty so the picture builds up; stepDissolve draws it in while countdown
    // is above 32 and erases it afterwards.
    memset(s.dissolveBuf, 0, sizeof s.dissolveBuf);
}

static void initPlayer(int p) {
    PlayerState& s = players[p];
    // autoFire and slideFactor are play-screen settings and must survive the memset.
    int autoFire = s.autoFire;
    float slide = s.slideFactor;
    int startX = p == 0 ? 320 : 448;
    memset(&s, 0, sizeof s);
    s.autoFire = autoFire;
    s.slideFactor = slide;
    s.startX = startX;
    s.present = 1;
    s.weaponType = 3;
    s.weaponLevel = world.difficulty == 0 ? 2 : 0;
    loadWeapon(p);
    s.lives = (uint8_t)livesAtStart();
    s.novas = (uint8_t)novasPerLife();
    s.state = shipEntering;
    s.height = 30;
    s.invulnerable = 300;
    s.x = startX;
    // The ship starts below the 482 limit. During entry it flies up for the last 60 steps of the
    // 145-step countdown, 2 pixels a step, from 512 to 392.
    s.y = 512;
    s.entryCountdown = 145;
    s.bank = 6;
    memcpy(s.score, "00000000", 8);
    memcpy(s.scoreTop, "0000", 4);
    startDissolve(p, p, 128);
}

void initPlayers(bool) {
    for (int p = 0; p < 2; p++) {
        if (p == 1 && !world.twoPlayers) {
            int autoFire = players[1].autoFire;
            float slide = players[1].slideFactor;
            memset(&players[1], 0, sizeof players[1]);
            players[1].autoFire = autoFire;
            players[1].slideFactor = slide;
            players[1].startX = 448;
            // An absent second player is parked off screen at 999 with no picture (-1).
            players[1].state = shipGone;
            players[1].x = players[1].y = 999;
            players[1].dissolvePicture = -1;
            continue;
        }
        initPlayer(p);
    }
}

void reenterPlayers() {
    for (int p = 0; p < 2; p++) {
        PlayerState& s = players[p];
        for (auto& m : s.missiles) m.live = false;
        s.novaActive = 0;
        if (!s.present || s.state >= shipGameOver) continue;
        s.state = shipEntering;
        s.x = s.startX;
        s.y = 512;
        s.invulnerable = 300;
        s.entryCountdown = 145;
        s.height = 30;
        s.bank = 6;
        s.explosion = 0;
        // freeEntry spares the life that moveShip would otherwise take on arrival.
        s.freeEntry = true;
    }
}

// ---- input from the play screen ----
void pressNova(int p) {
    if (p >= 0 && p < 2) players[p].input |= inNova;
}

void setAutoFire(int p, int mode) {
    // Clamps mode to 0..2.
    if (p >= 0 && p < 2) players[p].autoFire = mode < 0 ? 0 : mode > 2 ? 2 : mode;
}

void setSlideFactor(int p, float f) {
    // Example: f 0 gives 1 and f 1 gives 3.
    if (p >= 0 && p < 2) players[p].slideFactor = 2 * f + 1;
}

void clearSticky(int p) {
    if (p >= 0 && p < 2) players[p].sticky = false;
}

void setFireHeld(int p, int held) {
    if (p < 0 || p > 1) return;
    PlayerState& s = players[p];
    // A press also requests leaving the game-over page; playerPhase consumes the request.
    if (held == 1) world.leaveRequest = true;
    // From shipExploding on, fireLatch records the press that gameOverHandling reads as a
    // continue.
    if (s.state >= shipExploding) {
        if (held == 1) {
            s.input |= inFire;
            s.fireLatch = true;
        } else {
            s.input &= (uint8_t)~inFire;
            s.fireLatch = false;
        }
    } else if (s.autoFire == 0) {
        if (held == 1)
            s.input |= inFire;
        else
            s.input &= (uint8_t)~inFire;
    } else if (s.autoFire == 1) {
        if (held == 0)
            s.input |= inFire;
        else
            s.input &= (uint8_t)~inFire;
    } else {
        if (held > 0)
            s.input |= inFire;
        else
            s.input &= (uint8_t)~inFire;
    }
    if (world.gameOverPage) s.input &= (uint8_t)~inFire;
}

// Movement is scaled by slideFactor and capped at length 8 per call. When sticky, the excess
// carries into the next call. Example: slide 1, dx 10 gives a step of 8 and rest 2; the next call
// with dx 0 moves 2 more.
void moveBy(int p, float dx, float dy, bool active) {
    if (p < 0 || p > 1) return;
    PlayerState& s = players[p];
    if (s.state >= shipExploding) return;
    if (!active) {
        s.moveX = s.moveY = s.restX = s.restY = 0;
        return;
    }
    // Unless sticky, only the latest call's motion counts.
    if (!s.sticky) s.moveX = s.moveY = 0;
    float vx = s.restX + s.slideFactor * dx, vy = s.restY + s.slideFactor * dy;
    float len = std::sqrt(vx * vx + vy * vy);
    if (len > 8) {
        float sx = vx * 8 / len, sy = vy * 8 / len;
        s.restX = s.sticky ? vx - sx : 0;
        s.restY = s.sticky ? vy - sy : 0;
        vx = sx;
        vy = sy;
    } else {
        s.restX = s.restY = 0;
    }
    s.moveX += vx;
    s.moveY += vy;
    s.analogue = true;
}

// ---- movement ----
static int roundAway(float v) {
    // Rounds half away from zero: 1.5 gives 2, -1.5 gives -2.
    return (int)(v < 0 ? v - 0.5f : v + 0.5f);
}

void moveShip(int p) {
    PlayerState& s = players[p];
    if (s.state != shipPlaying && s.state != shipEntering) return;
    // 9999 marks a destroyed ship and is never counted down.
    if (s.invulnerable > 0 && s.invulnerable < 9999) s.invulnerable--;
    uint8_t in = s.input;
    if (s.state == shipEntering) {
        in = 0;
        if (s.entryCountdown > 0) s.entryCountdown--;
        if (s.entryCountdown < 60) in = inUp;
        if (s.entryCountdown == 0) {
            s.state = shipPlaying;
            if (!s.freeEntry && s.lives > 0) s.lives--;
            s.freeEntry = false;
        }
        s.analogue = false;
    }
    if (s.analogue) {
        // Only whole pixels move; the fraction stays in moveX/moveY for later steps.
        int mx = roundAway(s.moveX), my = roundAway(s.moveY);
        s.moveX -= (float)mx;
        s.moveY -= (float)my;
        s.x += mx;
        s.y += my;
        if (s.x < 256) s.x = 256;
        if (s.x > 514) s.x = 514;
        if (s.y < 256) s.y = 256;
        if (s.y > 482) s.y = 482;
        // Bank runs 0..12 in steps of 2 toward 6 when level. It changes every 2nd tick with
        // analogue input and every 4th with digital input.
        if ((world.tick & 1) == 0) {
            if (mx > 0 && s.bank < 12)
                s.bank += 2;
            else if (mx < 0 && s.bank > 0)
                s.bank -= 2;
            else if (mx == 0 && s.bank != 6)
                s.bank += s.bank < 6 ? 2 : -2;
        }
        s.analogue = false;
    } else {
        if ((in & inUp) && s.y > 258) s.y -= 2;
        if ((in & inDown) && s.y < 480) s.y += 2;
        if ((in & inRight) && s.x < 512) s.x += 2;
        if ((in & inLeft) && s.x > 256) s.x -= 2;
        if ((world.tick & 3) == 0) {
            if ((in & inRight) && s.bank < 12)
                s.bank += 2;
            else if ((in & inLeft) && s.bank > 0)
                s.bank -= 2;
            else if (!(in & (inRight | inLeft)) && s.bank != 6)
                s.bank += s.bank < 6 ? 2 : -2;
        }
    }
    // Converts the screen x to world x with the camera.
    s.worldX = s.x + world.cameraX - 256;
    s.worldY = s.y;
}

void drawShip(int p) {
    PlayerState& s = players[p];
    if (!s.present || s.state >= shipGameOver) return;
    if (s.state == shipExploding) {
        if (!gfx.shipExplosion[p]) return;
        // Example: explosion 70 gives frame 0, 63 gives frame 1, and 0 gives 10, clamped to 9.
        // Each frame is two 16x60 columns.
        int f = (70 - s.explosion) / 7;
        if (f < 0) f = 0;
        if (f > 9) f = 9;
        const uint16_t* base = gfx.shipExplosion[p] + (size_t)f * 2 * 16 * 60;
        blit(base, 16, 60, s.x, s.y);
        blit(base + 16 * 60, 16, 60, s.x + 16, s.y);
        return;
    }
    if (!gfx.shipImages[p]) return;
    int v = 0;
    // Invulnerability at 50 or more always shows blink variants; below 50 they show on every other
    // pair of ticks.
    if ((s.invulnerable >= 50) || (s.invulnerable > 0 && !(world.tick & 2))) {
        v = (world.tick >> 1) & 7;
        // Folds 0..7 into 0,1,2,3,4,3,2,1.
        if (v > 4) v = 8 - v;
    }
    int bankIdx = s.bank / 2;
    if (bankIdx < 0) bankIdx = 0;
    if (bankIdx > 6) bankIdx = 6;
    // Images are laid out as 5 blink variants of 7 banks, two 16x30 columns each.
    const uint16_t* left = gfx.shipImages[p] + (size_t)(v * 14 + bankIdx * 2) * 16 * 30;
    const uint16_t* right = left + 16 * 30;
    blit(left, 16, 30, s.x, s.y, 27);
    blit(right, 16, 30, s.x + 16, s.y, 27);
    int f = (world.tick >> 2) & 7;
    if (f > 4) f = 8 - f;
    uint16_t key = p == 0 ? 0xFFFB : 0xEFFB;
    uint16_t flame = wordTo565(::flameColours[f]);
    // The bottom three rows are drawn keyed, with key-coloured pixels replaced by the current
    // flame colour.
    blitKeyed(left + 27 * 16, 16, 3, s.x, s.y + 27, key, flame);
    blitKeyed(right + 27 * 16, 16, 3, s.x + 16, s.y + 27, key, flame);
}

// ---- ready / game-over pictures ----
void stepDissolve(int p) {
    PlayerState& s = players[p];
    if (s.dissolvePicture < 0 || s.dissolveCountdown <= 0) return;
    const uint16_t* pic = gfx.readyPictures ? gfx.readyPictures + (size_t)s.dissolvePicture * 2 * 16 * 48 : nullptr;
    bool appear = s.dissolveCountdown > 32;
    // The game-over picture (4, countdown 999) counts down to 967 and then stays drawn;
    // gameOverHandling treats 967 as shown.
    bool held = s.dissolveCountdown >= 999 - 32 && s.dissolvePicture == 4;
    if (!(held && s.dissolveCountdown == 999 - 32)) {
        for (int i = 0; i < 8; i++) {
            // Each call sets 8 positions chosen by rndTable in each of the six 256-word blocks of
            // the 1536-word buffer. Without ready pictures, zeros are written.
            uint8_t r = gfx.rndTable[(s.dissolveCursor++) & 255];
            for (int b = 0; b < 6; b++) {
                int pos = b * 256 + r;
                s.dissolveBuf[pos] = appear && pic ? pic[pos] : 0;
            }
        }
        s.dissolveCountdown--;
    }
    int x = p == 0 ? 274 : 493;
    blit(s.dissolveBuf, 16, 48, x, 281, 36);
    blit(s.dissolveBuf + 16 * 48, 16, 48, x + 16, 281, 36);
}

void destroyShip(int p) {
    PlayerState& s = players[p];
    if (world.invulnerableCheat) return;
    s.state = shipExploding;
    s.explosion = 70;
    s.invulnerable = 9999;
    // The explosion is 60 rows tall, twice the ship, so it is drawn 12 pixels higher.
    s.y -= 12;
    s.height = 60;
    playSoundAt(sndShipDestroyed, s.x - 256);
    if (world.world == 0) achievements.surfaceExplosion = true;
}

static void explosionStep(int p) {
    PlayerState& s = players[p];
    if (s.state != shipExploding) return;
    // Waits out 70 steps, and falls straight through when explosion is already 0.
    if (s.explosion > 0 && --s.explosion > 0) return;
    if (world.novaOwner == p) world.novaOwner = -1;
    s.novaActive = 0;
    s.height = 30;
    startDissolve(p, 2 + p, 300);
    if (s.lives == 0) {
        s.state = shipGameOver;
        s.x = s.y = 999;
        s.overWait = 0;
        s.showingGameOver = false;
        s.dissolvePicture = -1;
        playSound(sndLastLife);
        // Demo games submit no score.
        if (hooks.submitGameScore && !world.demoPlaying) hooks.submitGameScore();
        return;
    }
    s.entryCountdown = 145;
    s.novas = (uint8_t)novasPerLife();
    s.state = shipEntering;
    s.x = s.startX;
    s.y = 512;
    s.bank = 6;
    s.invulnerable = 300;
    // At difficulty 2 and up the level is halved (5 gives 2); otherwise it drops by one.
    if (world.difficulty >= 2)
        s.weaponLevel /= 2;
    else if (s.weaponLevel > 0)
        s.weaponLevel--;
    loadWeapon(p);
    for (auto& m : s.missiles) m.live = false;
}

void gameOverHandling() {
    bool anyPresentPlaying = false;
    for (int p = 0; p < 2; p++) {
        PlayerState& s = players[p];
        if (!s.present) continue;
        if (s.state < shipGameOver) anyPresentPlaying = true;
        if (s.state != shipGameOver) continue;
        if (!s.showingGameOver) {
            // Waits 100 steps. A player whose world changed meanwhile goes straight to gone
            // without the picture.
            if (++s.overWait < 100) continue;
            if (world.worldChangedWhileOver[p]) {
                s.state = shipGone;
                continue;
            }
            s.showingGameOver = true;
            startDissolve(p, 4, 999);
            if (!world.gameOverCountdown) world.gameOverCountdown = 200;
            // Only a press arriving after the picture starts counts as a continue.
            s.fireLatch = false;
        } else if (s.fireLatch && !world.gameOverPage && !world.demoPlaying) {
            // Continue: the ship starts again as at game start, score from 0.
            initPlayer(p);
            playSound(sndWorldDone);
            world.gameOverCountdown = 0;
        }
    }
    // Leaves the page switch to games where no present player is still in play.
    if (anyPresentPlaying || world.demoPlaying || world.gameOverPage) return;
    bool allGone = true;
    // A player counts as gone once state is shipGone or the game-over picture has finished
    // appearing.
    for (int p = 0; p < 2; p++)
        if (players[p].present && players[p].state != shipGone &&
            !(players[p].showingGameOver && players[p].dissolveCountdown <= 999 - 32))
            allGone = false;
    if (world.gameOverCountdown > 0) world.gameOverCountdown--;
    if (allGone && world.gameOverCountdown == 0) {
        world.gameOverPage = true;
        startPage(pgHighScores, 14, 20100);
        playMusic(musGameOver);
    }
}

void playerPhase() {
    // Missiles step after movement, so a launching missile is placed at the ship's new position.
    for (int p = 0; p < 2; p++)
        if (players[p].present) fireAndNova(p);
    for (int p = 0; p < 2; p++)
        if (players[p].present) stepDissolve(p);
    for (int p = 0; p < 2; p++) {
        if (!players[p].present) continue;
        explosionStep(p);
        moveShip(p);
        drawShip(p);
    }
    for (int p = 0; p < 2; p++)
        if (players[p].present) stepMissiles(p);
    stepNova();
    stepShots();
    if (world.gameOverPage && world.leaveRequest) {
        world.leaveRequest = false;
        playSound(sndPageSkip);
        playMusic(musTitle);
        world.gameMode = modeLeave;
    }
}

// ---- score ----
void addScore(int p, const char* addend) {
    if (p < 0 || p > 1) return;
    char* s = players[p].score;
    int carry = 0;
    for (int i = 7; i >= 0; i--) {
        int d = (s[i] - '0') + (addend[i] - '0') + carry;
        carry = 0;
        if (d > 9) {
            d -= 10;
            carry = 1;
        }
        s[i] = (char)('0' + d);
    }
}

void addPoints(int p, int points) {
    if (points <= 0) return;
    char buf[16];
    // Example: 250 becomes "00000250".
    int v = points % 100000000;
    for (int i = 7; i >= 0; i--) {
        buf[i] = (char)('0' + v % 10);
        v /= 10;
    }
    addScore(p, buf);
}

void checkExtraLife(int p) {
    PlayerState& s = players[p];
    if (!s.present) return;
    const char* d = s.score;
    const char* t = s.scoreTop;
    bool gain = false;
    // Below 1000000, lives come when the hundred-thousands digit goes 0 to 1, 2 to 3 or 5 to 6
    // (100000, 300000, 600000). Above it, every change of the top two digits gives one. A jump
    // over a threshold between two checks, such as 0 to 2, earns nothing.
    if (d[0] == '0' && d[1] == '0') {
        gain = (d[2] == '1' && t[2] == '0') || (d[2] == '3' && t[2] == '2') || (d[2] == '6' && t[2] == '5');
    } else {
        gain = d[0] != t[0] || d[1] != t[1];
    }
    // Lives are capped at 4.
    if (gain && s.lives < 4) {
        s.lives++;
        playSound(sndExtraLife);
    }
    memcpy(s.scoreTop, s.score, 4);
}

void countBonusStar(int p) {
    PlayerState& s = players[p];
    // The star count is capped at 99.
    if (s.bonusStars < 99) s.bonusStars++;
    playSound(sndEnemyShot);
    achievements.starsInGame++;
    if (world.world == 0)
        achievements.starsThisLap++;
    else
        achievements.starsInWorld++;
}

}  // namespace kv
