#include "game/screens/Achievements.h"

#include "game/core/Core.h"
#include "game/screens/AchievementKeeper.h"

namespace {
const AchievementInfo kList[AchievementHandler::Count] = {
    {0, 1, "ACH_2PCT", "DESTROYED 2%\nOF KRELLIX EMPIRE", "korvane_empire_02"},
    {1, 2, "ACH_5PCT", "DESTROYED 5%\nOF KRELLIX EMPIRE", "korvane_empire_05"},
    {2, 3, "ACH_10PCT", "DESTROYED 10%\nOF KRELLIX EMPIRE", "korvane_empire_10"},
    {3, 4, "ACH_20PCT", "DESTROYED 20%\nOF KRELLIX EMPIRE", "korvane_empire_20"},
    {4, 5, "ACH_30PCT", "DESTROYED 30%\nOF KRELLIX EMPIRE", "korvane_empire_30"},
    {5, 6, "ACH_40PCT", "DESTROYED 40%\nOF KRELLIX EMPIRE", "korvane_empire_40"},
    {6, 7, "ACH_50PCT", "DESTROYED 50%\nOF KRELLIX EMPIRE", "korvane_empire_50"},
    {7, 8, "ACH_60PCT", "DESTROYED 60%\nOF KRELLIX EMPIRE", "korvane_empire_60"},
    {8, 9, "ACH_70PCT", "DESTROYED 70%\nOF KRELLIX EMPIRE", "korvane_empire_70"},
    {9, 10, "ACH_80PCT", "DESTROYED 80%\nOF KRELLIX EMPIRE", "korvane_empire_80"},
    {10, 11, "ACH_100PCT", "DESTROYED 100%\nOF KRELLIX EMPIRE", "korvane_empire_100"},
    {11, 12, "ACH_ALLTANKS", "DESTROYED\nALL TANKS\nFROM HANGARS", "korvane_all_tanks"},
    {12, 13, "ACH_ALLTRAINS", "DESTROYED\nALL TRAINS\nON TRACKS", "korvane_all_trains"},
    {13, 14, "ACH_NOEXPLOSION", "STEALTH: FLOWN\nACROSS SURFACE -\nZERO EXPLOSIONS", "korvane_stealth"},
    {14, 15, "ACH_1BONUS", "COLLECTED 1\nBONUS STAR -\n1000 POINTS EACH", "korvane_stars_1"},
    {15, 16, "ACH_5BONUS", "COLLECTED 5\nBONUS STARS", "korvane_stars_5"},
    {16, 17, "ACH_10BONUS", "COLLECTED 10\nBONUS STARS", "korvane_stars_10"},
    {17, 18, "ACH_25BONUS", "COLLECTED 25\nBONUS STARS", "korvane_stars_25"},
    {18, 19, "ACH_50BONUS", "COLLECTED 50\nBONUS STARS", "korvane_stars_50"},
    {19, 20, "ACH_100BONUS", "COLLECTED 100\nBONUS STARS", "korvane_stars_100"},
    {20, 21, "ACH_250BONUS", "COLLECTED 250\nBONUS STARS", "korvane_stars_250"},
    {21, 22, "ACH_NONOVA", "KRELLIX DESTROYED\nWITHOUT USING\nNOVA MISSILE", "korvane_no_nova"},
    {22, 23, "ACH_ALLBONUS0", "COLLECTED ALL\nBONUS STARS\nON SURFACE", "korvane_all_stars_surface"},
    {23, 24, "ACH_ALLBONUS1", "COLLECTED ALL\nBONUS STARS\nIN UNDERWORLD 1", "korvane_all_stars_under1"},
    {24, 25, "ACH_ALLBONUS2", "COLLECTED ALL\nBONUS STARS\nIN UNDERWORLD 2", "korvane_all_stars_under2"},
    {25, 26, "ACH_ALLBONUS3", "COLLECTED ALL\nBONUS STARS\nIN UNDERWORLD 3", "korvane_all_stars_under3"},
    {26, 27, "ACH_ALLSCARPIOS", "DESTROYED ALL\nMEGA INSECTS\nIN UNDERWORLD 1", "korvane_all_insects"},
    {27, 28, "ACH_ALLBEANS", "DESTROYED ALL\nBEAN STALKS\nIN UNDERWORLD 2", "korvane_all_beanstalks"},
    {28, 29, "ACH_ALLHIDERS", "DESTROYED ALL\nATTACK WORMS\nIN UNDERWORLD 3", "korvane_all_worms"},
    {29, 30, "ACH_DONECADET", "RESCUED FELLOW\nCOMMANDERS ON\nCADET", "korvane_done_cadet"},
    {30, 31, "ACH_DONELIEUT", "RESCUED FELLOW\nCOMMANDERS ON\nLIEUTENANT", "korvane_done_lieutenant"},
    {31, 32, "ACH_DONESQUAD", "RESCUED FELLOW\nCOMMANDERS ON\nSQUADRON LEADER", "korvane_done_squadron"},
    {32, 33, "ACH_DONEAIRCO", "RESCUED FELLOW\nCOMMANDERS ON\nAIR COMMODORE", "korvane_done_commodore"},
    {33, 34, "ACH_SUB1SMALLNO", "UNDERWORLD 1 OK\nSMALLEST WEAPON\nNO NOVA MISSILES", "korvane_under1_bare"},
    {34, 35, "ACH_SUB2SMALLNO", "UNDERWORLD 2 OK\nSMALLEST WEAPON\nNO NOVA MISSILES", "korvane_under2_bare"},
    {35, 36, "ACH_SUB3SMALLNO", "UNDERWORLD 3 OK\nSMALLEST WEAPON\nNO NOVA MISSILES", "korvane_under3_bare"},
};

const char* const kHeading = "*****                  *****\n*** ACHIEVEMENT ***\n **               **";

// Empire share thresholds of achievements 0..9, and star counts of 14..20.
const int kPercentSteps[10] = {2, 5, 10, 20, 30, 40, 50, 60, 70, 80};
const int kStarSteps[7] = {1, 5, 10, 25, 50, 100, 250};

// The scroll lines at which a world adds to the empire percentage, with the amount. The
// surface's first line counts only once the game's opening countdown is over.
struct Milestone {
    int world;
    int line;
    int percent;
};
const Milestone kMilestones[] = {
    {0, 1100, 2},  {0, 2100, 3},  {0, 3700, 5},  {0, 7400, 10}, {1, 3700, 10},
    {1, 8152, 10}, {2, 3800, 10}, {2, 8152, 10}, {3, 3700, 10},
};

// The share can never pass the whole empire.
const int kWholeEmpire = 100;

bool Finale() {
    return kv::world.finaleCounter >= 100;
}

void StepPopupHook() {
    AchievementHandler::Get().StepPopup();
}
}  // namespace

AchievementHandler& AchievementHandler::Get() {
    static AchievementHandler handler;
    return handler;
}

const AchievementInfo* AchievementHandler::Info(int index) {
    if (index < 0 || index >= Count) return nullptr;
    return &kList[index];
}

const char* AchievementHandler::HeadingText() {
    return kHeading;
}

AchievementHandler::AchievementHandler()
    : m_index(0),
      m_counter(0),
      m_y(223),
      m_underworld3Done(false),
      m_keeper(nullptr),
      m_countedWorld(-1),
      m_countedLine(-1),
      m_underworld3Weapon(false),
      m_underworld3Nova(false) {
    for (int& x : m_x) x = 0;
}

void AchievementHandler::Attach(AchievementKeeper* keeper) {
    m_keeper = keeper;
    if (keeper) {
        for (const AchievementInfo& a : kList) keeper->AddAchievement(a.index, "", a.text, a.storeId);
        keeper->SetAchievementHandler(this);
    }
    m_counter = 0;
}

void AchievementHandler::Init() {
    m_counter = 0;
    kv::hooks.stepAchievementPopup = StepPopupHook;
    ResetGame();
}

void AchievementHandler::ResetGame() {
    kv::achievements = kv::AchievementCounters{};
    kv::achievements.surfaceExplosion = true;
    m_underworld3Done = false;
    m_underworld3Weapon = m_underworld3Nova = false;
    m_countedWorld = m_countedLine = -1;
}

void AchievementHandler::Evaluate() {
    kv::AchievementCounters& a = kv::achievements;
    const int world = kv::world.world;
    const int line = kv::world.scrollLine;

    // A milestone counts when the scroll is seen on its line. The scroll passes a line in two
    // core steps and the evaluation runs every second step, so a moving scroll is seen there
    // once; a scroll held on the line (a pause, a boss, the game-over page) is not counted again.
    if (world != m_countedWorld || line != m_countedLine) {
        for (const Milestone& m : kMilestones) {
            if (m.world != world || m.line != line) continue;
            if (world == 0 && line == 1100 && kv::world.openingCountdown != 0) continue;
            a.pendingPercent += m.percent;
            m_countedWorld = world;
            m_countedLine = line;
        }
    }

    if (a.underworld3Completed) {
        a.underworld3Completed = false;
        m_underworld3Done = true;
        a.pendingPercent += 10;
        // Leaving the last underworld puts the share at 80 % at most: the rest is the final
        // boss's.
        if (a.empirePercent >= 70 && a.empirePercent <= 99) {
            a.pendingPercent = 0;
            a.empirePercent = 80;
        }
    }
    a.empirePercent += a.pendingPercent;
    if (a.empirePercent > kWholeEmpire) a.empirePercent = kWholeEmpire;
    a.pendingPercent = 0;

    if (kv::players[0].weaponLevel != 0) a.weaponRaisedInWorld = true;
    if (world == 3) {
        m_underworld3Weapon = a.weaponRaisedInWorld;
        m_underworld3Nova = a.novaInWorld;
    }
}

bool AchievementHandler::IsReached(int index) {
    const kv::AchievementCounters& a = kv::achievements;
    const int world = kv::world.world;
    const int line = kv::world.scrollLine;
    const bool bare = !a.weaponRaisedInWorld && !a.novaInWorld;
    if (index >= 0 && index <= 9) return a.empirePercent >= kPercentSteps[index];
    if (index >= 14 && index <= 20) return a.starsInGame >= kStarSteps[index - 14];
    if (index >= 29 && index <= 32) return Finale() && kv::world.difficulty == index - 29;
    switch (index) {
    case 10:
        if (!Finale()) return false;
        kv::achievements.empirePercent = kWholeEmpire;
        return true;
    case 11: return world == 0 && a.tanksThisLap == 13;
    case 12: return world == 0 && a.trainsThisLap == 31;
    case 13: return world == 0 && line == 8050 && !a.surfaceExplosion;
    case 21: return Finale() && !a.novaInGame;
    case 22: return world == 0 && a.starsThisLap >= 50;
    case 23: return world == 1 && a.starsInWorld >= 74;
    case 24: return world == 2 && a.starsInWorld >= 33;
    case 25: return world == 3 && a.starsInWorld >= 37;
    case 26: return world == 1 && a.megaInsects >= 20;
    case 27: return world == 2 && a.beanStalks >= 33;
    case 28: return world == 3 && a.attackWorms >= 69;
    case 33: return world == 1 && line >= 8152 && bare;
    case 34: return world == 2 && line >= 8152 && bare;
    // Judged on underworld 3's own record: by the time the completion is seen the core has
    // already cleared the world's flags for the surface.
    case 35: return m_underworld3Done && !m_underworld3Weapon && !m_underworld3Nova;
    default: return false;
    }
}

bool AchievementHandler::Announce(int index) {
    if (m_counter != 0) return false;
    m_index = index;
    m_counter = 1;
    m_y = 223;
    SetPopupText(HeadingIndex);
    return true;
}

void AchievementHandler::PlayJingle() const {
    // Through the core's sound hook, like every other sound of the game picture: the audio
    // bridge plays it on the effects with the player's volume.
    if (kv::hooks.playSound) kv::hooks.playSound(JingleSound, 0, false);
}

void AchievementHandler::StepPopup() {
    if (m_counter == 0 || kv::world.demoPlaying || kv::world.twoPlayers) return;
    const unsigned c = ++m_counter;
    if (c < TextStart) {
        // The heading slides down from 223 to 290, waits, and slides back up to 222.
        if (c == 5) PlayJingle();
        DrawPopup();
        if (c <= 70 && c != 67 && c != 69) m_y++;
        if (c > 144) m_y -= (c == 145 || c == 146) ? 1 : 2;
        return;
    }
    // Then the achievement's own text: down from 223 to 292, and back up to 224.
    if (c == TextStart) {
        m_y = 223;
        PlayJingle();
        SetPopupText(m_index);
    }
    DrawPopup();
    if (c <= 250 && c != 247 && c != 249) m_y++;
    if (c > 424) m_y -= (c == 425 || c == 426) ? 1 : 2;
    if (c >= PopupEnd) m_counter = 0;
}
