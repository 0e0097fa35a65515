#pragma once
// Operations shared between the core's own files; not for use outside game/core.

#include "game/core/Core.h"
#include "game/core/Graphics.h"
#include "game/core/Draw.h"
#include "game/core/Sounds.h"

namespace kv {

// ---- world (World.cpp, Scroll.cpp) ----
void scrollLine();        // one scroll call: camera, hold checks, one new line
void drawRingLine();      // draws the current map row line into the ring
void startWorldChange();  // shows the transition page (mode 2)
void switchWorld();       // the actual change after the bonus page
void prefillRing();       // 256 pre-run scroll steps
void resetRates();
void startLap();
int mapWord(int row, int column);  // big-endian word of the current map, bounded
bool anyPlayerCanPlay();
uint16_t* currentFrame(bool b);
// Paints one pixel line of the current map (row, line 0..15 of its tiles) as drawRingLine does.
void paintMapLine(uint16_t* dst, int row, int tileLine);
// The tile of each column of a map row as paintMapLine paints it (null: black).
void mapRowTiles(int row, const uint16_t* tiles[mapColumns]);

// ---- players (Players.cpp, Weapons.cpp, Nova.cpp) ----
void initPlayers(bool gameStart);
void reenterPlayers();
void playerPhase();
void fireAndNova(int p);
void moveShip(int p);
void drawShip(int p);
void stepMissiles(int p);
void stepNova();
void stepDissolve(int p);
void collideShip(int p);
void collideMissiles(int p);
void checkExtraLife(int p);
void addScore(int p, const char* addend8);
void addPoints(int p, int points);
void loadWeapon(int p);
void destroyShip(int p);
void gameOverHandling();
void collectStars();
void countBonusStar(int p);
bool isPlaying(int p);

// ---- enemies (Air*.cpp, Ground.cpp, Bosses.cpp, Shots.cpp, Waves.cpp) ----
void clearObjectTables();
void spawnAirWaves();
void spawnGroundFromMap();
void stepGroundObjects();
void stepAirObjects(int pass);
void clearSteppedMarks();
void stepShots();
void fireRequestedShots();
int spawnAir(int x, int y, int kind, int32_t speed, int path);
int spawnAirAt(int slot, int x, int y, int kind, int32_t speed, int path);
// Spawns into a slot the boss code finds its parts by; whatever held it moves down.
int spawnAirReserved(int slot, int x, int y, int kind, int32_t speed, int path);
void fireShot(int x, int y, bool seeker, int type, int32_t dx = 0, int32_t dy = 0);
void requestFire(AirObject& o, int offX, int offY, int type);
void hitAir(AirObject& o, int damage);
void drawAirObject(AirObject& o);
void airDestroyed(AirObject& o, int player);
void setWaveTable(int id);
void drawDeferredSprites();
int nearerShip(int x, int y);
void groundObjectDestroyed(GroundObject& g);
void stepAirKind(AirObject& o, int slot);
void stepBoss(AirObject& o, int slot);
void stepFinalBoss(AirObject& o, int slot);
bool anyBossAlive();
int hitPointsAtSpawn(int hp);
void spawnEntrance(int line);

enum WaveTableId {
    wtSurface,
    wtLap,
    wtAfter1,
    wtAfter2,
    wtAfter3,
    wtUnder1,
    wtUnder2,
    wtUnder3,
    wtFinal,
    wtHardInsert,
    wtDemoScores,
    wtCount
};

// ---- HUD and pages (Hud.cpp, Pages.cpp, Story.cpp) ----
enum PageId {
    pgNone,
    pgBonus,
    pgEntering,
    pgOneLevel,
    pgThreeLevels,
    pgGameOver,
    pgScores1,
    pgScores2,
    pgCredits1,
    pgCredits2,
    pgCredits3,
    pgHighScores
};
void drawHud();
void startPage(int id, int lines, int duration);
void drawPageText();
bool pageActive();
// Under the game-over table of best pilots: the picture so far, dimmed (the heads-up display and
// the table are drawn over it afterwards). Does nothing on any other page.
void dimUnderScoreTable(uint16_t* frame);
// Relative luminance (0..1, sRGB) of an RGB565 pixel, as contrast ratios are measured.
double relativeLuminance565(uint16_t pixel);
// The text of line n of the page being shown ("" past its last line).
const char* pageLineText(int n);
bool pageOver();
void stepPageMode();
void stepStory();
void fillBonusDigits();
extern char highScorePage[15 * 30];
extern char bestScore[9];

// ---- what the files keep to themselves, for the snapshots (Snapshot.cpp) ----
// A block a file keeps to itself that a snapshot carries byte for byte.
struct StatePart {
    void* data;
    size_t bytes;
};
// The page text (Pages.cpp): its lines, their slide positions and the bonus page's digits; and
// whether those hold only what drawing them can take (counts in range, every text ended).
void pageStateParts(std::vector<StatePart>& parts);
bool pageStateValid();
// The shadows option (Air.cpp); the queue of sprites drawn over the shadows is empty between steps.
bool* shadowsOption();
int queuedSprites();
// The buffer each draw target points at (Draw.cpp), and the narrow mode's column map made
// again on its next use.
uint16_t* drawTarget(int i);
void forgetColumnMap();
// The surface set's colours as loaded (Loader.cpp): the underworlds completed when it was
// decoded, 0..3; loadSurfacePalette decodes it again for another count.
int loadedSurfacePalette();
void loadSurfacePalette(int completed);

}  // namespace kv
