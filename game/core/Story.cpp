// The typed story pages: the mission briefing and the ending, and what follows the
// ending (the harder loop).
#include "game/core/CoreLocal.h"

#include <cstring>

namespace kv {

namespace {

struct StoryLine {
    uint8_t y, indent;
    const char* text;
};
struct StoryPage {
    int picture;  // 0..5 STORY, 10..13 END, -1 none
    StoryLine lines[14];
};

const StoryPage briefing[] = {
    {0,
     {{32, 0, "STARDATE 2417.3 - FLEET LOG"},
      {48, 0, "FOR NINE YEARS THE KRELLIX EMPIRE HAS"},
      {64, 0, "SPREAD ACROSS THE OUTER SYSTEMS,"},
      {80, 0, "TURNING WHOLE PLANETS INTO FORTRESSES."},
      {96, 0, "THE EARTH DEFENSE FLEET HOLDS THE LINE"},
      {112, 0, "AT A TERRIBLE PRICE. THE WAR DRAGS ON"},
      {128, 0, "WITH NO END IN SIGHT."},
      {0, 0, nullptr}}},
    {1,
     {{32, 0, "TWO FLEET COMMANDERS ARE ON THEIR WAY"},
      {48, 0, "HOME FROM A LONG SCOUTING MISSION,"},
      {64, 0, "THEIR CARGO HOLD FULL OF MAPS OF THE"},
      {80, 0, "ENEMY'S SUPPLY ROUTES."},
      {96, 0, "ONLY ONE JUMP LEFT BEFORE THEY REACH"},
      {112, 0, "THE SAFETY OF THE HOME FLEET."},
      {0, 0, nullptr}}},
    {2,
     {{32, 0, "OUT OF NOWHERE A HUGE NOVA CRUISER"},
      {48, 0, "DROPS OUT OF HYPERSPACE AND OPENS FIRE"},
      {64, 0, "WITH EVERYTHING IT HAS."},
      {0, 0, nullptr}}},
    {3,
     {{32, 0, "...MAYDAY... MAYDAY... SHIELDS AT"},
      {48, 0, "NINE PERCENT... THEY ARE BOARDING..."},
      {64, 0, "...TAKING US TO KRE...##...RING..."},
      {80, 0, "...ALL MAPS ARE...#####..."},
      {96, 0, "...#####...##...#######..."},
      {0, 0, nullptr}}},
    {4,
     {{32, 0, "THE SIGNAL IS TRACED TO THE PLANET"},
      {48, 0, "KRELLIX, HEART OF THE EMPIRE. BOTH"},
      {64, 0, "COMMANDERS ARE HELD HOSTAGE DEEP IN"},
      {80, 0, "ITS INNER CORE."},
      {0, 0, nullptr}}},
    {5,
     {{32, 0, "YOUR ORDERS: FLY TO KRELLIX, BREAK"},
      {48, 0, "THROUGH THE SURFACE DEFENSES AND"},
      {64, 0, "DESTROY THE THREE INNER LEVELS."},
      {80, 0, "FREE THE COMMANDERS AND BRING DOWN"},
      {96, 0, "WHATEVER GUARDS THE EMPIRE'S HEART."},
      {112, 0, "THIS IS AN ORDER, PILOT:"},
      {128, 2, "ENGAGE AND TERMINATE COMMANDERS!"},
      {144, 6, "GOOD LUCK! "},
      {0, 0, nullptr}}},
    {-1, {{0, 0, nullptr}}},
};

const StoryPage ending[] = {
    {10,
     {{32, 14, "WELL DONE!"},
      {48, 11, "MISSION COMPLETED"},
      {64, 8, "THE FLEET'S HIGHEST HONOUR"},
      {80, 18, "TO"},
      {96, 10, "EARTH DEFENSE FLEET"},
      {0, 0, nullptr}}},
    {11,
     {{32, 0, "THE KRELLIX EMPIRE IS DESTROYED. ITS"},
      {48, 0, "FORTRESSES FALL SILENT ONE BY ONE."},
      {64, 0, "BOTH COMMANDERS ARE SAFE ON BOARD,"},
      {80, 0, "TIRED BUT SMILING, THE ENEMY'S MAPS"},
      {96, 0, "STILL IN THEIR HANDS."},
      {0, 0, nullptr}}},
    {12,
     {{32, 0, "AS YOU TAKE OFF, THE CRUSHED EMPIRE"},
      {48, 0, "BURNS BELOW YOU - A RED GLOW FADING"},
      {64, 0, "INTO THE DARKNESS OF SPACE."},
      {0, 0, nullptr}}},
    {13,
     {{32, 0, "...ALARM! ALARM! SCANNERS REPORT AN"},
      {48, 0, "UNKNOWN OBJECT ON COLLISION COURSE."},
      {64, 0, "IT IS COMING STRAIGHT AT US - AND IT"},
      {80, 0, "IS BIGGER THAN ANYTHING WE HAVE SEEN"},
      {96, 0, " "},
      {112, 0, " "},
      {0, 0, nullptr}}},
    {-1,
     {{32, 0, "DEVELOPERS' NOTES"},
      {47, 0, "KORVANE WAS BUILT AS A FAITHFUL PORT"},
      {62, 0, "OF AN OLD HOME-COMPUTER SHOOTER,"},
      {77, 0, "RUNNING ITS RULES STEP BY STEP."},
      {92, 0, "EVERY PICTURE, MAP AND SOUND YOU SAW"},
      {107, 0, "WAS MADE AGAIN FROM SCRATCH FOR"},
      {122, 0, "THIS VERSION."},
      {137, 0, "WE HOPE YOU HAD AS MUCH FUN PLAYING"},
      {152, 0, "AS WE HAD MAKING IT."},
      {167, 0, "THE ROAD GOES ON: A HARDER LOOP"},
      {182, 0, "IS WAITING FOR YOU."},
      {197, 0, " "},
      {212, 0, "  THE KORVANE WORKSHOP"},
      {0, 0, nullptr}}},
    {-1,
     {{32, 0, "TECHNICAL NOTES"},
      {47, 0, "- TWO PLAYERS AT ONCE, EACH WITH UP"},
      {62, 0, "  TO 12 MISSILES ON SCREEN"},
      {77, 0, "- 24 DIFFERENT WEAPONS AND SPECIAL"},
      {92, 0, "  MEGA MISSILES"},
      {107, 0, "- UP TO 16 ENEMY BULLETS AT ONCE"},
      {122, 0, "- UP TO 12 AIR AND 18 GROUND ENEMIES"},
      {137, 0, "- THE FULL 256-PIXEL-TALL PICTURE"},
      {152, 0, "- SMOOTH SCROLLING OVER FOUR WORLDS"},
      {167, 0, "- TWO SCREEN BUFFERS, HALF STEPS"},
      {182, 0, "- A FIXED TABLE OF RANDOM NUMBERS"},
      {197, 0, "  SO EVERY GAME CAN BE REPLAYED"},
      {212, 0, " "},
      {0, 0, nullptr}}},
    {-1, {{32, 0, " "}, {48, 0, " "}, {64, 0, " "}, {0, 0, nullptr}}},
    {-1, {{0, 0, nullptr}}},
};

const StoryPage* list() {
    return world.storyList == 1 ? ending : briefing;
}

int lineCount(const StoryPage& p) {
    int n = 0;
    while (n < 14 && p.lines[n].text) n++;
    return n;
}

int charWidth(char c) {
    switch (c) {
    case ' ':
    case 'I': return 6;
    case '!':
    case 'A':
    case 'L':
    case 'O':
    case 'S':
    case 'T': return 7;
    case ',': return 2;
    case '.': return 5;
    default: return 8;
    }
}

// Plane y of a story line: pages with a picture set their text below it.
int lineY(const StoryPage& p, int n) {
    if (p.picture >= 0) return 256 + 2 + 160 + 6 + 11 * n;
    return 284 + p.lines[n].y;
}

void drawPicture(const StoryPage& p) {
    const uint16_t* pic = nullptr;
    if (p.picture >= 0 && p.picture < 6 && gfx.story) pic = gfx.story + (size_t)p.picture * 240 * 160;
    if (p.picture >= 10 && p.picture < 14 && gfx.ending) pic = gfx.ending + (size_t)(p.picture - 10) * 240 * 160;
    if (pic) blit(pic, 240, 160, frameWidth == 256 ? 264 : 280, 258);
}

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
    if (gfx.ring) memset(gfx.ring, 0, (size_t)ringWidth * ringRows * 2);
    reenterPlayers();
    for (int p = 0; p < 2; p++) players[p].freeEntry = true;
    playMusic(musGame);
    world.openingCountdown = 126;
    world.gameMode = modePlay;
}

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

void startEnding() {
    world.gameMode = modeStory;
    world.storyList = 1;
    world.storyPage = -1;
    nextPage();
    world.tick = 0;
    world.finale = false;
    playMusic(musEnding);
}

void startBriefing() {
    world.gameMode = modeStory;
    world.storyList = 0;
    world.storyPage = -1;
    nextPage();
    world.tick = 0;
}

void stepStory() {
    setDrawTargets(gfx.frameA, nullptr);
    world.lastFrame = 0;
    const StoryPage* pages = list();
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
        int wait = world.storyList == 1 && world.storyPage == 3 ? 300 : 100;
        if (++world.storyWait >= wait) nextPage();
        return;
    }
    if (world.storyWait > 0) {
        world.storyWait--;
        return;
    }
    const StoryLine& l = page.lines[world.storyLine];
    int perStep = polygonMode ? 3 : 1;
    if ((world.tick & 3) != 0) return;
    uint16_t green = wordTo565(0x0F0);
    uint16_t cols[4] = {green, green, green, green};
    for (int i = 0; i < perStep; i++) {
        char c = l.text[world.storyChar];
        if (!c) {
            world.storyLine++;
            world.storyChar = 0;
            world.storyX = 0;
            world.storyWait = world.storyLine < lines ? 10 : 0;
            return;
        }
        drawCharacter((unsigned char)c, 256 + 7 * l.indent + world.storyX, lineY(page, world.storyLine),
                      wordTo565(0x222), cols);
        if (c != ' ') playSound(sndTypedChar);
        world.storyX += charWidth(c);
        world.storyChar++;
    }
}

int storyLinesTyped() {
    return world.gameMode == modeStory ? world.storyLine : 0;
}
int storyList() {
    return world.storyList;
}
int storyPage() {
    return world.storyPage;
}

bool storyPageIsLast() {
    const StoryPage* pages = list();
    int p = world.storyPage < 0 ? 0 : world.storyPage;
    return lineCount(pages[p]) > 0 && lineCount(pages[p + 1]) == 0;
}

}  // namespace kv
