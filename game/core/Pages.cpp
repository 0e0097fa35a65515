// Text pages: the transition and bonus pages between worlds, the attract demo's
// score-board and credits pages and the high-score page, with their sliding,
// colour-cycling text.
#include "game/core/CoreLocal.h"

#include <cmath>
#include <cstring>

namespace kv {

// Fifteen records of 30 bytes, filled elsewhere through highScorePageBuffer: bytes 0–1 hold x and
// bytes 2–3 hold y, both in host byte order, and bytes 4–27 hold 24 characters. A record whose x
// is 0 ends the list.
char highScorePage[15 * 30];

char* highScorePageBuffer() {
    return highScorePage;
}

namespace {

// Text holds up to 24 characters plus a terminator. Drawing reads 16 of them on ordinary pages and
// 24 on the high-score layout. An x of 0 marks the end of a page's table.
struct Line {
    int16_t x, y;
    char text[25];
};

// The planet whose inner levels the player fights through. The transition pages name it on one
// line of their own; on the way into and out of an underworld that line also names the depth, so
// each descent reads differently: the magma caves, the hives and the citadel.
#define PLANET "    KRELLIX     "
const char* const depthNames[4] = {PLANET, " KRELLIX: MAGMA ", " KRELLIX: HIVES ", "KRELLIX: CITADEL"};
// Indices into enteringPage and oneLevelPage of their PLANET line, which nameDepth overwrites.
constexpr int enteringNameLine = 6, oneLevelNameLine = 5;

// Not const, because fillBonusDigits writes the counts into its digit slots before and while the
// page is shown.
Line bonusPage[8] = {{127, 87, "  EXTRA BONUS   "},  {123, 120, "      1UP:      "},
                     {115, 131, "    00% * 1000  "}, {119, 142, "      00000     "},
                     {123, 164, "      2UP:      "}, {115, 175, "    00% * 1000  "},
                     {119, 186, "      00000     "}, {0, 0, ""}};
const Line enteringPage[8] = {{123, 78, "   GOOD WORK!   "},
                              {127, 98, "  YOU MADE IT   "},
                              {123, 118, "   SO FAR....   "},
                              {123, 148, "  NOW ENTERING  "},
                              {123, 168, " THE INNER CORE "},
                              {127, 188, "   OF PLANET    "},
                              {123, 208, PLANET},
                              {0, 0, ""}};
const Line oneLevelPage[9] = {
    {127, 74, "   NICE JOB!    "},  {127, 92, " YOU HAVE JUST  "},  {123, 110, "DESTROYED ONE OF"},
    {127, 128, "THE INNER LEVELS"}, {127, 146, "   OF PLANET    "}, {127, 164, PLANET},
    {123, 192, "NOW GOING TO THE"}, {123, 210, " SURFACE AGAIN. "}, {0, 0, ""}};
const Line threeLevelsPage[12] = {{127, 68, "  WOW! - WHAT   "},
                                  {123, 82, "  DESTRUCTION!  "},
                                  {123, 96, "YOU HAVE TOTALLY"},
                                  {123, 110, "  BLASTED AWAY  "},
                                  {127, 124, "THE THREE INNER "},
                                  {127, 138, "LEVELS OF PLANET"},
                                  {127, 152, PLANET},
                                  {123, 172, "   RED ALERT:   "},
                                  {127, 186, " WATCH OUT FOR  "},
                                  {127, 200, " MAJOR SCANNER  "},
                                  {127, 214, " INTERFERENCE.  "},
                                  {0, 0, ""}};
const Line scores1Page[7] = {{127, 66, "KORVANE         "},
                             {127, 82, "  SCORE BOARD   "},
                             {123, 103, "  ....100 POINTS"},
                             {123, 138, "  ....750 POINTS"},
                             {123, 173, "  .....50 POINTS"},
                             {123, 208, "  ....100 POINTS"},
                             {0, 0, ""}};
const Line scores2Page[6] = {{127, 66, "KORVANE         "},  {127, 82, "  SCORE BOARD   "},
                             {123, 114, "  ...1000 POINTS"}, {123, 156, "  ....500 POINTS"},
                             {123, 191, "  ....500 POINTS"}, {0, 0, ""}};
const Line credits1Page[11] = {{127, 62, "KORVANE         "},
                               {123, 82, "   A GAME BY    "},
                               {123, 100, "  THE KORVANE   "},
                               {123, 114, "   WORKSHOP     "},
                               {123, 136, "  GAME DESIGN:  "},
                               {123, 150, "  CAPTAIN GRID  "},
                               {123, 172, "  PROGRAMMING:  "},
                               {123, 186, "  NULL POINTER  "},
                               {123, 204, "  AND ITS CREW  "},
                               {123, 218, "                "},
                               {0, 0, ""}};
const Line credits2Page[13] = {{127, 62, "KORVANE         "},
                               {123, 80, "   GRAPHICS:    "},
                               {123, 94, "  PIXEL FORGE   "},
                               {123, 112, " SOUND & MUSIC: "},
                               {123, 126, "  WAVE TABLE    "},
                               {123, 144, "   LEVELS BY:   "},
                               {123, 158, "  MAP MAKER     "},
                               {123, 176, " CO-DEVELOPERS: "},
                               {123, 190, "  RING BUFFER   "},
                               {123, 204, "  HALF STEP     "},
                               {123, 218, "  DELTA TIME    "},
                               {123, 232, "                "},
                               {0, 0, ""}};
const Line credits3Page[17] = {{127, 50, "KORVANE         "},
                               {123, 66, " THANKS TO ALL  "},
                               {123, 78, "  BETA TESTERS: "},
                               {123, 94, "  BLUE SQUADRON "},
                               {123, 106, "  RED SQUADRON  "},
                               {123, 118, "  NIGHT SHIFT   "},
                               {123, 130, "  THE LATE CREW "},
                               {123, 142, "  ORBIT CLUB    "},
                               {123, 154, "  STAR WATCH    "},
                               {123, 166, "  DUST DEVILS   "},
                               {123, 178, "  HIGH SCORERS  "},
                               {123, 190, "  AND EVERYONE  "},
                               {123, 202, "  WHO FLEW THE  "},
                               {123, 214, "  FIRST PATROL! "},
                               {123, 228, "  THANK YOU FOR "},
                               {123, 240, "    PLAYING!    "},
                               {0, 0, ""}};

const uint16_t colourCycle[64] = {
    0xFEE, 0xFDC, 0xFDB, 0xFDA, 0xFD9, 0xFD8, 0xFD7, 0xFD6, 0xFD5, 0xFE4, 0xFF3, 0xEF2, 0xDF1, 0xBF0, 0xAF0, 0x9E0,
    0x8E0, 0x7E0, 0x6E0, 0x5E0, 0x4E0, 0x2D0, 0x1C0, 0x0B0, 0x0A1, 0x0A2, 0x094, 0x096, 0x097, 0x098, 0x099, 0x089,
    0x079, 0x069, 0x059, 0x049, 0x039, 0x029, 0x019, 0x009, 0x109, 0x209, 0x309, 0x409, 0x509, 0x609, 0x719, 0x729,
    0x739, 0x749, 0x849, 0x859, 0x869, 0x879, 0x98A, 0x99A, 0xAAB, 0xBBC, 0xCCD, 0xDDE, 0xEEF, 0xEFF, 0xFFF, 0xFFE};
// Per-pair speeds in 1/64 pixel per frame. Each unfold speed plus the leave speed at the same
// index is constant (121+258 = 379, and 121+336 = 457 on the high-score layout). After both phases
// every pair of a line has moved the same distance, so the line closes back up to a single point.
const int unfoldSpeeds[8] = {121, 141, 161, 180, 199, 218, 238, 258};
const int leaveSpeeds[8] = {258, 238, 218, 199, 180, 161, 141, 121};
const int leaveSpeedsHigh[12] = {336, 317, 297, 277, 258, 238, 218, 199, 180, 161, 141, 121};
const int unfoldSpeedsHigh[12] = {121, 141, 161, 180, 199, 218, 238, 258, 277, 297, 317, 336};

// The table of best pilots after a game is read at length, over whatever the game left behind:
// the picture behind it is dimmed to a sixth (below 2 % relative luminance), and the cycle's dark
// blues and purples are drawn lightened towards white until they reach 20 %, so every line keeps
// a contrast of 3:1 or better against the dimmed picture and the text's own drop shadow. The
// attract demo's score pages keep the cycle as it is.
constexpr double liftedLuminance = 0.20;
constexpr int dimDivisor = 6;

// Turns a channel level out of `top` into linear light with the sRGB curve. For example, level 31
// of 31 gives 1.0 and level 0 gives 0.
double channelLight(int level, int top) {
    const double c = (double)level / top;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Reads the 5-6-5 fields (red in the top 5 bits, green in the middle 6, blue in the low 5) and
// weights their linear light into relative luminance.
double luminance565(uint16_t p) {
    return 0.2126 * channelLight(p >> 11, 31) + 0.7152 * channelLight((p >> 5) & 63, 63) +
           0.0722 * channelLight(p & 31, 31);
}

// A colour word moved towards white (FFF) by the fewest sixteenths that make it light enough.
uint16_t liftedColour(uint16_t word) {
    // The loop tests the colour before each step. At t = 0 it keeps the word unchanged; at t = 16
    // it reaches white. So the result is the first blend that is light enough, or white if none
    // is.
    const int r = (word >> 8) & 15, g = (word >> 4) & 15, b = word & 15;
    uint16_t lifted = word;
    for (int t = 0; t <= 16 && luminance565(wordTo565(lifted)) < liftedLuminance; t++) {
        const int lr = r + (15 - r) * t / 16, lg = g + (15 - g) * t / 16, lb = b + (15 - b) * t / 16;
        lifted = (uint16_t)(lr << 8 | lg << 4 | lb);
    }
    return lifted;
}

// Built lazily on the first call of scoreTableColours and kept for the rest of the run. These are
// already in 5-6-5 form, unlike colourCycle.
uint16_t tableColours[64];
bool tableColoursMade = false;

const uint16_t* scoreTableColours() {
    if (!tableColoursMade) {
        for (int i = 0; i < 64; i++) tableColours[i] = wordTo565(liftedColour(colourCycle[i]));
        tableColoursMade = true;
    }
    return tableColours;
}

constexpr int maxLines = 16;
// Fixed-point x (1/64 pixel) of each two-character pair of each loaded line. Up to 12 pairs are
// used on the high-score layout and 8 on other pages.
int32_t pairX[maxLines][12];
// One spare slot beyond maxLines.
Line current[maxLines + 1];
int currentCount = 0;
int currentId = pgNone;
bool highScoreLayout = false;

}  // namespace

// Lists the address and size of every block of this file's changeable state, including the bonus
// page's filled-in digits, so the whole page state can be handled as raw memory.
void pageStateParts(std::vector<StatePart>& parts) {
    parts.push_back({pairX, sizeof pairX});
    parts.push_back({current, sizeof current});
    parts.push_back({&currentCount, sizeof currentCount});
    parts.push_back({&currentId, sizeof currentId});
    parts.push_back({&highScoreLayout, sizeof highScoreLayout});
    parts.push_back({bonusPage, sizeof bonusPage});
}

bool pageStateValid() {
    // Rejects raw state whose counters fall outside the ranges the other functions index with. It
    // also rejects any line text without a terminator inside its 25 bytes.
    if (currentCount < 0 || currentCount > maxLines || currentId < pgNone || currentId > pgHighScores) return false;
    for (const Line& l : current)
        if (!memchr(l.text, 0, sizeof l.text)) return false;
    for (const Line& l : bonusPage)
        if (!memchr(l.text, 0, sizeof l.text)) return false;
    return true;
}

namespace {

void loadLines(const Line* lines) {
    currentCount = 0;
    // Copies lines up to the x == 0 sentinel, and never more than maxLines of them.
    for (int i = 0; i < maxLines && lines[i].x != 0; i++) current[currentCount++] = lines[i];
}

void loadHighScoreLines() {
    currentCount = 0;
    // Copies at most 24 characters per record and always terminates them. A missing end record
    // stops the copy after 15 records.
    for (int i = 0; i < 15 && currentCount < maxLines; i++) {
        const char* l = highScorePage + i * 30;
        int16_t x, y;
        memcpy(&x, l, 2);
        memcpy(&y, l + 2, 2);
        if (x == 0) break;
        Line& d = current[currentCount++];
        d.x = x;
        d.y = y;
        memcpy(d.text, l + 4, 24);
        d.text[24] = 0;
    }
}

// Puts the name of underworld `depth` (1..3) into the page's planet line; any other value keeps
// the planet's plain name.
void nameDepth(int line, int depth) {
    // Depth 0 (the surface) and line indices past the loaded lines leave the text as loaded. Each
    // depth name is exactly 16 characters.
    if (depth < 1 || depth > 3 || line >= currentCount) return;
    memcpy(current[line].text, depthNames[depth], 16);
    current[line].text[16] = 0;
}

// Becomes world.pageEnd: the extra frames a page stays up after its duration, while its lines
// slide away.
int extraTime(int id) {
    switch (id) {
    case pgOneLevel: return 135;
    case pgThreeLevels: return 170;
    case pgHighScores: return 205;
    default: return 125;
    }
}

// Writes only the last two decimal digits. For example, 7 gives "07" and 123 gives "23".
void twoDigits(char* at, int v) {
    at[0] = (char)('0' + v / 10 % 10);
    at[1] = (char)('0' + v % 10);
}

}  // namespace

void fillBonusDigits() {
    // The percentage line gets its digits at offset 4, replacing its "00". The score line gets
    // them at offset 6, over the first two of "00000", so 12 counted stars read as "12000",
    // matching the 1000 points each.
    twoDigits(bonusPage[2].text + 4, players[0].bonusStars);
    twoDigits(bonusPage[3].text + 6, world.bonusCounted[0]);
    twoDigits(bonusPage[5].text + 4, players[1].bonusStars);
    twoDigits(bonusPage[6].text + 6, world.bonusCounted[1]);
    // Once the bonus page is shown, its loaded copy in current is refreshed as well, because
    // drawing reads only current. Line i there is line i of bonusPage, since loadLines copies in
    // order.
    if (currentId == pgBonus)
        for (int i = 0; i < currentCount && i < 7; i++)
            memcpy(current[i].text, bonusPage[i].text, sizeof current[i].text);
}

// The `lines` argument can cut the loaded page short. A one-player bonus page passes 4, which
// keeps the title, 1UP and its two count lines. Every pair of every line starts stacked at the
// line's own x.
void startPage(int id, int lines, int duration) {
    world.page = id;
    world.pageTimer = 0;
    world.pageDuration = duration;
    world.pageEnd = extraTime(id);
    highScoreLayout = id == pgHighScores;
    currentId = id;
    switch (id) {
    case pgBonus:
        fillBonusDigits();
        loadLines(bonusPage);
        break;
    case pgEntering:
        loadLines(enteringPage);
        nameDepth(enteringNameLine, world.nextWorld);
        break;
    case pgOneLevel:
        loadLines(oneLevelPage);
        nameDepth(oneLevelNameLine, world.world);
        break;
    case pgThreeLevels: loadLines(threeLevelsPage); break;
    case pgScores1: loadLines(scores1Page); break;
    case pgScores2: loadLines(scores2Page); break;
    case pgCredits1: loadLines(credits1Page); break;
    case pgCredits2: loadLines(credits2Page); break;
    case pgCredits3: loadLines(credits3Page); break;
    case pgHighScores:
    case pgGameOver: loadHighScoreLines(); break;
    default: currentCount = 0; break;
    }
    // The trimmed count is also published in world.pageLines.
    if (lines < currentCount) currentCount = lines;
    world.pageLines = currentCount;
    for (int n = 0; n < currentCount; n++)
        for (int k = 0; k < 12; k++) pairX[n][k] = current[n].x * 64;
}

const char* pageLineText(int n) {
    return n >= 0 && n < currentCount ? current[n].text : "";
}

bool pageActive() {
    return world.page != pgNone;
}

void dimUnderScoreTable(uint16_t* frame) {
    if (!frame || !world.gameOverPage) return;
    for (int i = 0; i < frameMaxWidth * frameHeight; i++) {
        const uint16_t p = frame[i];
        const int r = (p >> 11) / dimDivisor, g = ((p >> 5) & 63) / dimDivisor, b = (p & 31) / dimDivisor;
        frame[i] = (uint16_t)(r << 11 | g << 5 | b);
    }
}

double relativeLuminance565(uint16_t pixel) {
    return luminance565(pixel);
}

// True once pageTimer reaches pageDuration + pageEnd. For a 200-frame entering page with the
// default 125, that is at frame 325.
bool pageOver() {
    return world.pageTimer - world.pageEnd >= world.pageDuration;
}

void drawPageText() {
    if (!pageActive()) return;
    // Line n unfolds during frames 2+12n to 57+12n. That is 56 frames, so at speed 121 a pair
    // moves 56*121/64 ≈ 105 px and at 258 about 225 px, leaving neighbouring pairs about 17 px
    // apart. From pageDuration+12n the line moves on at the reversed speeds. Lines start 12 frames
    // apart, from the top down.
    int t = world.pageTimer;
    int pairs = highScoreLayout ? 12 : 8;
    int back = highScoreLayout ? 19 : 11;
    // The colour index advances every 4 ticks. Each pair takes 4 consecutive entries and moves the
    // index 4 on. After a line it steps back 11 (8 pairs: net +21) or 19 (12 pairs: net +29), so
    // the colours shift from line to line.
    int colour = (world.tick / 4) & 63;
    // Lightened colours are used only when the high-score table follows a game. The attract demo's
    // score pages use the plain cycle.
    const uint16_t* liftedCycle = highScoreLayout && world.gameOverPage ? scoreTableColours() : nullptr;
    for (int n = 0; n < currentCount; n++) {
        const Line& l = current[n];
        if (t >= 2 + 12 * n && t <= 57 + 12 * n)
            for (int k = 0; k < pairs; k++) pairX[n][k] += highScoreLayout ? unfoldSpeedsHigh[k] : unfoldSpeeds[k];
        int d = world.pageDuration;
        if (t >= d + 12 * n && t <= d + 57 + 12 * n)
            for (int k = 0; k < pairs; k++) pairX[n][k] += highScoreLayout ? leaveSpeedsHigh[k] : leaveSpeeds[k];
        for (int k = 0; k < pairs; k++) {
            uint16_t cols[4];
            for (int i = 0; i < 4; i++)
                cols[i] = liftedCycle ? liftedCycle[(colour + i) & 63] : wordTo565(colourCycle[(colour + i) & 63]);
            colour = (colour + 4) & 63;
            for (int h = 0; h < 2; h++) {
                int ch = (unsigned char)l.text[2 * k + h];
                int x = pairX[n][k] / 64 + 113 + 8 * h, y = l.y + 240;
                if (ch == '%') {
                    const Sheet& pc = gfx.sheets[shPercent];
                    blitKeyed(pc.image(0), 16, 10, x, y, 0xFFFB, cols[0]);
                } else {
                    drawCharacter(ch, x, y, wordTo565(0x600), cols);
                }
            }
        }
        colour = (colour - back) & 63;
    }
    // The timer advances only here, after drawing, so any code that moves it ahead sees it take
    // effect on the next draw.
    world.pageTimer++;
    if (pageOver()) {
        bool gameOver = world.page == pgHighScores && world.gameOverPage;
        // In play mode the page simply closes. In page mode it stays set, and stepPageMode decides
        // what follows.
        if (world.gameMode == modePlay) world.page = pgNone;
        if (gameOver) {
            playMusic(musTitle);
            world.gameMode = modeLeave;
        }
    }
}

// ---- mode 2: transition and bonus pages ----

void startWorldChange() {
    world.worldChange = false;
    world.gameMode = modePage;
    world.tick = 0;
    world.bonusEndTick = 0;
    world.bonusCounted[0] = world.bonusCounted[1] = 0;
    world.novaOwner = -1;
    for (int p = 0; p < 2; p++) players[p].novaActive = 0;
    if (world.world == 0) {
        world.pageKind = pgEntering;
        startPage(pgEntering, 7, 200);
        playSound(sndEnterUnderworld);
    } else {
        // Marks the underworld being left as done before testing. 14 means depths 1, 2 and 3 are
        // all done. For example, worldsDone 6 while leaving depth 3 gives 6|8 = 14 and the
        // three-levels page.
        uint8_t done = (uint8_t)(world.worldsDone | (1 << world.world));
        if (done == 14) {
            world.pageKind = pgThreeLevels;
            startPage(pgThreeLevels, 11, 400);
        } else {
            world.pageKind = pgOneLevel;
            startPage(pgOneLevel, 8, 240);
        }
        playSound(sndLeaveUnderworld);
    }
}

static void darkenRing() {
    if (!gfx.ring) return;
    for (int i = 0; i < ringRows * ringWidth; i++) {
        // Clears the lowest green bit, then lowers red and blue by one step and green by two,
        // stopping each at zero. Repeated calls fade the ring in even steps and reach black after
        // at most 31 calls.
        uint16_t p = (uint16_t)(gfx.ring[i] & ~0x0020);
        int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        if (r > 0) r--;
        if (g >= 2) g -= 2;
        if (b > 0) b--;
        gfx.ring[i] = (uint16_t)(r << 11 | g << 5 | b);
    }
}

static void startBonusPage() {
    // Absent players and players whose ship is out of the game count no stars.
    for (int p = 0; p < 2; p++)
        if (!players[p].present || players[p].state >= shipGameOver) players[p].bonusStars = 0;
    int most = players[0].bonusStars > players[1].bonusStars ? players[0].bonusStars : players[1].bonusStars;
    // Counting starts at frame 140 and takes one star every other tick. So the duration 2*most+140
    // lets the player with more stars finish. For example, 30 stars give 200 frames.
    startPage(pgBonus, world.twoPlayers ? 7 : 4, 2 * most + 140);
}

static void countStars(bool all) {
    for (int p = 0; p < 2; p++) {
        // Each star moves from bonusStars to bonusCounted and adds the score string "00001000".
        // With all false, only one star per player moves per call.
        while (players[p].bonusStars > 0) {
            players[p].bonusStars--;
            world.bonusCounted[p]++;
            addScore(p, "00001000");
            playSound(sndCountTick);
            if (!all) break;
        }
    }
    fillBonusDigits();
}

void stepPageMode() {
    // The ring fades during the first 8 ticks of page mode and again once the bonus page has
    // ended.
    if (world.tick < 8 || world.bonusEndTick) darkenRing();
    setDrawTargets(gfx.frameA, nullptr);
    copyRing(gfx.frameA);
    // Counts one star per player on even ticks from frame 140 of the bonus page.
    if (world.page == pgBonus && world.pageTimer >= 140 && (world.tick & 1) == 0) countStars(false);
    drawHud();
    // A skip request jumps the timer to the page's end. On the bonus page it first counts all
    // remaining stars, so skipping loses no points. The drawPageText call that follows then ends
    // the page.
    if (world.leaveRequest && world.page != pgNone) {
        world.leaveRequest = false;
        playSound(sndPageSkip);
        if (world.page == pgBonus) countStars(true);
        world.pageTimer = world.pageDuration + world.pageEnd;
    }
    if (world.page != pgNone) drawPageText();
    if (world.page != pgNone && pageOver()) {
        // Each transition page is followed by the bonus page. When the bonus page ends, the tick
        // it ended on is recorded.
        if (world.page == pgBonus) {
            world.page = pgNone;
            world.bonusEndTick = world.tick;
        } else {
            startBonusPage();
        }
    }
    world.lastFrame = 0;
    // Leaves page mode 24 ticks after the bonus page ends, clearing any stars left over before the
    // world switches.
    if (world.bonusEndTick && world.tick - world.bonusEndTick >= 24) {
        for (int p = 0; p < 2; p++) players[p].bonusStars = 0;
        switchWorld();
    }
}

}  // namespace kv
