#pragma once
// The loader's buffers: every decoded picture of the data files, allocated once
// by loadGraphics and kept until freeGraphics (the runtime's destructor).

#include "game/core/Core.h"

namespace kv {

// Sprite sheets decoded by the loader, in load order.
enum SheetId {
    shGreen,
    shLight,
    shShade,
    shBrain,
    shShelter,
    shBean,
    shSky,
    shHead,
    shHide,
    shBlood,
    shMouth,
    shSmall,
    shExplo,
    shSwing,
    shWeapon,
    shBox,
    shTrans,
    shScarpio,
    shBug,
    shTwoBody,
    shTwoTurret,
    shBigOne,
    shBigOneLow,
    shFinalA,
    shFinalB,
    shFinalC,
    // surface set (loadSurfaceSet)
    shAim,
    shHouse,
    shBottom,
    shTop,
    shLeft,
    shRight,
    shCross,
    shHangar,
    shEnter,
    shTank,
    shTrain,
    // strips and built-ins
    shMissile0,
    shMissile16 = shMissile0 + 16,
    shBullet,
    shShot2,
    shSmallShot,
    shNovaParticle,
    shSeak,
    shHudIcons,
    shNovaIcon,
    shPercent,
    shCount
};

struct Graphics {
    uint8_t* scratch = nullptr;        // 120,000 bytes of file data + mask work area
    uint16_t* surfaceTiles = nullptr;  // 512 tiles of 16 x 16
    uint16_t* underTiles[3] = {};
    uint8_t* maps[4] = {};     // STAGE0..3, big-endian words, 24 per row
    uint16_t* ring = nullptr;  // 256 rows x 384
    uint16_t* frameA = nullptr;
    uint16_t* frameB = nullptr;
    uint16_t* glyphs = nullptr;  // 64 glyphs of 8 x 10
    uint16_t glyphWork[80] = {};
    uint8_t rndTable[256] = {};
    uint8_t autoPal[3000] = {};
    int16_t outin[101] = {};
    int16_t cirkel[128] = {};
    int16_t ellipse[800] = {};
    uint16_t* story = nullptr;   // 6 pictures of 240 x 160
    uint16_t* ending = nullptr;  // 4 pictures of 240 x 160
    uint16_t* team = nullptr;    // credits picture
    int teamWidth = 0, teamHeight = 0;
    uint16_t* shipImages[2] = {};       // per player: 5 variants x 14 halves of 16 x 30
    uint16_t* shipExplosion[2] = {};    // per player: 10 frames x 2 halves of 16 x 60
    uint16_t* readyPictures = nullptr;  // 10 halves of 16 x 48
    uint16_t* seeker = nullptr;         // 8 variants x 32 images of 16 x 12
    uint16_t* missile = nullptr;        // 4 variants of the 17-image missile strip
    uint8_t* transMasks = nullptr;      // 16 masks of 32 x 32, one byte per pixel
    Sheet sheets[shCount];
    bool playSet = false;  // the play screens' sheets are decoded
    bool loaded = false;
};

extern Graphics gfx;

// Image of a player's missile strip image (0..16) in colour variant v (0..3).
const uint16_t* missileImage(int image, int variant, int* height);

// Currently used tile set (surface or the current underworld).
const uint16_t* currentTiles();
const uint8_t* currentMap();

bool loadGraphics(bool reloadOnly, int screenKind);
void loadSurfaceSet(const uint16_t* palette);
void freeGraphics();
// Frees the credits picture (before a frame-width change and loadGraphics(true)).
void freeCreditsPicture();
// Narrow the credits picture to 512 x 256 for the 256-pixel frame-width mode.
void narrowCreditsPicture();

// Reads a data file by bare name into dest (at most `bytes`); a missing or short
// file leaves the unread part zero-filled. Returns the bytes actually read.
size_t readDataFile(const char* name, uint8_t* dest, size_t bytes);

}  // namespace kv
