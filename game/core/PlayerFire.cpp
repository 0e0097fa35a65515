// Player volleys, missile flight, the Nova blast and the player's collisions.
#include "game/core/CoreLocal.h"
#include "game/core/Weapons.h"

#include <cstring>

namespace kv {

// Runs the player's fire and the Nova, and tests the player against enemies. Each step fireAndNova
// reads the input bits. It either claims the one shared Nova through world.novaOwner or, once
// cooldown and hold delay allow, calls fireVolley, which fills the missile slots from the weapon
// table through loadSlot. stepMissiles counts down each slot's delay, places the missile at the
// ship, moves it and draws it. stepNova draws the particle ring and periodically reloads every
// slot from novaVolley. The collision functions then match the ship, the live missiles and the
// bonus stars against enemy shots, air objects and ground objects.
static void loadSlot(PlayerState& s, int slot, const VolleyEntry& e) {
    Missile& m = s.missiles[slot];
    m.live = true;
    m.offX = e.x;
    m.offY = e.y;
    m.dx = e.dx;
    m.dy = e.dy;
    m.image = e.image;
    m.height = (uint8_t)missileImageHeight(e.image);
    // A zero delay would skip the step in stepMissiles that places the missile at the ship; the
    // missile would start from 0,0 and be culled at once.
    m.delay = e.delay ? e.delay : 1;
    m.damage = e.damage;
    m.x = m.y = 0;
}

static void fireVolley(int p) {
    PlayerState& s = players[p];
    // Counts live missiles in slots of kind 0, the only kind fireVolley loads, and in slots of
    // kind 1.
    int newest = 0, previous = 0;
    for (int k = 0; k < 12; k++) {
        if (!s.missiles[k].live) continue;
        if (s.slotKind[k] == 0)
            newest++;
        else if (s.slotKind[k] == 1)
            previous++;
    }
    // Returns without touching cooldown, so the volley is retried on the next step.
    if (newest && previous) return;
    if (newest) {
        // Example: with forwardCount 3, slots 0..2 take copies of slots 3..5. The loop bounds keep
        // every index within 0..11.
        for (int k = 0; k < s.forwardCount && k + s.forwardCount < 12; k++)
            s.missiles[k] = s.missiles[k + s.forwardCount];
        for (int k = 0; k < s.rearCount && 11 - k - s.rearCount >= 0; k++)
            s.missiles[11 - k] = s.missiles[11 - k - s.rearCount];
    }
    // loadWeapon stores weaponType*6+weaponLevel here, so valid values run 0..23; anything else
    // falls back to entry 0.
    const Weapon& w = weapons[s.weapon < 0 || s.weapon > 23 ? 0 : s.weapon];
    int e = 0;
    // Entries are handed out in slot order to kind-0 slots only, at most six per volley.
    for (int k = 0; k < 12 && e < 6; k++)
        if (s.slotKind[k] == 0) loadSlot(s, k, w.volley[e++]);
    s.cooldown = (uint8_t)s.reload;
    s.holdDelay = 15;
    static const int sounds[4] = {sndVolley0, sndVolley1, sndVolley2, sndVolley3};
    // Pans by the ship's screen x; moveShip keeps x at 256 and above.
    playSoundAt(sounds[s.weaponType & 3], s.x - 256);
}

// Example of the hold delay: a volley sets cooldown to reload and holdDelay to 15, and both count
// down together. With reload 5, held fire then waits 10 more steps at the hold-delay branch. With
// reload 20, it fires as soon as cooldown reaches 0.
void fireAndNova(int p) {
    PlayerState& s = players[p];
    if (s.state != shipPlaying) return;
    if (s.input & inNova) {
        // The Nova request is consumed on every call, even when a Nova is already running for
        // either player.
        s.input &= (uint8_t)~inNova;
        if (world.novaOwner < 0) {
            if (s.novas > 0) {
                playSound(sndNovaMissile);
                s.novas--;
                achievements.novaInGame = achievements.novaInWorld = true;
                world.flash = 50;
                s.novaActive = 255;
                world.novaOwner = p;
                world.novaTimer = 255;
                world.novaPoint = 0;
                world.novaOutin = 0;
            } else {
                playSound(sndDud);
            }
        }
    }
    // While this player's Nova runs, no volleys fire; stepNova fills the missile slots instead.
    if (world.novaOwner == p) return;
    if (s.cooldown > 0) {
        s.cooldown--;
        if (s.holdDelay) s.holdDelay--;
        if (s.input & inFire) return;
    } else if (s.input & inFire) {
        // Held fire waits out the 15-step hold delay before the next volley.
        if (s.holdDelay > 0) {
            s.holdDelay--;
            return;
        }
        fireVolley(p);
        return;
    }
    // Releasing fire clears the hold delay, so a fresh press fires as soon as cooldown is 0.
    if (!(s.input & inFire)) s.holdDelay = 0;
}

void stepMissiles(int p) {
    PlayerState& s = players[p];
    // States from shipGameOver up have no missiles to move.
    if (s.state >= shipGameOver) return;
    for (int k = 0; k < 12; k++) {
        Missile& m = s.missiles[k];
        if (!m.live) continue;
        if (m.delay > 1) {
            m.delay--;
            continue;
        }
        // Delay 1 is the launch step: the missile is placed at the ship's world position plus its
        // offset, and it moves by dx/dy from the next step on.
        if (m.delay == 1) {
            m.delay = 0;
            m.x = (int16_t)(s.worldX + m.offX);
            m.y = (int16_t)(s.y + m.offY);
        } else {
            m.x = (int16_t)(m.x + m.dx);
            m.y = (int16_t)(m.y + m.dy);
        }
        // Missiles survive only with y in 244..511 and x from cameraX-15 to cameraX+287.
        if (m.y <= 243 || m.y >= 512 || m.x <= world.cameraX - 16 || m.x >= world.cameraX + 288) {
            m.live = false;
            continue;
        }
        // Converts world x to screen x; the play area starts at screen x 256.
        int sx = m.x - world.cameraX + 256;
        // Images 84 and up are Nova particles with 4 images per frame. Example: image 86 at tick
        // 10 draws sheet image ((10>>1)&7)*4+2 = 22.
        if (m.image >= 84) {
            const Sheet& sh = gfx.sheets[shNovaParticle];
            blit(sh.image(((world.tick >> 1) & 7) * 4 + (m.image - 84)), sh.width, sh.height, sx, m.y);
        } else {
            int h = 0;
            const uint16_t* img = missileImage(m.image - 64, (world.tick >> 1) & 3, &h);
            blit(img, 16, h, sx, m.y);
        }
    }
}

void stepNova() {
    int p = world.novaOwner;
    if (p < 0) return;
    PlayerState& s = players[p];
    // The Nova ends when its owner stops playing, after 101 calls, or when gfx.outin yields a
    // negative value.
    if (s.state != shipPlaying || world.novaOutin >= 101) {
        world.novaOwner = -1;
        s.novaActive = 0;
        return;
    }
    // A larger divisor pulls the ring closer to the ship.
    int divisor = gfx.outin[world.novaOutin++];
    if (divisor < 0) {
        world.novaOwner = -1;
        s.novaActive = 0;
        return;
    }
    if (divisor == 0) divisor = 1;  // a zero-filled table must not divide by zero
    const Sheet& sh = gfx.sheets[shNovaParticle];
    for (int k = 0; k < 8; k++) {
        // Eight particles sit 8 points apart on the 64-point circle, and the ring turns one point
        // per call. Example: novaPoint 5 and k=3 give point 29.
        int pt = (k * 8 + world.novaPoint) & 63;
        int cx = gfx.cirkel[pt * 2], cy = gfx.cirkel[pt * 2 + 1];
        blit(sh.image(((world.tick >> 1) & 7) * 4 + (k & 3)), sh.width, sh.height, s.x + 8 + cx / divisor,
             s.y - 22 - cy / divisor);
    }
    world.novaPoint = (world.novaPoint + 1) & 63;
    // novaTimer starts at 255, so the slots reload at 254, 238, 222, 206 and 190: up to five
    // reloads before the ring ends.
    if (world.novaTimer >= 176 && (world.novaTimer & 15) == 14)
        for (int k = 0; k < 12; k++) loadSlot(s, k, novaVolley[k]);
    world.novaTimer--;
}

// ---- collisions ----
static bool overlap(int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1) {
    // Edges are exclusive: boxes at x 0..10 and 10..20 do not overlap.
    return ax0 < bx1 && bx0 < ax1 && ay0 < by1 && by0 < ay1;
}

// param1 of 4 or more marks a Nova box, capped at 8 novas; a full stock earns 10000 points
// instead. Clearing o.x removes the box, since every object loop skips x 0.
static void pickUp(int p, AirObject& o) {
    PlayerState& s = players[p];
    int type = o.param1;
    o.x = 0;
    if (type >= 4) {
        playSound(sndNovaBox);
        if (s.novas < 8)
            s.novas++;
        else
            addScore(p, "00010000");
        return;
    }
    playSound(sndWeaponBox);
    // Live missiles are dropped because loadWeapon replaces the slot kinds and counts they were
    // loaded under.
    for (auto& m : s.missiles) m.live = false;
    bool atLimit = s.weaponLevel >= 5;
    s.weaponType = (uint16_t)type;
    if (atLimit)
        addScore(p, "00010000");
    else
        s.weaponLevel++;
    loadWeapon(p);
}

void collideShip(int p) {
    PlayerState& s = players[p];
    if (!s.present || s.state != shipPlaying) return;
    // Margin m shrinks the hit box on every side for difficulty 0 and 1. Example: at difficulty 1
    // a shot hits at worldX+4..worldX+22.
    int m = world.difficulty <= 1 ? 3 : 0;
    bool vulnerable = world.novaOwner < 0 && s.invulnerable == 0;
    if (vulnerable) {
        for (auto& sh : enemyShots) {
            if (!sh.x) continue;
            // Enemy shot positions are 16.16 fixed point.
            int x = sh.x >> 16, y = sh.y >> 16;
            if (x > s.worldX + m && x <= s.worldX + 25 - m && y > s.worldY + m && y <= s.worldY + 23 - m) {
                sh.x = 0;
                destroyShip(p);
                return;
            }
        }
    }
    for (auto& o : airObjects) {
        if (!o.x || o.ignoreHits) continue;
        if (!overlap(o.box[0], o.box[1], o.box[2], o.box[3], s.worldX + 7 + m, s.worldY + 7 + m, s.worldX + 25 - m,
                     s.worldY + 23 - m))
            continue;
        if (o.kind == 5) {
            pickUp(p, o);
            continue;
        }
        // Pickups still work while the ship cannot be hit; airNoRam objects and opening pods never
        // destroy it.
        if (!vulnerable || (o.flags & airNoRam)) continue;
        if (o.kind == 6 && o.param2) continue;  // an opening weapon pod
        hitAir(o, 10);
        destroyShip(p);
        return;
    }
}

void collideMissiles(int p) {
    PlayerState& s = players[p];
    if (!s.present || s.state >= shipGameOver) return;
    bool nova = world.novaOwner == p;
    for (auto& m : s.missiles) {
        if (!m.live || m.delay) continue;
        // The hit box reaches 10 pixels above and below the missile. During the player's own Nova
        // it becomes 80x80 around each missile instead.
        int x0 = m.x, y0 = m.y - 10, x1 = m.x + s.missileWidth, y1 = m.y + s.missileHeight + 10;
        if (nova) {
            x0 = m.x - 32;
            y0 = m.y - 32;
            x1 = m.x + 48;
            y1 = m.y + 48;
        }
        // Negative damage counts as 2, and such missiles survive their hits (see the end of the
        // loop), so they pierce.
        int dmg = m.damage < 0 ? 2 : m.damage;
        bool hit = false;
        for (auto& o : airObjects) {
            if (!o.x || o.ignoreHits || o.kind == 5) continue;
            if (!overlap(o.box[0], o.box[1], o.box[2], o.box[3], x0, y0, x1, y1)) continue;
            // Damage saturates at 127 to fit int8_t. Example: hitPoints 4 and damage 2 survive at
            // 2 and 4 and die at 6.
            o.damage = (int8_t)(o.damage + dmg > 127 ? 127 : o.damage + dmg);
            if (o.kind == 9 || o.kind == 2) o.wy = p;
            if (o.damage > o.hitPoints) {
                airDestroyed(o, p);
            } else {
                addScore(p, "00000050");
                if (o.hitSound) playSoundAt(o.hitSound, (o.x >> 16) - world.cameraX);
                if (!o.blink) o.blink = 6;
            }
            // Each missile hits at most one object per step, with air objects tested before ground
            // objects.
            hit = true;
            break;
        }
        if (!hit) {
            for (auto& g : groundObjects) {
                if (!g.x || g.invulnerable || g.dead) continue;
                if (!overlap(g.x, g.y, g.x + g.width, g.y + g.height, x0, y0, x1, y1)) continue;
                g.damage = (int8_t)(g.damage + dmg > 127 ? 127 : g.damage + dmg);
                if (g.damage > g.hitPoints) {
                    addPoints(p, g.score);
                    groundObjectDestroyed(g);
                    if (world.world == 0) achievements.surfaceExplosion = true;
                } else {
                    addScore(p, "00000025");
                    if (g.hitSound) playSoundAt(g.hitSound, g.x - world.cameraX);
                }
                hit = true;
                break;
            }
        }
        if (hit && m.damage >= 0) m.live = false;
    }
}

void collectStars() {
    for (auto& g : groundObjects) {
        if (!g.x || !g.starX) continue;
        // The star zone spans x from starX-8 (starX-16 in world 3) to starX+20, and y from
        // starY-12 to starY+16.
        int left = g.starX - 8 - (world.world == 3 ? 8 : 0);
        bool taken = false;
        for (int p = 0; p < 2; p++) {
            PlayerState& s = players[p];
            if (!s.present || s.state >= 75) continue;
            if (s.worldX >= left && s.worldX <= g.starX + 20 && s.worldY >= g.starY - 12 && s.worldY <= g.starY + 16) {
                countBonusStar(p);
                taken = true;
            }
        }
        // The star is cleared only after both players are tested, so both can score it in the same
        // step.
        if (taken) g.starX = 0;
    }
}

}  // namespace kv
