// The core session: snapshots that give back exactly the same game, refused when damaged, and
// the events and view it hands out. The games are the autopilot's on the real resources.
#include "game/autopilot/Autopilot.h"
#include "game/core/Core.h"
#include "game/session/CoreSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using kv::CoreSession;
using kv::RestoreResult;

std::string resFolder() {
    return std::string(KORVANE_BIN_DIR) + "/res/";
}

// Every sound and music request, in order, as numbers.
struct Heard : kv::CoreListener {
    std::vector<int> events;
    int gameOvers = 0;
    kv::GameOverEvent lastGameOver = {};
    void onSound(const kv::SoundEvent& e) override {
        events.push_back(e.number * 1000 + (e.positioned ? e.screenX + 500 : 0));
    }
    void onMusic(const kv::MusicEvent& e) override { events.push_back(-1 - e.number); }
    void onGameOver(const kv::GameOverEvent& e) override {
        gameOvers++;
        lastGameOver = e;
    }
    std::vector<kv::PageEvent> pages;
    void onPage(const kv::PageEvent& e) override { pages.push_back(e); }
};

// What one step gave: its picture's hash and the view's course.
struct StepRecord {
    uint64_t picture;
    int mode, scrollLine, page;
    std::string score1, score2;
    bool operator==(const StepRecord& o) const {
        return picture == o.picture && mode == o.mode && scrollLine == o.scrollLine && page == o.page &&
               score1 == o.score1 && score2 == o.score2;
    }
};

StepRecord record(const kv::CoreView& v) {
    // A step that paints nothing shows the last picture; it is part of what the player sees.
    return {CoreSession::hash(v.shown, (size_t)v.frameWidth * kv::frameHeight * 2),
            v.mode,
            v.scrollLine,
            v.page,
            v.players[0].score,
            v.players[1].score};
}

class Session : public ::testing::Test {
protected:
    CoreSession session;
    Heard heard;
    runner::Autopilot pilot;
    bool handsOff = false;  // the ships get no input at all

    void SetUp() override { session.addListener(&heard); }

    void start(bool two, bool invulnerable, int width = 288) {
        ASSERT_TRUE(session.load(resFolder(), 6, width));
        session.setDifficulty(1);
        session.setInvulnerable(invulnerable);
        session.startGame(two);
    }

    // One autopilot step; the inputs it chose are kept so the same step can be played again.
    const kv::CoreView& pilotStep(uint8_t chosen[2]) {
        for (int p = 0; p < 2; p++) session.input().setInputBits(p, chosen[p] = handsOff ? 0 : pilot.decide(p));
        const kv::CoreView& v = session.step();
        pilot.observe();
        return v;
    }

    // Saves, plays `steps` steps, restores and plays them again with the same inputs: every
    // picture, view and sound must come out the same. Returns the snapshot's size.
    size_t checkRewind(const std::string& where, int steps) {
        std::vector<uint8_t> saved = session.save();
        const size_t pagesBefore = heard.pages.size();
        std::vector<std::array<uint8_t, 2>> inputs;
        std::vector<StepRecord> first;
        heard.events.clear();
        for (int i = 0; i < steps; i++) {
            uint8_t in[2];
            first.push_back(record(pilotStep(in)));
            inputs.push_back({in[0], in[1]});
        }
        const std::vector<int> firstSounds = heard.events;
        const std::vector<kv::PageEvent> firstPages(heard.pages.begin() + pagesBefore, heard.pages.end());
        heard.pages.resize(pagesBefore);
        const std::vector<uint8_t> after = session.save();
        EXPECT_EQ(session.restore(saved), RestoreResult::restored) << where;
        EXPECT_EQ(session.save(), saved) << where << ": the restored state saves as it was saved";
        heard.events.clear();
        for (int i = 0; i < steps; i++) {
            session.input().setInputBits(0, inputs[i][0]);
            session.input().setInputBits(1, inputs[i][1]);
            StepRecord again = record(session.step());
            if (!(again == first[i])) {
                ADD_FAILURE() << where << ": step " << i << " after the restore differs (mode " << again.mode
                              << " line " << again.scrollLine << ")";
                break;
            }
        }
        EXPECT_EQ(heard.events, firstSounds) << where << ": the sounds after the restore";
        EXPECT_EQ(heard.pages.size(), pagesBefore + firstPages.size()) << where << ": the pages after the restore";
        for (size_t i = 0; i < firstPages.size() && pagesBefore + i < heard.pages.size(); i++) {
            EXPECT_EQ(heard.pages[pagesBefore + i].story, firstPages[i].story) << where;
            EXPECT_EQ(heard.pages[pagesBefore + i].page, firstPages[i].page) << where;
        }
        EXPECT_EQ(session.save(), after) << where << ": the state after the steps again";
        return saved.size();
    }
};

// A whole loop with invulnerable ships: snapshots at the opening, in mid-scroll on both halves of
// a picture pair, on a transition page, in an underworld, while a boss holds the scroll, at the
// final boss and on the ending's story pages.
TEST_F(Session, RestoreGivesTheSameStepsThroughAWholeLoop) {
    start(false, true);
    struct Point {
        const char* name;
        std::function<bool(const kv::CoreView&)> reached;
        bool done = false;
    };
    std::vector<Point> points = {
        {"opening", [](const kv::CoreView& v) { return v.tick == 40; }},
        {"mid-scroll, first half", [](const kv::CoreView& v) { return v.scrollLine > 900 && v.halfStep; }},
        {"mid-scroll, second half", [](const kv::CoreView& v) { return v.scrollLine > 1200 && !v.halfStep; }},
        {"transition page", [](const kv::CoreView& v) { return v.mode == kv::modePage; }},
        {"bonus page, the ring darkened", [](const kv::CoreView& v) { return v.mode == kv::modePage && v.page == 1; }},
        {"underworld", [](const kv::CoreView& v) { return v.mode == kv::modePlay && v.world == 1; }},
        {"boss holds the scroll", [](const kv::CoreView& v) { return v.bossHold == 255 && v.world == 2; }},
        {"third underworld", [](const kv::CoreView& v) { return v.mode == kv::modePlay && v.world == 3; }},
        {"surface again", [](const kv::CoreView& v) { return v.worldsDone == 14 && v.world == 0 && v.mode == 1; }},
        {"final boss", [](const kv::CoreView& v) { return v.worldsDone == 14 && v.scrollLine == 240; }},
        {"finale", [](const kv::CoreView& v) { return v.finale; }},
        {"story page", [](const kv::CoreView& v) { return v.mode == kv::modeStory && v.storyLinesTyped > 2; }},
    };
    size_t largestInPlay = 0;
    for (long n = 0; n < 110000; n++) {
        uint8_t in[2];
        const kv::CoreView& v = pilotStep(in);
        for (Point& p : points)
            if (!p.done && p.reached(v)) {
                p.done = true;
                size_t bytes = checkRewind(p.name, 240);
                if (v.mode == kv::modePlay) largestInPlay = std::max(largestInPlay, bytes);
            }
        if (points.back().done) break;
    }
    for (const Point& p : points) EXPECT_TRUE(p.done) << p.name << " was not reached";
    // Each underworld is entered and left through a transition page and a bonus page; the
    // ending's story pages follow one another from its first.
    int transitions = 0, bonus = 0, storyPages = 0, lastStoryPage = -1;
    for (const kv::PageEvent& e : heard.pages) {
        if (e.story) {
            storyPages++;
            EXPECT_EQ(e.page, lastStoryPage + 1);
            lastStoryPage = e.page;
        } else {
            transitions += e.page >= 2 && e.page <= 4;
            bonus += e.page == 1;
        }
    }
    EXPECT_GE(transitions, 6);
    EXPECT_EQ(bonus, transitions);
    EXPECT_GE(storyPages, 1);
    // The ring and pictures travel as what cannot be made again: play stays small.
    EXPECT_LT(largestInPlay, 64u * 1024u);
}

// Two mortal players until the game is over, and the narrow picture: the game-over page, the
// steps after the game has left (which paint nothing and show the last picture) and the event
// that carries both scores.
TEST_F(Session, RestoreGivesTheSameStepsToGameOver) {
    for (int width : {288, 256}) {
        SCOPED_TRACE(width);
        start(true, false, width);
        handsOff = true;
        heard.gameOvers = 0;
        bool checkedOver = false, checkedLeft = false, checkedMid = false;
        for (long n = 0; n < 60000 && !checkedLeft; n++) {
            uint8_t in[2];
            const kv::CoreView& v = pilotStep(in);
            if (!checkedMid && n == 3001) {
                checkedMid = true;
                checkRewind("mid-scroll", 200);
            }
            if (!checkedOver && v.players[0].state == kv::shipGameOver && v.players[1].state == kv::shipGameOver) {
                checkedOver = true;
                checkRewind("game over", 200);
            }
            if (!checkedLeft && v.mode == kv::modeLeave) {
                checkedLeft = true;
                checkRewind("left", 20);
            }
        }
        EXPECT_TRUE(checkedOver && checkedLeft) << "the autopilot's game ends within the steps";
        EXPECT_EQ(heard.gameOvers, 1) << "told once, as the second ship goes";
        EXPECT_EQ(heard.lastGameOver.players, 2);
        EXPECT_EQ(std::string(heard.lastGameOver.scores[0]), session.view().players[0].score);
        EXPECT_EQ(std::string(heard.lastGameOver.scores[1]), session.view().players[1].score);
    }
}

// A snapshot that is short, foreign, of another version, damaged, or well formed but out of
// range is refused, and the running game stays exactly as it was.
// A quiet session runs the same steps but tells no sound or music; loud again, it tells them.
TEST_F(Session, QuietStepsTellNoSoundsAndChangeNothingElse) {
    start(false, true);
    const std::vector<uint8_t> saved = session.save();
    // Fire held from the start: the shots are heard.
    const auto firing = [&] {
        session.input().setInputBits(0, kv::inFire);
        return record(session.step());
    };
    heard.events.clear();
    std::vector<StepRecord> loud;
    for (int i = 0; i < 600; i++) loud.push_back(firing());
    const std::vector<int> loudSounds = heard.events;
    ASSERT_FALSE(loudSounds.empty()) << "the shots are heard";

    ASSERT_EQ(session.restore(saved), RestoreResult::restored);
    heard.events.clear();
    session.setQuiet(true);
    for (int i = 0; i < 600; i++) ASSERT_TRUE(firing() == loud[i]) << "step " << i;
    EXPECT_TRUE(heard.events.empty());

    ASSERT_EQ(session.restore(saved), RestoreResult::restored);
    session.setQuiet(false);
    for (int i = 0; i < 600; i++) firing();
    EXPECT_EQ(heard.events, loudSounds);
}

TEST_F(Session, DamagedSnapshotsAreRefusedAndChangeNothing) {
    start(true, false);
    for (int i = 0; i < 2501; i++) {
        uint8_t in[2];
        pilotStep(in);
    }
    const std::vector<uint8_t> good = session.save();
    ASSERT_GT(good.size(), CoreSession::headBytes);
    for (int i = 0; i < 77; i++) {
        uint8_t in[2];
        pilotStep(in);
    }
    const std::vector<uint8_t> running = session.save();

    // A copy of the good snapshot with one byte changed; `sealed` rewrites the head's length and
    // hash to match, so only the checks of the contents can refuse it.
    auto changed = [&good](size_t at, uint8_t flip) {
        std::vector<uint8_t> b = good;
        b[at] ^= flip;
        return b;
    };
    auto sealed = [](std::vector<uint8_t> b) {
        const uint32_t payload = (uint32_t)(b.size() - CoreSession::headBytes);
        const uint64_t h = CoreSession::hash(b.data() + CoreSession::headBytes, payload);
        std::memcpy(b.data() + 8, &payload, 4);
        std::memcpy(b.data() + 12, &h, 8);
        return b;
    };
    auto withWorldField = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> b = good;
        // The layout tag comes first, then the world record.
        std::memcpy(b.data() + CoreSession::headBytes + 4 + offset, &value, 4);
        return sealed(b);
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(7);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        RestoreResult expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, RestoreResult::tooShort},
        {"head less one byte", std::vector<uint8_t>(good.begin(), good.begin() + 19), RestoreResult::tooShort},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), RestoreResult::tooShort},
        {"one byte more", longer, RestoreResult::damaged},
        {"foreign", changed(0, 'X' ^ 'K'), RestoreResult::notSnapshot},
        {"other version", changed(4, 1), RestoreResult::otherVersion},
        {"payload bit flipped", changed(good.size() / 2, 0x10), RestoreResult::damaged},
        {"last byte changed", changed(good.size() - 1, 1), RestoreResult::damaged},
        {"hash changed", changed(19, 0x80), RestoreResult::damaged},
        {"other layout", sealed(changed(CoreSession::headBytes, 1)), RestoreResult::refused},
        {"one byte more, sealed", sealed(longer), RestoreResult::refused},
        {"ring row 256", withWorldField(offsetof(kv::WorldState, ringRow), 256), RestoreResult::refused},
        {"world -1", withWorldField(offsetof(kv::WorldState, world), -1), RestoreResult::refused},
        {"wave table past the last", withWorldField(offsetof(kv::WorldState, waveTable), 11), RestoreResult::refused},
        {"story line 14", withWorldField(offsetof(kv::WorldState, storyLine), 14), RestoreResult::refused},
        {"Nova owner 2", withWorldField(offsetof(kv::WorldState, novaOwner), 2), RestoreResult::refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session.restore(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
        EXPECT_EQ(session.save(), running) << c.name << ": the running game is untouched";
    }
    // Another picture width does not fit the buffers as they are.
    kv::frameWidth = 256;
    EXPECT_EQ(session.restore(good), RestoreResult::refused);
    kv::frameWidth = 288;
    EXPECT_EQ(session.save(), running);
    // The good one still restores.
    EXPECT_EQ(session.restore(good), RestoreResult::restored);
    EXPECT_EQ(session.save(), good);
}

// A retired player goes to game over as after its last life while the other plays on: one ship
// out ends no two-player game, so nothing is told until the other ship goes too, and then once,
// with both scores. Retiring again, or a player not in the game, changes nothing.
TEST_F(Session, RetiredPlayerEndsAsAfterItsLastLife) {
    start(true, false);
    uint8_t in[2];
    for (int n = 0; n < 400; n++) pilotStep(in);
    ASSERT_EQ(session.view().players[1].state, kv::shipPlaying);
    ASSERT_GT(session.view().players[1].lives, 0);
    heard.gameOvers = 0;
    session.retirePlayer(1);
    EXPECT_EQ(session.view().players[1].lives, 0);
    int steps = 0;
    while (session.view().players[1].state != kv::shipGameOver && steps < 10) {
        pilotStep(in);
        steps++;
    }
    EXPECT_EQ(session.view().players[1].state, kv::shipGameOver) << "within " << steps << " steps";
    EXPECT_EQ(heard.gameOvers, 0) << "one ship out ends no two-player game";
    const std::vector<uint8_t> over = session.save();
    session.retirePlayer(1);
    session.retirePlayer(2);
    session.retirePlayer(-1);
    EXPECT_EQ(session.save(), over);
    for (int n = 0; n < 200; n++) pilotStep(in);
    EXPECT_LT(session.view().players[0].state, kv::shipGameOver) << "player 1 plays on";
    EXPECT_EQ(heard.gameOvers, 0);
    // The other ship retired as well: the game is over, told once with both scores.
    session.retirePlayer(0);
    steps = 0;
    while (session.view().players[0].state != kv::shipGameOver && steps < 10) {
        pilotStep(in);
        steps++;
    }
    EXPECT_EQ(session.view().players[0].state, kv::shipGameOver) << "within " << steps << " steps";
    EXPECT_EQ(heard.gameOvers, 1);
    EXPECT_EQ(heard.lastGameOver.players, 2);
    for (int n = 0; n < 50; n++) pilotStep(in);
    EXPECT_EQ(heard.gameOvers, 1);
}

}  // namespace
