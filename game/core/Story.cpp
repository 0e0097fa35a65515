// The typed story pages: the mission briefing and the ending, and what follows the
// ending (the harder loop).
#include "game/core/CoreLocal.h"

#include <cstring>

namespace kv {

namespace {

// One typed line. `y` places the line only on pages without a picture. `indent` counts 7-pixel
// columns. A null `text` ends the page's lines.
struct StoryLine {
    uint8_t y, indent;
    const char* text;
};
// A page holds up to 14 lines, ended early by a null text. A page whose first text is null has
// zero lines and marks the end of its list for stepStory and storyPageIsLast.
struct StoryPage {
    int picture;  // 0..5 STORY, 10..13 END, -1 none
    StoryLine lines[14];
};

// Six pages with pictures 0..5, then a page with no lines that ends the list.
const StoryPage briefing[] = {
    {0,
     {{32, 2, "STARDATE 2417.3 - FLEET LOG"},
      {48, 2, "FOR NINE YEARS THE KRELLIX EMPIRE"},
      {64, 2, "HAS SPREAD ACROSS THE OUTER"},
      {80, 2, "SYSTEMS,  TURNING PLANETS INTO"},
      {96, 2, "FORTRESSES. EARTH DEFENSE FLEET"},
      {112, 2, "HOLDS THE LINE AT A TERRIBLE PRICE,"},
      {128, 2, "AND THE WAR DRAGS ON."},
      {0, 0, nullptr}}},
    {1,
     {{32, 2, "TWO FLEET COMMANDERS ARE ON THEIR"},
      {48, 2, "WAY HOME FROM A LONG SCOUTING RUN,"},
      {64, 2, "THEIR HOLD FULL OF CHARTS OF THE"},
      {80, 2, "ENEMY'S SUPPLY ROUTES. ONE LAST"},
      {96, 2, "JUMP AND THEY WILL REACH THE SAFETY"},
      {112, 2, "OF THE HOME FLEET."},
      {0, 0, nullptr}}},
    {2,
     {{32, 2, "OUT OF NOWHERE A HUGE NOVA CRUISER"},
      {48, 2, "DROPS OUT OF HYPERSPACE AND OPENS"},
      {64, 2, "FIRE WITH EVERYTHING IT HAS."},
      {0, 0, nullptr}}},
    {3,
     {{32, 2, "...MAYDAY... MAYDAY... SHIELDS AT"},
      {48, 2, "NINE PERCENT... THEY ARE BOARDING..."},
      {64, 2, "...TAKING US TO KRE...##...RING..."},
      {80, 2, "...ALL CHARTS ARE...#####..."},
      {96, 2, "...#####...##...#######..."},
      {0, 0, nullptr}}},
    {4,
     {{32, 2, "THE SIGNAL IS TRACED TO KRELLIX,"},
      {48, 2, "HEART OF THE EMPIRE. BOTH OF OUR"},
      {64, 2, "COMMANDERS ARE HELD HOSTAGE THERE,"},
      {80, 2, "DEEP IN THE PLANET'S INNER CORE."},
      {0, 0, nullptr}}},
    {5,
     {{32, 2, "YOUR ORDERS: FLY TO KRELLIX AND"},
      {48, 2, "BREAK THROUGH ITS SURFACE GUARD."},
      {64, 2, "DESTROY THE THREE INNER LEVELS,"},
      {80, 2, "FREE OUR TWO COMMANDERS AND FIND"},
      {96, 2, "THE ENEMY COMMANDERS WHO HOLD"},
      {112, 2, "THEM. THIS IS AN ORDER,  PILOT:"},
      {128, 4, "ENGAGE AND TERMINATE COMMANDERS!"},
      {144, 6, "GOOD LUCK! "},
      {0, 0, nullptr}}},
    {-1, {{0, 0, nullptr}}},
};

// Pictures 10..13, then three text-only pages whose lines carry their own y, then the empty page
// that ends the list. Page 3 (picture 13) gets the longer 300-step hold in stepStory.
const StoryPage ending[] = {
    {10,
     {{32, 15, "WELL DONE!"},
      {48, 12, "MISSION COMPLETED"},
      {64, 10, "ALL HONOUR AND GLORY"},
      {80, 20, "TO"},
      {96, 10, "EARTH DEFENSE FLEET"},
      {0, 0, nullptr}}},
    {11,
     {{32, 2, "THE KRELLIX EMPIRE IS DESTROYED."},
      {48, 2, "ITS FORTRESSES FALL SILENT ONE BY"},
      {64, 2, "ONE. BOTH COMMANDERS ARE SAFE ON"},
      {80, 2, "BOARD,  TIRED BUT SMILING,  THE"},
      {96, 2, "ENEMY CHARTS STILL IN THEIR HANDS."},
      {0, 0, nullptr}}},
    {12,
     {{32, 2, "AS YOU TAKE OFF,  THE CRUSHED EMPIRE"},
      {48, 2, "BURNS BELOW YOU - A RED GLOW FADING"},
      {64, 2, "INTO THE DARKNESS OF SPACE."},
      {0, 0, nullptr}}},
    {13,
     {{32, 2, "...ALARM! ALARM! SCANNERS REPORT AN"},
      {48, 2, "UNKNOWN OBJECT ON COLLISION COURSE."},
      {64, 2, "IT IS COMING STRAIGHT AT US,  AND IT"},
      {80, 2, "IS BIGGER THAN ANYTHING WE KNOW."},
      {96, 0, " "},
      {112, 0, " "},
      {0, 0, nullptr}}},
    {-1,
     {{32, 2, "PILOT'S LOG,  LATER THAT DAY:"},
      {47, 2, "THE OBJECT IS A SECOND NOVA CRUISER,"},
      {62, 2, "FASTER AND BETTER ARMED THAN THE"},
      {77, 2, "FIRST. THE EMPIRE WAS NOT ALONE -"},
      {92, 2, "ITS ALLIES HEARD OF ITS FALL AND"},
      {107, 2, "HAVE COME FOR REVENGE."},
      {122, 2, "THE COMMANDERS ARE SAFE,  BUT THE"},
      {137, 2, "FLEET NEEDS ITS BEST PILOT ONE"},
      {152, 2, "MORE TIME. THE ENEMY WILL BE"},
      {167, 2, "QUICKER NOW,  ITS GUNS DEADLIER."},
      {182, 2, "STAY SHARP."},
      {197, 0, " "},
      {212, 2, "  ENGAGE AGAIN,  PILOT!"},
      {0, 0, nullptr}}},
    {-1,
     {{32, 2, "TECHNICAL NOTES"},
      {47, 2, "- TWO PLAYERS AT ONCE,  EACH WITH UP"},
      {62, 2, "  TO 12 MISSILES ON SCREEN"},
      {77, 2, "- 24 DIFFERENT WEAPONS AND SPECIAL"},
      {92, 2, "  MEGA MISSILES"},
      {107, 2, "- UP TO 16 ENEMY BULLETS AT ONCE"},
      {122, 2, "- UP TO 12 AIR AND 18 GROUND ENEMIES"},
      {137, 2, "- THE FULL 256-PIXEL-TALL PICTURE"},
      {152, 2, "- SMOOTH SCROLLING OVER FOUR WORLDS"},
      {167, 2, "- TWO SCREEN BUFFERS,  HALF STEPS"},
      {182, 2, "- A FIXED TABLE OF RANDOM NUMBERS"},
      {197, 2, "  SO EVERY GAME CAN BE REPLAYED"},
      {212, 0, " "},
      {0, 0, nullptr}}},
    {-1, {{32, 0, " "}, {48, 0, " "}, {64, 0, " "}, {0, 0, nullptr}}},
    {-1, {{0, 0, nullptr}}},
};

// A storyList of 1 selects the ending; any other value selects the briefing.
const StoryPage* list() {
    return world.storyList == 1 ? ending : briefing;
}

// Counts lines up to the first null text, at most 14, so a full page needs no terminator.
int lineCount(const StoryPage& p) {
    int n = 0;
    while (n < 14 && p.lines[n].text) n++;
    return n;
}

// Plane y of a story line: pages with a picture set their text below it.
int lineY(const StoryPage& p, int n) {
    if (p.picture >= 0) return 256 + 2 + 160 + 6 + 11 * n;
    return 284 + p.lines[n].y;
}

// Each picture is 240 x 160 pixels of 16 bits in its sheet, so picture 12 starts at ending + 2 *
// 38,400. Out-of-range numbers such as -1, or an unloaded sheet, draw nothing. The y of 258
// matches the +2 in lineY.
void drawPicture(const StoryPage& p) {
    const uint16_t* pic = nullptr;
    if (p.picture >= 0 && p.picture < 6 && gfx.story) pic = gfx.story + (size_t)p.picture * 240 * 160;
    if (p.picture >= 10 && p.picture < 14 && gfx.ending) pic = gfx.ending + (size_t)(p.picture - 10) * 240 * 160;
    if (pic) blit(pic, 240, 160, frameWidth == 256 ? 264 : 280, 258);
}

// Rebuilds the surface start much as resetWorldForGame does. Aggression is raised by 128 from its
// current value rather than reset, so each pass through the ending starts a harder loop.
void restartHarderLoop() {
    world.aggression = (int16_t)(world.aggression + 128);
    world.world = 0;
    world.worldsDone = 0;
    world.scrollLine = 0;
    world.mapRow = 511;
    world.tileLine = 16;
    world.rndCursor = 0;
    world.finale = false;
    world.finaleCounter = 0;
    world.bossHold = 0;
    world.page = pgNone;
    world.tick = -1;  // step() brings it to 0
    world.halfStep = false;
    world.laps = 0;
    world.novaOwner = -1;
    resetRates();
    clearObjectTables();
    setWaveTable(wtSurface);
    if (gfx.loaded) loadSurfaceSet(nullptr);
    // Each ring entry is 16 bits, hence the factor 2.
    if (gfx.ring) memset(gfx.ring, 0, (size_t)ringWidth * ringRows * 2);
    reenterPlayers();
    for (int p = 0; p < 2; p++) players[p].freeEntry = true;
    playMusic(musGame);
    // The same 126-step opening curtain that startGame uses.
    world.openingCountdown = 126;
    world.gameMode = modePlay;
}

// Clears the typing state for the page. tick -1 lets step()'s increment bring it to 0, so the next
// stepStory clears the frame.
void nextPage() {
    world.storyPage++;
    world.storyLine = 0;
    world.storyChar = 0;
    world.storyX = 0;
    world.storyWait = 0;
    world.storyPictureDrawn = false;
    world.tick = -1;
}

}  // namespace

// storyPage -1 plus nextPage gives page 0. tick is then set to 0 directly because finaleStep calls
// this after step() has already incremented tick for the step.
void startEnding() {
    world.gameMode = modeStory;
    world.storyList = 1;
    world.storyPage = -1;
    nextPage();
    world.tick = 0;
    world.finale = false;
    playMusic(musEnding);
}

// As startEnding, but with the briefing list and no music change. The first stepStory after this
// sees tick 0 and clears the frame.
void startBriefing() {
    world.gameMode = modeStory;
    world.storyList = 0;
    world.storyPage = -1;
    nextPage();
    world.tick = 0;
}

// One step of a story page. At tick 0 the frame is cleared, at tick 6 the picture is drawn, and
// from tick 11 characters are typed on every fourth tick: one per typing tick, three in polygon
// mode. Each line is followed by a 10-step pause. After the last line the page holds for 100 steps
// (300 on ending page 3), then moves on.
void stepStory() {
    setDrawTargets(gfx.frameA, nullptr);
    world.lastFrame = 0;
    const StoryPage* pages = list();
    // A negative page number reads as page 0.
    const StoryPage& page = pages[world.storyPage < 0 ? 0 : world.storyPage];
    int lines = lineCount(page);
    if (lines == 0) {
        // The end of the list.
        if (++world.storyWait >= (world.storyList == 1 ? 1 : 200)) {
            if (world.storyList == 1)
                restartHarderLoop();
            else
                world.gameMode = modeLeave;
        }
        return;
    }
    // A leave request skips only the current page; each further request skips one more. On the
    // empty end page it is not consumed.
    if (world.leaveRequest) {
        world.leaveRequest = false;
        playSound(sndPageSkip);
        nextPage();
        return;
    }
    if (world.tick == 0) fillFrame(gfx.frameA, 0);
    if (world.tick == 6 && !world.storyPictureDrawn) {
        drawPicture(page);
        world.storyPictureDrawn = true;
    }
    if (world.tick < 11) return;
    if (world.storyLine >= lines) {
        // Ending page 3 is the alarm page and holds three times as long.
        int wait = world.storyList == 1 && world.storyPage == 3 ? 300 : 100;
        if (++world.storyWait >= wait) nextPage();
        return;
    }
    // This count-down is the 10-step pause between lines set below.
    if (world.storyWait > 0) {
        world.storyWait--;
        return;
    }
    const StoryLine& l = page.lines[world.storyLine];
    int perStep = polygonMode ? 3 : 1;
    // Typing starts at tick 12, the first multiple of four from 11.
    if ((world.tick & 3) != 0) return;
    uint16_t green = wordTo565(0x0F0);
    uint16_t cols[4] = {green, green, green, green};
    for (int i = 0; i < perStep; i++) {
        char c = l.text[world.storyChar];
        // A line that ends inside the loop returns, so the next line never starts in the same
        // step.
        if (!c) {
            world.storyLine++;
            world.storyChar = 0;
            world.storyX = 0;
            // The pause applies only if another line follows. After the last line storyWait stays
            // 0, so the page hold above counts from zero.
            world.storyWait = world.storyLine < lines ? 10 : 0;
            return;
        }
        // With indent 2, the first character goes at x 270. storyX then advances by each
        // character's own width.
        drawCharacter((unsigned char)c, 256 + 7 * l.indent + world.storyX, lineY(page, world.storyLine),
                      wordTo565(0x222), cols);
        // Spaces advance the text without a sound.
        if (c != ' ') playSound(sndTypedChar);
        world.storyX += characterAdvance(c);
        world.storyChar++;
    }
}

// Returns 0 outside story mode, even if typing state remains.
int storyLinesTyped() {
    return world.gameMode == modeStory ? world.storyLine : 0;
}
int storyList() {
    return world.storyList;
}
int storyPage() {
    return world.storyPage;
}

// Reading p + 1 stays inside the array: a page with lines is never the list's final empty page.
bool storyPageIsLast() {
    const StoryPage* pages = list();
    int p = world.storyPage < 0 ? 0 : world.storyPage;
    return lineCount(pages[p]) > 0 && lineCount(pages[p + 1]) == 0;
}

}  // namespace kv
