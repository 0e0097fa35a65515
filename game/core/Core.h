#pragma once
// The shooter core: the ported game as a fixed-step simulation that paints one
// 288 x 256 (or 256 x 256) RGB565 picture per step. Its state lives in
// process-wide records, as the original did; everything here is single-threaded
// and deterministic for a given input (randomness comes only from the RND table).
//
// Coordinates are plane pixels of a 512 x 512 plane whose visible window is
// x 256..543, y 256..511. Moving objects keep 16.16 fixed-point positions.

#include "game/core/DataFiles.h"

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

namespace kv {

// ---- picture sizes ----------------------------------------------------------
constexpr int frameHeight = 256;
constexpr int frameMaxWidth = 288;
constexpr int ringWidth = 384;
constexpr int ringRows = 256;
constexpr int mapColumns = 24;
constexpr int mapRowsCount = 512;

// ---- game modes ---------------------------------------------------------------
enum : uint8_t { modeNone = 0, modePlay = 1, modePage = 2, modeStory = 3, modeLeave = 102 };

// ---- player states ---------------------------------------------------------------
enum : uint8_t { shipPlaying = 0, shipExploding = 100, shipEntering = 150, shipGameOver = 200, shipGone = 255 };

// Input bits of a player (the attract recording stores exactly these).
enum : uint8_t { inUp = 1, inRight = 2, inDown = 4, inLeft = 8, inFire = 16, inNova = 32 };

// A decoded sprite family: `count` images of width x height RGB565, back to back.
struct Sheet {
    uint16_t* pixels = nullptr;
    int count = 0;
    int width = 0;
    int height = 0;
    // Image i, bounded: a number from data never reaches past the sheet.
    const uint16_t* image(int i) const {
        if (!pixels || count <= 0) return nullptr;
        if (i < 0) i = 0;
        if (i >= count) i = count - 1;
        return pixels + (size_t)i * width * height;
    }
};

// ---- the world record ---------------------------------------------------------------
struct TextLine;    // page line, Pages.h
struct StoryEntry;  // story page, Story.h

struct WorldState {
    uint8_t gameMode;
    uint8_t lastMode;
    int32_t tick;
    bool halfStep;
    int32_t scrollLine;
    int32_t ringRow;
    int32_t tileLine;
    int32_t mapRow;
    int32_t scrolled;
    int32_t cameraTarget;
    int32_t cameraX;
    int32_t world;
    int32_t previousWorld, nextWorld;
    uint8_t worldsDone;
    bool worldChange;
    int32_t waveCursor;  // index into the current wave table
    int32_t waveTable;   // which wave table is current (WaveTableId)
    uint8_t laps;
    int16_t aggression;
    int32_t openingCountdown;
    uint8_t flash;
    bool finale;
    int32_t finaleCounter;
    uint8_t bossHold;
    int32_t bossLine;  // scroll line the current underworld boss holds at
    // text page
    int32_t pageTimer;
    int32_t page;  // PageId
    int32_t pageLines;
    int32_t pageDuration;
    int32_t pageEnd;       // extra steps after the duration until the page is over
    int32_t pageKind;      // transition page kind (PageId) shown before the bonus page
    int32_t bonusEndTick;  // tick at which the bonus page ended (0 = not yet)
    int32_t worldChangeDelay;
    int32_t entranceHits[2];
    // demo
    bool demoPlaying;
    int32_t demoCounter;
    int32_t demoInput;  // bytes of AUTO.PAL consumed
    bool leaveRequest;
    bool paused;
    // story
    int32_t storyList;  // 0 briefing, 1 ending
    int32_t storyPage;
    int32_t storyLine;
    int32_t storyChar;
    int32_t storyX;
    int32_t storyWait;
    bool storyPictureDrawn;
    // misc
    int32_t difficulty;
    bool twoPlayers;
    uint8_t rndCursor;
    uint8_t lastFrame;  // 0 = A, 1 = B
    int32_t rates[4];   // fire delays of the rate set, in world halves
    int32_t turretTurnDelay, turretFireDelay;
    int32_t stepCounter;  // world halves since the world started (bosses, animations)
    int32_t gameOverCountdown;
    bool gameOverPage;
    bool worldChangedWhileOver[2];
    bool surfaceExplosionFree;
    int32_t finalBossCountdown;
    int32_t novaOwner;  // player whose blast runs, -1 none
    int32_t novaTimer;
    int32_t novaPoint;
    int32_t novaOutin;
    int32_t bonusCounted[2];
    int32_t uw3HoldStarted;
    float fps;
    bool showFps;
    bool invulnerableCheat;  // test/autopilot aid: ships cannot be destroyed
};

// ---- player record ------------------------------------------------------------------
struct Missile {
    int16_t x, y, dx, dy;
    uint8_t height, image, delay;
    int8_t damage;
    int16_t offX, offY;  // start offset from the ship, applied when the delay ends
    bool live;
};

struct PlayerState {
    int32_t x, y, worldX, worldY;
    int32_t height;
    int32_t bank;
    int8_t slotKind[12];
    int32_t weapon;  // index 0..23 of the weapon table
    uint16_t reload, forwardCount, rearCount;
    uint8_t state, present, input, cooldown, entryCountdown;
    int32_t startX;
    uint8_t lives, explosion;
    int32_t invulnerable;
    int32_t dissolveCountdown;
    int32_t dissolveCursor;
    int32_t dissolvePicture;  // 0..4 of the READY pictures, -1 none
    uint16_t dissolveBuf[32 * 48];
    uint8_t holdDelay;
    uint16_t weaponType, weaponLevel, missileWidth, missileHeight;
    uint8_t novas, novaActive, bonusStars;
    char score[8];
    char scoreTop[4];
    Missile missiles[12];
    int32_t autoFire;
    float slideFactor;
    bool sticky;
    float moveX, moveY, restX, restY;
    bool analogue;
    bool fireLatch;
    bool freeEntry;
    int32_t overWait;  // steps waited in game over
    bool showingGameOver;
};

// ---- object tables ------------------------------------------------------------------
struct AirObject {
    int32_t x, y;    // 16.16; x == 0 marks a free slot
    int32_t dx, dy;  // velocity, 16.16 per world half
    int32_t wx, wy;  // work values
    int32_t speed;
    int32_t path;     // path script index, -1 none
    int32_t pathPos;  // record within the script
    int32_t pathCount, pathPeriod, heading;
    int16_t box[4];     // hit box x0, y0, x1, y1 in plane pixels
    int16_t boxOff[4];  // the kind's box offsets
    int8_t hitPoints;
    uint8_t hitSound;
    uint8_t explosion;
    uint8_t ignoreHits;
    uint8_t flags;
    uint8_t kind;
    const Sheet* sheet;
    uint8_t height;
    uint8_t frames;
    int32_t score;
    int16_t fireX, fireY;
    uint8_t fireType;  // 0 nearer ship, 1 player 1, 2 player 2; 8 seeker, 16 fixed direction
    int32_t fireDx, fireDy;
    int8_t damage;
    uint8_t frame;
    int16_t param1, param2;
    uint8_t blink;
    int32_t counter;
    int32_t visibleHeight;
};
enum : uint8_t { airNoRam = 8, airFire = 32, airStepped = 64, airSpecial = 128 };

// Ground-object types: the type byte of a ground template. Several are the characters the
// older game's map tools used as names (32 space, 33 '!', 34 '"', 37 '%' ... 41 ')').
enum : uint8_t {
    groundHider = 0,      // underworld 3: opens now and then and fires three shots
    groundHangar = 1,     // surface: opens its door and lets a tank out
    groundBloodPool = 2,  // underworld 3: pulses and sprays
    groundBeanStalk = 3,  // underworld 2: grows, attacks, wilts when destroyed
    groundBlock = 4,      // underworld 1: the big block
    groundWorm = 5,       // underworld 3: attack worm
    groundTurret = 32,    // turret on the surface; pod, nest and head in the underworlds
    groundTarget = 33,    // stationary target
    groundBlinker = 34,   // stationary, blinking every 8 steps
    groundGunLeft = 37,   // fires a seeker from its left muzzle
    groundGunRight = 38,  // fires a seeker from its right muzzle
    groundEntrance = 39,  // underworld entrance
    groundCannon = 40,    // underworld 1: pulsing cannon
    groundLauncher = 41,  // underworld 1: releases cloaked flyers
};

struct GroundObject {
    int32_t x, y;  // plane pixels; x == 0 marks a free slot
    int32_t width, height;
    uint8_t type, frames;
    int8_t hitPoints;
    uint8_t hitSound;
    int32_t score;
    uint8_t timerMask;
    int32_t timer;
    int32_t state;  // animation state
    int32_t frame;
    int32_t counter;
    int8_t damage;
    bool invulnerable;
    bool dead;
    const Sheet* sheet;
    int32_t variant;
    int32_t direction;
    int32_t turnWait, fireWait;
    int32_t targetRow;
    int32_t starX, starY;  // bonus star position once destroyed (x 0 none)
    int32_t wreck, star;   // images of the wreck and of the bonus star (-1 none)
};

struct EnemyShot {
    int32_t x, y, dx, dy;  // 16.16; x == 0 marks a free slot
    uint8_t height, image, blast;
    int32_t age;
    bool seeker;
};

// ---- achievement counters (read and reset by the achievement handler) ----------------
struct AchievementCounters {
    int empirePercent, pendingPercent;
    int tanksThisLap, trainsThisLap;
    bool surfaceExplosion;
    int starsInGame, starsThisLap, starsInWorld;
    bool novaInGame;
    int megaInsects, beanStalks, attackWorms;
    bool weaponRaisedInWorld, novaInWorld, underworld3Completed;
};

// ---- outward hooks: plain callbacks, empty until a later layer fills them ------------
struct CoreHooks {
    void (*playSound)(int number, int screenX, bool positioned) = nullptr;
    void (*playMusic)(int number) = nullptr;
    // Score board: writes the best score into an 8-character field (may leave it).
    void (*writeBestScore)(char* field8) = nullptr;
    // A finished game's score (called when a ship goes to game over).
    void (*submitGameScore)() = nullptr;
    // Stepped in every play step before the heads-up display is drawn.
    void (*stepAchievementPopup)() = nullptr;
    // Polygon renderer: image registration; returns false when not taken.
    bool (*registerImage)(const uint16_t* pixels, int width, int height, int group, int format, const uint16_t* mask,
                          bool shadow) = nullptr;
    void (*resetAtlases)() = nullptr;
    void (*setReplaceInPlace)(bool on) = nullptr;
    void (*startNewAtlasFor)(int group) = nullptr;
    // Polygon drawing calls; used only when polygonMode is on. drawSprite is false when the
    // pointer lies in no registered image: the blit then hands its pixels to drawPixels, which
    // takes any w x h picture for this step (layer 0 with the flying objects, kept while they are
    // not redrawn; layer 1 with the ships, redrawn every step).
    bool (*drawSprite)(const uint16_t* pixels, int x, int y, int clipLeft, int clipRight, int rows) = nullptr;
    void (*drawPixels)(const uint16_t* pixels, int w, int h, int x, int y, int clipRight, int layer) = nullptr;
    void (*drawShadow)(const uint16_t* pixels, int x, int y, int rows) = nullptr;
    void (*drawGlyph)(const uint16_t* glyph, int x, int y, uint16_t colour, uint16_t shadow) = nullptr;
    // A play step's objects are drawn: what follows (the ships, the heads-up display) is drawn
    // again on the next half step, over these same objects.
    void (*objectsDrawn)() = nullptr;
    void (*drawTileRow)(int column, int line, const uint16_t* tile) = nullptr;
};

extern WorldState world;
extern PlayerState players[2];
extern AirObject airObjects[24];
extern GroundObject groundObjects[24];
extern EnemyShot enemyShots[32];
extern AchievementCounters achievements;
extern CoreHooks hooks;
extern int frameWidth;  // 288 wide, 256 narrow
extern bool polygonMode;

// ---- lifecycle and step -------------------------------------------------------------------
// Where the data files are read from (a folder path ending in '/'); set before loadGraphics.
void setResourceFolder(const char* folder);
// Every data file the core reads, with its fixed size in bytes: dataFiles in DataFiles.h.
// The data files in `folder` that are missing or shorter than their size, one line each
// ("SHIP: missing", "DATA: 1000 of 83696 bytes"); empty when every file is whole. The
// loader itself reads on over such files (their missing bytes read as zero), so a front end
// that wants to warn the player asks here first.
std::vector<std::string> findDataFileProblems(const char* folder);
// The files the loads since the last full load (loadGraphics without reloadOnly) found
// missing or short, in the same form.
const std::vector<std::string>& loadProblems();
void resetCore();  // zero every record (the runtime's constructor)
void setDifficulty(int level);
void setPaused(bool paused);
void requestLeave();
void startGame(bool twoPlayers);
void startDemo();
void startEnding();
void startBriefing();
// One step of the current mode. Returns the finished picture, or null when paused.
const uint16_t* step();

// ---- the whole state as bytes (the session's snapshots) -----------------------------------
// Appends every mutable record of the core to `out`: the records above with their sheet pointers
// as sheet numbers, the page text, the draw targets, the background ring and any picture the
// next step draws on, so that stepping on from a restored state gives the same pictures.
void saveState(std::vector<uint8_t>& out);
// Puts back a state saveState of this build wrote, for the same picture width and renderer.
// Bytes that are malformed or hold a value out of range are refused (false) and change nothing.
bool restoreState(const uint8_t* data, size_t size);

// ---- player input (the play screen through the runtime) --------------------------------
void pressNova(int player);
void setFireHeld(int player, int ticksHeld);
void moveBy(int player, float dx, float dy, bool active);
void setAutoFire(int player, int mode);
void setSlideFactor(int player, float f);
void clearSticky(int player);
// Digital input bits for a step (used by the runner, the autopilot and the demo).
void setInputBits(int player, uint8_t bits);

// The high-score text page (15 lines of 30 bytes: x and y as 16-bit integers, then
// 24 characters; a line whose x is 0 ends it). The score board writes it; it serves
// as the demo's score page and as the game-over page.
char* highScorePageBuffer();
// The heads-up display's best score (8 characters), which hooks.writeBestScore may overwrite before
// each picture; a replay sets it directly.
char* bestScoreField();

// Drawing options from the runtime: flying objects cast shadows; the frame rate shows
// in the heads-up display.
void setDrawOptions(bool shadows, bool showFps);
bool shadowsDrawn();  // the shadows option as last set by setDrawOptions
void setFrameRate(float fps);
// Story mode: the list (0 briefing, 1 ending), the page shown and how many of its
// lines are typed (the runtime shows the credits picture on the ending's last page).
int storyList();
int storyPage();
int storyLinesTyped();
bool storyPageIsLast();

// ---- random table ---------------------------------------------------------------------------
uint8_t rnd();

// ---- helpers used across the core ----------------------------------------------------------
void playSound(int number);
void playSoundAt(int number, int screenX);
void playMusic(int number);

}  // namespace kv
