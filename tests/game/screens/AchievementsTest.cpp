// The achievements: every condition as a table, the empire percentage by world and line, the
// popup's lines, path and jingles, and an autopilot game that earns some of them for real.
#include "game/screens/AchievementKeeper.h"
#include "game/screens/Achievements.h"

#include "game/core/Core.h"
#include "game/core/Draw.h"
#include "game/core/Graphics.h"
#include "engine/resources/PngWrite.h"
#include "game/autopilot/Autopilot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Keeps achievements the way the game's leaderboards do: a locked one that the handler reports
// reached is unlocked and queued; the queue's first is offered to the handler's announcement.
class TestKeeper : public AchievementKeeper {
public:
    // One registered achievement: the index and three strings handed to AddAchievement, plus
    // whether Check has unlocked it. Rows keep the order of the AddAchievement calls, which the
    // attach test expects to match the index order 0 to 35.
    struct Row {
        int index;
        std::string firstId, title, storeId;
        bool unlocked;
    };
    // Each achievement starts locked. The char pointers are copied into strings, so the caller's
    // text need not outlive the call.
    void AddAchievement(int index, const char* firstId, const char* title, const char* storeId) override {
        rows.push_back({index, firstId, title, storeId, false});
    }
    // Only stores the pointer. Check and ShowNext dereference it without a test, so a handler must
    // be bound before either runs; Attach binds it, as the attach test checks.
    void SetAchievementHandler(AchievementHandler* h) override { handler = h; }
    // Asks the handler only about rows still locked, in registration order. A row unlocked once is
    // never asked again, so each index enters `pending` at most once per keeper, even while its
    // condition keeps holding.
    void Check() {
        for (Row& r : rows)
            if (!r.unlocked && handler->IsReached(r.index)) {
                r.unlocked = true;
                pending.push_back(r.index);
            }
    }
    // Offers only the oldest pending index. If Announce refuses because a popup is still running,
    // the index stays at the front and is offered again on a later call. Achievements reached
    // together are therefore shown strictly one after another, in unlock order.
    void ShowNext() {
        if (!pending.empty() && handler->Announce(pending.front())) {
            announced.push_back(pending.front());
            pending.erase(pending.begin());
        }
    }
    // Unlocked indices in registration order, whether or not they have been announced yet.
    std::vector<int> Unlocked() const {
        std::vector<int> u;
        for (const Row& r : rows)
            if (r.unlocked) u.push_back(r.index);
        return u;
    }
    std::vector<Row> rows;
    AchievementHandler* handler = nullptr;
    // `pending` holds indices that are unlocked but not yet shown, oldest first. `announced` holds
    // the indices Announce accepted, in that order. Between them they hold every unlocked index
    // exactly once, which the whole-loop test checks.
    std::vector<int> pending, announced;
};

// Every sound the core's hook receives, with the popup step it came in.
std::vector<int> g_sounds;
// A positioned sound is stored negated, so the popup's unpositioned jingle shows up as a plain
// positive 28 and can be told apart. The middle argument is ignored.
void RecordSound(int number, int, bool positioned) {
    g_sounds.push_back(positioned ? -number : number);
}

// The handler is a singleton that every test shares. SetUp therefore resets the core, clears the
// hooks and recorded sounds, and re-initialises the handler, so no test inherits a running popup
// or old counters.
class Achievements : public ::testing::Test {
protected:
    void SetUp() override {
        kv::resetCore();
        // Hooks are cleared before Init, so Init installs its own hooks onto an empty set; the
        // idle test expects stepAchievementPopup afterwards. Tests that want sounds set playSound
        // after SetUp.
        kv::hooks = kv::CoreHooks{};
        g_sounds.clear();
        handler().Init();
    }
    // Drops a playSound hook pointing at RecordSound, so the next test's core does not call into
    // this test's recorder.
    void TearDown() override { kv::hooks = kv::CoreHooks{}; }
    static AchievementHandler& handler() { return AchievementHandler::Get(); }
    // The scroll on a line of a world, then one evaluation.
    static void EvaluateAt(int world, int line) {
        // World and scroll line are written straight into the core's state, so a run of calls can
        // replay a scroll without stepping the core.
        kv::world.world = world;
        kv::world.scrollLine = line;
        handler().Evaluate();
    }
};

// The attach test expects 36 rows indexed 0 to 35 in order. Every store id must be non-empty and
// differ from each earlier one; the pairwise loop makes 630 comparisons. Every first id must be
// empty.
TEST_F(Achievements, AttachMakesTheListAndBindsTheHandler) {
    TestKeeper keeper;
    handler().Attach(&keeper);
    ASSERT_EQ(keeper.rows.size(), 36u);
    EXPECT_EQ(keeper.handler, &handler());
    for (int i = 0; i < 36; i++) {
        EXPECT_EQ(keeper.rows[i].index, i);
        EXPECT_EQ(keeper.rows[i].firstId, "");
        EXPECT_FALSE(keeper.rows[i].storeId.empty());
        for (int j = 0; j < i; j++) EXPECT_NE(keeper.rows[i].storeId, keeper.rows[j].storeId);
    }
    EXPECT_EQ(keeper.rows[0].title, "DESTROYED 2%\nOF KRELLIX EMPIRE");
    EXPECT_EQ(keeper.rows[13].title, "STEALTH: FLOWN\nACROSS SURFACE -\nZERO EXPLOSIONS");
    EXPECT_EQ(keeper.rows[31].title, "RESCUED FELLOW\nCOMMANDERS ON\nSQUADRON LEADER");
    EXPECT_EQ(keeper.rows[35].title, "UNDERWORLD 3 OK\nSMALLEST WEAPON\nNO NOVA MISSILES");
    // Detaches before `keeper` goes out of scope, so the singleton never keeps a pointer to a
    // destroyed keeper.
    handler().Attach(nullptr);
}

// A single memcmp against a value-initialised struct checks every field at once. A counter later
// added to AchievementCounters is covered without touching the test.
TEST_F(Achievements, ResetGameClearsEveryCounterButTheSurfaceExplosion) {
    kv::achievements.empirePercent = 40;
    kv::achievements.starsInGame = 7;
    kv::achievements.novaInGame = true;
    kv::achievements.underworld3Completed = true;
    kv::achievements.attackWorms = 3;
    handler().ResetGame();
    kv::AchievementCounters expected{};
    // ResetGame leaves surfaceExplosion true, so the stealth achievement (index 13) can only be
    // reached after something clears the flag. The table's "stealth with an explosion" case relies
    // on this default.
    expected.surfaceExplosion = true;
    EXPECT_EQ(0, memcmp(&kv::achievements, &expected, sizeof expected));
    EXPECT_FALSE(handler().UnderworldThreeDone());
}

// One condition: the state it is judged in, the achievement, and the answer.
struct Condition {
    // `what` names the case in failure output. `setup` runs after both resets, so it only writes
    // what differs from the reset state.
    const char* what;
    int index;
    std::function<void()> setup;
    bool reached;
};

// The cases rely on the reset state: the surface world, all counts zero, no Nova flags and
// surfaceExplosion set. A "false" case usually shows that one condition alone is not enough, or
// that it is tied to a particular world.
TEST_F(Achievements, EveryConditionAsATable) {
    auto& a = kv::achievements;
    auto& w = kv::world;
    const std::vector<Condition> table = {
        {"2 % reached", 0, [&] { a.empirePercent = 2; }, true},
        {"1 % is not 2 %", 0, [&] { a.empirePercent = 1; }, false},
        {"5 %", 1, [&] { a.empirePercent = 5; }, true},
        {"4 % is not 5 %", 1, [&] { a.empirePercent = 4; }, false},
        {"10 %", 2, [&] { a.empirePercent = 10; }, true},
        {"20 %", 3, [&] { a.empirePercent = 20; }, true},
        {"30 %", 4, [&] { a.empirePercent = 30; }, true},
        {"40 %", 5, [&] { a.empirePercent = 40; }, true},
        {"50 %", 6, [&] { a.empirePercent = 50; }, true},
        {"60 %", 7, [&] { a.empirePercent = 60; }, true},
        {"70 %", 8, [&] { a.empirePercent = 70; }, true},
        {"80 %", 9, [&] { a.empirePercent = 80; }, true},
        {"79 % is not 80 %", 9, [&] { a.empirePercent = 79; }, false},
        {"100 % at the finale", 10, [&] { w.finaleCounter = 100; }, true},
        {"no 100 % before the finale", 10,
         [&] {
             // A share of 100 without the finale does not reach index 10; a finale counter of 99
             // is one short of the 100 that does.
             w.finaleCounter = 99;
             a.empirePercent = 100;
         },
         false},
        {"13 tanks on the surface", 11, [&] { a.tanksThisLap = 13; }, true},
        {"12 tanks", 11, [&] { a.tanksThisLap = 12; }, false},
        {"13 tanks counted below ground", 11,
         [&] {
             a.tanksThisLap = 13;
             // The same count in world 1 does not reach index 11, which is judged only on the
             // surface.
             w.world = 1;
         },
         false},
        {"31 trains", 12, [&] { a.trainsThisLap = 31; }, true},
        {"30 trains", 12, [&] { a.trainsThisLap = 30; }, false},
        {"stealth at line 8050", 13,
         [&] {
             a.surfaceExplosion = false;
             w.scrollLine = 8050;
         },
         true},
        {"stealth one line early", 13,
         [&] {
             a.surfaceExplosion = false;
             w.scrollLine = 8049;
         },
         false},
        {"stealth with an explosion", 13, [&] { w.scrollLine = 8050; }, false},
        {"stealth below ground", 13,
         [&] {
             a.surfaceExplosion = false;
             w.scrollLine = 8050;
             // Stealth is judged only on the surface, so world 2 fails even with the right line
             // and no explosion.
             w.world = 2;
         },
         false},
        {"1 star", 14, [&] { a.starsInGame = 1; }, true},
        {"no star", 14, [&] {}, false},
        {"5 stars", 15, [&] { a.starsInGame = 5; }, true},
        {"10 stars", 16, [&] { a.starsInGame = 10; }, true},
        {"25 stars", 17, [&] { a.starsInGame = 25; }, true},
        {"50 stars", 18, [&] { a.starsInGame = 50; }, true},
        {"100 stars", 19, [&] { a.starsInGame = 100; }, true},
        {"249 stars", 20, [&] { a.starsInGame = 249; }, false},
        {"250 stars", 20, [&] { a.starsInGame = 250; }, true},
        {"finale without Nova", 21, [&] { w.finaleCounter = 100; }, true},
        {"finale with a Nova", 21,
         [&] {
             // One Nova in the game blocks index 21, even at the finale.
             w.finaleCounter = 100;
             a.novaInGame = true;
         },
         false},
        {"50 stars on this lap", 22, [&] { a.starsThisLap = 50; }, true},
        {"49 stars on this lap", 22, [&] { a.starsThisLap = 49; }, false},
        {"74 stars in underworld 1", 23,
         [&] {
             // starsInWorld is compared with the current world's threshold. 74 reaches index 23 in
             // world 1, but the next case shows the same 74 in world 2 does not.
             w.world = 1;
             a.starsInWorld = 74;
         },
         true},
        {"74 stars counted in underworld 2", 23,
         [&] {
             w.world = 2;
             a.starsInWorld = 74;
         },
         false},
        {"33 stars in underworld 2", 24,
         [&] {
             w.world = 2;
             a.starsInWorld = 33;
         },
         true},
        {"37 stars in underworld 3", 25,
         [&] {
             // World 3's threshold is 37; the next case shows 36 is one short.
             w.world = 3;
             a.starsInWorld = 37;
         },
         true},
        {"36 stars in underworld 3", 25,
         [&] {
             w.world = 3;
             a.starsInWorld = 36;
         },
         false},
        {"20 mega insects", 26,
         [&] {
             w.world = 1;
             a.megaInsects = 20;
         },
         true},
        {"19 mega insects", 26,
         [&] {
             w.world = 1;
             a.megaInsects = 19;
         },
         false},
        {"33 bean stalks", 27,
         [&] {
             w.world = 2;
             a.beanStalks = 33;
         },
         true},
        {"69 attack worms", 28,
         [&] {
             w.world = 3;
             a.attackWorms = 69;
         },
         true},
        {"69 attack worms after leaving", 28,
         [&] {
             // The attack worms count only while in world 3. Once the core is back in world 0, 69
             // no longer reaches index 28.
             w.world = 0;
             a.attackWorms = 69;
         },
         false},
        {"finale on cadet", 29,
         [&] {
             w.finaleCounter = 100;
             w.difficulty = 0;
         },
         true},
        {"finale on lieutenant", 30,
         [&] {
             w.finaleCounter = 100;
             w.difficulty = 1;
         },
         true},
        {"finale on squadron leader", 31,
         [&] {
             // Difficulty 0 to 3 selects indices 29 to 32 at the finale. A counter of 120, past
             // 100, still counts.
             w.finaleCounter = 120;
             w.difficulty = 2;
         },
         true},
        {"finale on air commodore", 32,
         [&] {
             w.finaleCounter = 100;
             w.difficulty = 3;
         },
         true},
        {"lieutenant's finale is not cadet's", 29,
         [&] {
             // Each difficulty reaches only its own rescue achievement, so difficulty 1 leaves
             // index 29 unreached.
             w.finaleCounter = 100;
             w.difficulty = 1;
         },
         false},
        {"underworld 1 bare", 33,
         [&] {
             // 8152 is the first line at which underworld 1 counts as flown through for index 33.
             w.world = 1;
             w.scrollLine = 8152;
         },
         true},
        {"underworld 1 not yet through", 33,
         [&] {
             w.world = 1;
             w.scrollLine = 8151;
         },
         false},
        {"underworld 1 with a raised weapon", 33,
         [&] {
             w.world = 1;
             w.scrollLine = 8192;
             a.weaponRaisedInWorld = true;
         },
         false},
        {"underworld 1 with a Nova", 33,
         [&] {
             w.world = 1;
             w.scrollLine = 8192;
             a.novaInWorld = true;
         },
         false},
        {"underworld 2 bare", 34,
         [&] {
             w.world = 2;
             w.scrollLine = 8160;
         },
         true},
        {"underworld 2 with a Nova", 34,
         [&] {
             w.world = 2;
             w.scrollLine = 8160;
             a.novaInWorld = true;
         },
         false},
        {"underworld 3 not done", 35, [&] {}, false},
        {"index 36 is no achievement", 36,
         [&] {
             // Indices outside 0 to 35 are never reached, even in a state that reaches every
             // finale achievement.
             w.finaleCounter = 100;
             a.empirePercent = 100;
         },
         false},
        {"index -1 is no achievement", -1, [&] { a.empirePercent = 100; }, false},
    };
    // Both resets run for every case, so no case sees state left by the one before it.
    for (const Condition& c : table) {
        kv::resetCore();
        handler().ResetGame();
        c.setup();
        // IsReached is called directly, without an evaluation. The finale test shows that it can
        // also change state: it raises the share to 100.
        EXPECT_EQ(handler().IsReached(c.index), c.reached) << c.what;
    }
}

// Each counted achievement at its threshold and one below it, in the world it belongs to.
TEST_F(Achievements, EveryCountIsReachedAtItsThresholdAndNotOneBelow) {
    auto& a = kv::achievements;
    const struct {
        int index, world, threshold;
        // A pointer to a member picks which counter a row sets, so one loop covers every counted
        // achievement.
        int kv::AchievementCounters::*count;
    } rows[] = {
        {0, 0, 2, &kv::AchievementCounters::empirePercent},  {1, 0, 5, &kv::AchievementCounters::empirePercent},
        {2, 0, 10, &kv::AchievementCounters::empirePercent}, {3, 0, 20, &kv::AchievementCounters::empirePercent},
        {4, 0, 30, &kv::AchievementCounters::empirePercent}, {5, 0, 40, &kv::AchievementCounters::empirePercent},
        {6, 0, 50, &kv::AchievementCounters::empirePercent}, {7, 0, 60, &kv::AchievementCounters::empirePercent},
        {8, 0, 70, &kv::AchievementCounters::empirePercent}, {9, 0, 80, &kv::AchievementCounters::empirePercent},
        {11, 0, 13, &kv::AchievementCounters::tanksThisLap}, {12, 0, 31, &kv::AchievementCounters::trainsThisLap},
        {14, 0, 1, &kv::AchievementCounters::starsInGame},   {15, 0, 5, &kv::AchievementCounters::starsInGame},
        {16, 0, 10, &kv::AchievementCounters::starsInGame},  {17, 0, 25, &kv::AchievementCounters::starsInGame},
        {18, 0, 50, &kv::AchievementCounters::starsInGame},  {19, 0, 100, &kv::AchievementCounters::starsInGame},
        {20, 0, 250, &kv::AchievementCounters::starsInGame}, {22, 0, 50, &kv::AchievementCounters::starsThisLap},
        {23, 1, 74, &kv::AchievementCounters::starsInWorld}, {24, 2, 33, &kv::AchievementCounters::starsInWorld},
        {25, 3, 37, &kv::AchievementCounters::starsInWorld}, {26, 1, 20, &kv::AchievementCounters::megaInsects},
        {27, 2, 33, &kv::AchievementCounters::beanStalks},   {28, 3, 69, &kv::AchievementCounters::attackWorms},
    };
    for (const auto& r : rows)
        for (int delta : {-1, 0}) {
            kv::resetCore();
            handler().ResetGame();
            kv::world.world = r.world;
            // Writes through the member pointer. For row {23, 1, 74} it sets starsInWorld to 73
            // and then 74 in world 1, expecting false and then true.
            a.*r.count = r.threshold + delta;
            EXPECT_EQ(handler().IsReached(r.index), delta == 0) << "achievement " << r.index << " at " << a.*r.count;
        }
    // The line achievements of underworlds 1 and 2: from line 8152 on, not one line before.
    for (int world : {1, 2})
        for (int line : {8151, 8152}) {
            kv::resetCore();
            handler().ResetGame();
            kv::world.world = world;
            kv::world.scrollLine = line;
            // 32 + world maps world 1 to index 33 and world 2 to index 34. After the reset no
            // weapon or Nova flag is set, so only the line decides.
            EXPECT_EQ(handler().IsReached(32 + world), line == 8152) << "underworld " << world << " line " << line;
        }
}

// Judging index 10 at the finale lifts the share from 80 to 100 as a side effect. Index 31
// (difficulty 2) and index 21 (no Nova in the game) hold in the same state.
TEST_F(Achievements, TheFinaleSetsTheWholeEmpire) {
    kv::achievements.empirePercent = 80;
    kv::world.finaleCounter = 100;
    kv::world.difficulty = 2;
    EXPECT_TRUE(handler().IsReached(10));
    EXPECT_EQ(kv::achievements.empirePercent, 100);
    EXPECT_TRUE(handler().IsReached(31));
    EXPECT_TRUE(handler().IsReached(21)) << "no Nova in the whole game";
}

// Evaluating every surface line in order crosses the marks at 1100, 2100, 3700 and 7400.
// LineByWorld gives these 2, 3, 5 and 10, which adds up to 20.
TEST_F(Achievements, ASurfaceLapGivesTwentyPercent) {
    kv::world.openingCountdown = 0;
    for (int line = 1; line <= 8192; line++) EvaluateAt(0, line);
    EXPECT_EQ(kv::achievements.empirePercent, 20);
    EXPECT_EQ(kv::achievements.pendingPercent, 0);
    // Back from an underworld the surface resumes before line 7400: passing it again adds 10.
    for (int line = 1; line <= 8152; line++) EvaluateAt(1, line);
    EXPECT_EQ(kv::achievements.empirePercent, 40);
    for (int line = 3744; line <= 7500; line++) EvaluateAt(0, line);
    EXPECT_EQ(kv::achievements.empirePercent, 50);
}

TEST_F(Achievements, LineByWorld) {
    struct Row {
        int world, line, opening, percent;
    };
    const Row rows[] = {
        {0, 1100, 0, 2},  {0, 1100, 5, 0},  {0, 2100, 0, 3}, {0, 3700, 0, 5},  {0, 7400, 0, 10}, {0, 3800, 0, 0},
        {1, 3700, 0, 10}, {1, 8152, 0, 10}, {1, 3800, 0, 0}, {2, 3800, 0, 10}, {2, 8152, 0, 10}, {2, 3700, 0, 0},
        {3, 3700, 0, 10}, {3, 8152, 0, 0},  {3, 8192, 0, 0}, {1, 1100, 0, 0},
    };
    for (const Row& r : rows) {
        handler().ResetGame();
        kv::world.openingCountdown = r.opening;
        EvaluateAt(r.world, r.line);
        EXPECT_EQ(kv::achievements.empirePercent, r.percent) << "world " << r.world << " line " << r.line;
    }
}

TEST_F(Achievements, AHeldScrollIsCountedOnce) {
    // The game paused, a boss holding the scroll or the game-over page: the evaluation keeps
    // seeing the same line.
    for (int i = 0; i < 50; i++) EvaluateAt(0, 1100);
    EXPECT_EQ(kv::achievements.empirePercent, 2);
    for (int i = 0; i < 50; i++) EvaluateAt(1, 8152);
    // World 1's mark at 8152 adds 10 only once across 50 evaluations: 2 + 10 = 12.
    EXPECT_EQ(kv::achievements.empirePercent, 12);
    // A new game counts the line again.
    handler().ResetGame();
    EvaluateAt(0, 1100);
    EXPECT_EQ(kv::achievements.empirePercent, 2);
}

TEST_F(Achievements, ThePercentageNeverPassesTheWholeEmpire) {
    kv::achievements.empirePercent = 95;
    EvaluateAt(0, 7400);
    EXPECT_EQ(kv::achievements.empirePercent, 100);
    EvaluateAt(1, 3700);
    EXPECT_EQ(kv::achievements.empirePercent, 100);
}

// On leaving underworld 3, a share from 70 to 99 becomes 80, so 99 is lowered. 60 and 0 end 10
// higher, and 100 stays 100.
TEST_F(Achievements, CompletingUnderworldThree) {
    struct Row {
        int before, after;
    };
    const Row rows[] = {{75, 80}, {60, 70}, {70, 80}, {99, 80}, {0, 10}, {100, 100}};
    for (const Row& r : rows) {
        handler().ResetGame();
        kv::achievements.empirePercent = r.before;
        kv::achievements.underworld3Completed = true;
        // The core has switched to the surface when the evaluation sees the completion.
        EvaluateAt(0, 7536);
        EXPECT_EQ(kv::achievements.empirePercent, r.after) << "from " << r.before;
        // The evaluation consumes the completion flag and latches UnderworldThreeDone, which
        // ResetGame clears (see the reset test).
        EXPECT_FALSE(kv::achievements.underworld3Completed);
        EXPECT_TRUE(handler().UnderworldThreeDone());
    }
    handler().ResetGame();
    kv::achievements.empirePercent = 75;
    kv::achievements.underworld3Completed = true;
    EvaluateAt(0, 7536);
    // 75 becomes 80, which is index 9's threshold.
    EXPECT_TRUE(handler().IsReached(9)) << "80 % unlocks index 9";
}

TEST_F(Achievements, UnderworldThreeBareIsJudgedOnUnderworldThree) {
    struct Row {
        const char* what;
        bool weapon, nova, reached;
    };
    const Row rows[] = {
        {"bare", false, false, true},
        {"weapon raised down there", true, false, false},
        {"Nova fired down there", false, true, false},
    };
    for (const Row& r : rows) {
        handler().ResetGame();
        // Any level above 0 counts as raised. ARaisedWeaponIsNoted shows a level of 1 is enough.
        kv::players[0].weaponLevel = r.weapon ? 2 : 0;
        EvaluateAt(3, 5000);
        if (r.nova) kv::achievements.novaInWorld = true;
        EvaluateAt(3, 8192);
        // Leaving: the weapon falls back, and the core clears the world's flags for the surface.
        kv::players[0].weaponLevel = 0;
        kv::achievements.weaponRaisedInWorld = kv::achievements.novaInWorld = false;
        kv::achievements.underworld3Completed = true;
        EvaluateAt(0, 7536);
        EXPECT_EQ(handler().IsReached(35), r.reached) << r.what;
    }
}

TEST_F(Achievements, ARaisedWeaponIsNoted) {
    EvaluateAt(1, 10);
    EXPECT_FALSE(kv::achievements.weaponRaisedInWorld);
    kv::players[0].weaponLevel = 1;
    EvaluateAt(1, 11);
    EXPECT_TRUE(kv::achievements.weaponRaisedInWorld);
    kv::players[1].weaponLevel = 3;  // the second player's weapon does not count
    kv::players[0].weaponLevel = 0;
    // After ResetGame the flag is clear, and the evaluation that follows does not set it again
    // from player 1's level 3.
    handler().ResetGame();
    EvaluateAt(1, 12);
    EXPECT_FALSE(kv::achievements.weaponRaisedInWorld);
}

TEST_F(Achievements, LinesAreMeasuredWithTheFontsAdvances) {
    struct Row {
        const char* text;
        int width;
    };
    // Each width is the sum of the font's per-character advances. For example, "I.,!" is 6 + 5 + 2
    // + 7 = 20, and the empty string is 0.
    const Row rows[] = {
        {"", 0},
        {"DESTROYED 2%", 91},
        {"OF KRELLIX EMPIRE", 125},
        {"BONUS STAR -", 88},  // the U sits one pixel further right
        {"U", 9},
        {"I.,!", 6 + 5 + 2 + 7},
        {"ALOST", 35},
    };
    // MeasureLine is static and needs no Init. The popup centres its lines on x 402 with it.
    for (const Row& r : rows) EXPECT_EQ(AchievementHandler::MeasureLine(r.text), r.width) << r.text;
}

TEST_F(Achievements, PopupHeadingThenTextWithJinglesAndPath) {
    kv::hooks.playSound = RecordSound;
    // Announce accepts only while no popup is running. It starts the counter at 1 with the heading
    // at y 223.
    EXPECT_TRUE(handler().Announce(14));
    EXPECT_FALSE(handler().Announce(15)) << "one popup at a time";
    EXPECT_EQ(handler().PopupCounter(), 1u);
    EXPECT_EQ(handler().PopupY(), 223);
    EXPECT_STREQ(handler().PopupLine(0).CStr(), "*****                  *****");
    EXPECT_STREQ(handler().PopupLine(1).CStr(), "*** ACHIEVEMENT ***");
    EXPECT_STREQ(handler().PopupLine(2).CStr(), " **               **");
    // Centring uses integer division: x = 402 - width / 2.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(handler().PopupX(i), 402 - AchievementHandler::MeasureLine(handler().PopupLine(i).CStr()) / 2);

    // y before each popup step's movement, by step number.
    std::vector<int> yAt(461, 0);
    std::vector<size_t> soundsAt(461, 0);
    // Steps 2 to 460 advance the counter by one each. Step 460 wraps it to 0, which ends the
    // popup. At step 180 the text replaces the heading.
    for (unsigned c = 2; c <= 460; c++) {
        handler().StepPopup();
        ASSERT_EQ(handler().PopupCounter(), c == 460 ? 0u : c);
        yAt[c] = handler().PopupY();
        soundsAt[c] = g_sounds.size();
        if (c == 180) {
            EXPECT_STREQ(handler().PopupLine(0).CStr(), "COLLECTED 1");
            EXPECT_STREQ(handler().PopupLine(1).CStr(), "BONUS STAR -");
            EXPECT_STREQ(handler().PopupLine(2).CStr(), "1000 POINTS EACH");
            // "BONUS STAR -" measures 88, so its centred x is 402 - 44.
            EXPECT_EQ(handler().PopupX(1), 402 - 44);
        }
    }
    // The heading slides down to 290 by step 70, holds, and is back at 222 when the text starts.
    EXPECT_EQ(yAt[70], 290);
    EXPECT_EQ(yAt[66], 288);
    EXPECT_EQ(yAt[144], 290);
    EXPECT_EQ(yAt[146], 288);
    EXPECT_EQ(yAt[179], 222);
    // The text: from 223 down to 292 by step 250, and back to 224 at 459.
    EXPECT_EQ(yAt[180], 224);
    EXPECT_EQ(yAt[250], 292);
    EXPECT_EQ(yAt[424], 292);
    EXPECT_EQ(yAt[459], 224);
    // The jingle at steps 5 and 180, without a position, and nothing else.
    EXPECT_EQ(g_sounds, (std::vector<int>{28, 28}));
    // soundsAt holds the count after each step. The first jingle comes in step 5 and the second in
    // step 180, when the text appears.
    EXPECT_EQ(soundsAt[4], 0u);
    EXPECT_EQ(soundsAt[5], 1u);
    EXPECT_EQ(soundsAt[179], 1u);
    EXPECT_EQ(soundsAt[180], 2u);
    // Free again.
    EXPECT_TRUE(handler().Announce(15));
}

// In a two-player game or the demo, the popup is accepted but StepPopup does not advance it: after
// ten steps the counter is still 1 and y is still 223.
TEST_F(Achievements, NoPopupInTwoPlayerGamesOrTheDemo) {
    for (int which = 0; which < 2; which++) {
        // Init drops the previous round's stalled popup, so Announce can accept again.
        handler().Init();
        ASSERT_TRUE(handler().Announce(3));
        kv::world.twoPlayers = which == 0;
        kv::world.demoPlaying = which == 1;
        for (int i = 0; i < 10; i++) handler().StepPopup();
        EXPECT_EQ(handler().PopupCounter(), 1u);
        EXPECT_EQ(handler().PopupY(), 223);
    }
    kv::world.twoPlayers = kv::world.demoPlaying = false;
    handler().Init();
    EXPECT_EQ(handler().PopupCounter(), 0u) << "Init leaves the popup idle";
    EXPECT_TRUE(kv::hooks.stepAchievementPopup != nullptr) << "the core steps the popup";
}

// Five stars reach indices 14 and 15 in the same evaluation. Index 15 waits in `pending` while
// index 14's popup runs, because Announce refuses until the counter wraps.
TEST_F(Achievements, TwoReachedTogetherAreShownOneAfterTheOther) {
    TestKeeper keeper;
    handler().Attach(&keeper);
    handler().Init();
    kv::achievements.starsInGame = 5;
    unsigned secondStartedAt = 0;
    for (unsigned step = 0; step < 1000 && keeper.announced.size() < 2; step++) {
        // The play screen evaluates every second step; the core steps the popup every step.
        if (step % 2 == 0) {
            handler().Evaluate();
            keeper.Check();
            keeper.ShowNext();
            // Records the evaluation step whose ShowNext got the second popup accepted.
            if (keeper.announced.size() == 2) secondStartedAt = step;
        }
        handler().StepPopup();
    }
    EXPECT_EQ(keeper.announced, (std::vector<int>{14, 15}));
    // The first popup runs steps 1..460 (it starts at step 0 and ends in step 458's popup
    // step); the second starts at the first evaluation after that.
    EXPECT_EQ(secondStartedAt, 460u);
    handler().Attach(nullptr);
}

// The real core with its real data, steered by the autopilot in a one-player game: the
// achievements are evaluated as the play screen does, the popup appears in the core's picture.
TEST_F(Achievements, AnAutopilotGameUnlocksSome) {
    kv::resetCore();
    kv::frameWidth = kv::frameMaxWidth;
    std::string res = std::string(KORVANE_BIN_DIR) + "/res/";
    kv::setResourceFolder(res.c_str());
    ASSERT_TRUE(kv::loadGraphics(false, 6));
    kv::loadSurfaceSet(nullptr);
    kv::setDifficulty(1);
    // With the invulnerable cheat on, the autopilot's game cannot end in a game over during the
    // run.
    kv::world.invulnerableCheat = true;
    kv::hooks.playSound = RecordSound;

    TestKeeper keeper;
    handler().Attach(&keeper);
    handler().Init();
    kv::startGame(false);
    runner::Autopilot pilot;
    // Converted to the picture's RGB565 format, so it compares directly with picture pixels.
    const uint16_t gold = kv::wordTo565(0xFF2);
    bool goldSeenWhileDown = false, goldSeenWhileIdle = false;
    int maxPercent = 0;
    for (long n = 0; n < 24000; n++) {
        if (kv::world.openingCountdown == 126) handler().ResetGame();
        // Evaluation, unlocking and the offer run on even ticks and in that order, as in
        // TwoReachedTogether. This runs before the core's step, so an accepted popup is drawn by
        // that step.
        if (kv::world.tick % 2 == 0) {
            handler().Evaluate();
            keeper.Check();
            keeper.ShowNext();
        }
        // The pilot's input is set before the step, and it observes afterwards, so its next
        // decision sees the new state.
        kv::setInputBits(0, pilot.decide(0));
        const uint16_t* picture = kv::step();
        pilot.observe();
        if (kv::achievements.empirePercent > maxPercent) maxPercent = kv::achievements.empirePercent;
        // The share is tracked on every step. The pixel scan needs a picture in play mode.
        if (!picture || kv::world.gameMode != kv::modePlay) continue;
        // Look for the popup's top colour in the rows its first line covers.
        // (rows 24..64 of the picture while the popup is down).
        const unsigned c = handler().PopupCounter();
        bool found = false;
        for (int row = 24; row < 64 && !found; row++)
            for (int x = 0; x < kv::frameWidth; x++)
                if (picture[row * kv::frameWidth + x] == gold) {
                    found = true;
                    break;
                }
        // Counters 61 to 139 fall within the heading's hold in the popup test (y 290 from step 70
        // to 144).
        if (c > 60 && c < 140) goldSeenWhileDown |= found;
        // Two pictures to look at: the heading and the text, both fully down.
        if (keeper.announced.size() == 1 && (c == 100 || c == 300)) {
            const std::string path =
                std::string(::testing::TempDir()) + "korvane_achievement_popup_" + std::to_string(c) + ".png";
            if (WritePNG(path.c_str(), picture, kv::frameWidth, kv::frameHeight, PngPixels_RGB565))
                std::printf("popup picture: %s\n", path.c_str());
        }
        // With the counter at 0 no popup is running, so gold found in those rows would be leftover
        // drawing.
        if (c == 0) goldSeenWhileIdle |= found;
    }
    const std::vector<int> unlocked = keeper.Unlocked();
    auto has = [&](int i) { return std::find(unlocked.begin(), unlocked.end(), i) != unlocked.end(); };
    EXPECT_TRUE(has(0)) << "2 % after line 1100";
    EXPECT_TRUE(has(1)) << "5 % after line 2100";
    EXPECT_TRUE(has(2)) << "10 % after line 3700";
    EXPECT_GE(maxPercent, 10);
    EXPECT_LE(maxPercent, 100);
    EXPECT_FALSE(has(13)) << "no stealth in the lap the game started in";
    EXPECT_FALSE(has(10)) << "no finale";
    // Every unlocked one is reported by the handler's own conditions only once, and shown.
    EXPECT_GE(keeper.announced.size(), 3u);
    EXPECT_EQ(keeper.announced[0], 0);
    EXPECT_TRUE(goldSeenWhileDown) << "the popup is drawn into the core's picture";
    EXPECT_FALSE(goldSeenWhileIdle) << "nothing of the popup stays behind";
    // One full popup plays the jingle twice (at steps 5 and 180), so two occurrences need only one
    // popup shown to the end.
    EXPECT_GE(std::count(g_sounds.begin(), g_sounds.end(), 28), 2);
    std::printf("autopilot game: %zu unlocked (", unlocked.size());
    for (int i : unlocked) std::printf(" %d", i);
    std::printf(" ), empire %d %%, gold while idle: %d\n", maxPercent, goldSeenWhileIdle);
    handler().Attach(nullptr);
    kv::freeGraphics();
}


// The whole loop of the game with the invulnerable autopilot: through the three underworlds to
// the final boss. The share follows the worlds, is put at 80 % when underworld 3 is left, never
// passes 100, and the finale's achievements come with it.
TEST_F(Achievements, AWholeLoopEndsAtTheWholeEmpire) {
    kv::resetCore();
    kv::frameWidth = kv::frameMaxWidth;
    std::string res = std::string(KORVANE_BIN_DIR) + "/res/";
    kv::setResourceFolder(res.c_str());
    ASSERT_TRUE(kv::loadGraphics(false, 6));
    kv::loadSurfaceSet(nullptr);
    // The test expects index 31, the squadron leader rescue, from this difficulty.
    kv::setDifficulty(2);
    kv::world.invulnerableCheat = true;

    TestKeeper keeper;
    handler().Attach(&keeper);
    handler().Init();
    kv::startGame(false);
    runner::Autopilot pilot;
    // worldsSeen gets bit w each time the world changes to w. lastWorld starts at 0, so the
    // surface is never recorded and 0xE checks the three underworlds.
    int worldsSeen = 0, lastWorld = 0, percentAtUnderworld3Exit = -1;
    bool tooMuch = false;
    long n = 0;
    // The loop stops at 90,000 steps, when the game mode becomes leave, or when the finale counter
    // reaches 200.
    for (; n < 90000 && kv::world.gameMode != kv::modeLeave; n++) {
        if (kv::world.openingCountdown == 126) handler().ResetGame();
        if (kv::world.tick % 2 == 0) {
            // The share is captured in the very evaluation where UnderworldThreeDone becomes true,
            // which is the one that consumed the completion.
            const bool doneBefore = handler().UnderworldThreeDone();
            handler().Evaluate();
            if (!doneBefore && handler().UnderworldThreeDone())
                percentAtUnderworld3Exit = kv::achievements.empirePercent;
            keeper.Check();
            keeper.ShowNext();
        }
        kv::setInputBits(0, pilot.decide(0));
        kv::step();
        pilot.observe();
        if (kv::world.world != lastWorld) {
            lastWorld = kv::world.world;
            worldsSeen |= 1 << lastWorld;
        }
        // Latches any step above 100, so a brief overshoot that is later capped still fails the
        // test.
        tooMuch |= kv::achievements.empirePercent > 100;
        // The finale runs for 225 steps after the final boss before the ending's story pages.
        if (kv::world.finaleCounter >= 200) break;
    }
    const std::vector<int> unlocked = keeper.Unlocked();
    auto has = [&](int i) { return std::find(unlocked.begin(), unlocked.end(), i) != unlocked.end(); };
    std::printf("whole loop: %ld steps, worlds seen %#x, share at underworld 3's exit %d %%, unlocked:", n, worldsSeen,
                percentAtUnderworld3Exit);
    for (int i : unlocked) std::printf(" %d", i);
    std::printf(" (finale counter %d, mode %d)\n", kv::world.finaleCounter, kv::world.gameMode);
    // 0xE is bits 1 to 3, one for each underworld.
    EXPECT_EQ(worldsSeen & 0xE, 0xE) << "all three underworlds";
    EXPECT_FALSE(tooMuch);
    EXPECT_EQ(percentAtUnderworld3Exit, 80) << "70..99 % become 80 % when underworld 3 is left";
    for (int i = 0; i <= 9; i++) EXPECT_TRUE(has(i)) << "share " << i;
    EXPECT_TRUE(has(10)) << "the finale";
    EXPECT_TRUE(has(31)) << "the finale on squadron leader";
    // Only one rescue achievement per difficulty may unlock.
    EXPECT_FALSE(has(29) || has(30) || has(32)) << "only this difficulty's rescue";
    EXPECT_EQ(kv::achievements.empirePercent, 100);
    // Shown one after the other; the finale's ones are still waiting when the story begins.
    for (int i = 0; i <= 9; i++)
        EXPECT_NE(std::find(keeper.announced.begin(), keeper.announced.end(), i), keeper.announced.end()) << i;
    // Every unlocked index is either announced or still pending, and none is lost or counted
    // twice.
    EXPECT_EQ(keeper.announced.size() + keeper.pending.size(), unlocked.size());
    // Detaches the keeper before it is destroyed, then frees the graphics loaded at the start.
    handler().Attach(nullptr);
    kv::freeGraphics();
}

}  // namespace
