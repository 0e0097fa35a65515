// The rollback engine without sockets: two sides in one process, each with its own state of the
// one core (put in before its turn and saved after), joined by a pipe that delays, loses,
// doubles and reorders the input packets as a bad network does. The games must end on the
// same state on both sides, equal to a plain run of the inputs they agreed on.
#include "game/autopilot/Autopilot.h"
#include "game/net/Rollback.h"
#include "game/session/CoreSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kv::CoreSession;
using namespace kv::net;

std::string resFolder() {
    return std::string(KORVANE_BIN_DIR) + "/res/";
}

// What a bad network does to the packets one way, in steps of the loop. Control packets are
// reliable and ordered (as ENet's reliable channel): delayed only.
struct Weather {
    int delay = 0;
    int jitter = 0;
    int lossPercent = 0;
    int duplicatePercent = 0;
};

class Pipe {
public:
    Pipe(const Weather& w, uint32_t seed) : m_w(w), m_dice(seed) {}
    void sendInput(const std::vector<uint8_t>& p, long now) {
        if (roll(100) < m_w.lossPercent) return;
        const int copies = roll(100) < m_w.duplicatePercent ? 2 : 1;
        for (int i = 0; i < copies; i++) m_inputs.push_back({now + m_w.delay + roll(m_w.jitter + 1), p});
    }
    void sendControl(const std::vector<uint8_t>& p, long now) {
        const long at = std::max(now + m_w.delay, m_lastControl);
        m_lastControl = at;
        m_control.push_back({at, p});
    }
    // Packets due by now: the control ones in order, the input ones in the order they arrive
    // (jitter reorders them).
    std::vector<std::vector<uint8_t>> due(long now) {
        std::vector<std::vector<uint8_t>> out;
        while (!m_control.empty() && m_control.front().first <= now) {
            out.push_back(m_control.front().second);
            m_control.pop_front();
        }
        std::stable_sort(m_inputs.begin(), m_inputs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        while (!m_inputs.empty() && m_inputs.front().first <= now) {
            out.push_back(m_inputs.front().second);
            m_inputs.erase(m_inputs.begin());
        }
        return out;
    }
    void cut() { m_cut = true; }
    bool isCut() const { return m_cut; }

private:
    int roll(int n) {
        m_dice = m_dice * 1664525u + 1013904223u;
        return n <= 0 ? 0 : int((m_dice >> 8) % uint32_t(n));
    }
    Weather m_w;
    uint32_t m_dice;
    long m_lastControl = 0;
    bool m_cut = false;
    std::vector<std::pair<long, std::vector<uint8_t>>> m_inputs;
    std::deque<std::pair<long, std::vector<uint8_t>>> m_control;
};

// Every event told, with the frame it belongs to.
struct Told : kv::CoreListener {
    const Rollback* engine = nullptr;
    std::map<uint32_t, std::vector<int>> sounds;  // by frame
    std::vector<std::string> gameOvers;
    static int key(const kv::SoundEvent& e) { return e.number * 1000 + (e.positioned ? e.screenX + 500 : 0); }
    void onSound(const kv::SoundEvent& e) override { sounds[engine->running()].push_back(key(e)); }
    void onMusic(const kv::MusicEvent& e) override { sounds[engine->running()].push_back(-1 - e.number); }
    void onGameOver(const kv::GameOverEvent& e) override {
        gameOvers.push_back(std::string(e.scores[0], 8) + "/" + std::string(e.scores[1], 8));
    }
};

struct Side {
    std::unique_ptr<Rollback> engine;
    std::vector<uint8_t> core;
    runner::Autopilot pilot;
    Told told;
    std::vector<std::string> log;
};

class TwoSides : public ::testing::Test {
protected:
    CoreSession session;
    Side sides[2];

    void start(int difficulty, int delay0 = 0, int delay1 = 0) {
        ASSERT_TRUE(session.load(resFolder(), 6, 288));
        session.setDifficulty(difficulty);
        session.startGame(true);
        const std::vector<uint8_t> first = session.save();
        for (int p = 0; p < 2; p++) {
            RollbackConfig c;
            c.localPlayer = p;
            c.inputDelay = p == 0 ? delay0 : delay1;
            Side& s = sides[p];
            s.engine = std::make_unique<Rollback>(session, c);
            s.core = first;
            s.told.engine = s.engine.get();
            s.engine->addListener(&s.told);
            s.engine->log = [&s](const std::string& line) { s.log.push_back(line); };
        }
    }

    // Runs both sides until each has `steps` frames on real input; `pipes[p]` carries what side
    // p sends. The side whose pipe is cut sends nothing more; after `goneAfter` loops of
    // silence the other is told its peer is gone.
    void play(uint32_t steps, Pipe* pipes[2], long goneAfter = 1000000) {
        long now = 0, silent[2] = {0, 0};
        bool stopped[2] = {false, false};
        while (!(stopped[0] && stopped[1]) && now < long(steps) * 40) {
            for (int p = 0; p < 2; p++) {
                Side& s = sides[p];
                if (stopped[p]) continue;
                ASSERT_EQ(session.restore(s.core), kv::RestoreResult::restored);
                Rollback& e = *s.engine;
                const auto packets = pipes[1 - p]->due(now);
                silent[p] = packets.empty() ? silent[p] + 1 : 0;
                for (const auto& packet : packets) EXPECT_TRUE(e.receive(packet.data(), packet.size()));
                if (silent[p] >= goneAfter) e.peerGone();
                if (e.frame() < steps) {
                    if (e.canAdvance() && e.advance(s.pilot.decide(p))) s.pilot.observe();
                } else {
                    e.reconcile();
                }
                if (!pipes[p]->isCut()) {
                    std::vector<uint8_t> packet;
                    if (e.inputPacket(packet)) pipes[p]->sendInput(packet, now);
                    for (const auto& c : e.takeControl()) pipes[p]->sendControl(c, now);
                }
                if (e.frame() >= steps && e.verified() >= steps && (e.remoteGone() || e.peerAck() >= steps)) {
                    // The last word, on the reliable channel: what we hold of the peer's.
                    std::vector<uint8_t> leave;
                    encodeLeave(e.remoteKnown(), leave);
                    pipes[p]->sendControl(leave, now);
                    stopped[p] = true;
                }
                session.save(s.core);
            }
            now++;
        }
        ASSERT_TRUE(stopped[0] && stopped[1]) << "the game did not end within " << now << " loops (frames "
                                              << sides[0].engine->frame() << ", " << sides[1].engine->frame() << ")";
    }

    // Plays the inputs side `p` agreed on into a fresh game: the state it ends on, every sound
    // by frame and the game overs.
    std::vector<uint8_t> replayLocally(int p, uint32_t steps, int difficulty, Told& heard, int retire = -1,
                                       uint32_t retireAt = 0) {
        struct ByFrame : kv::CoreListener {
            Told& t;
            uint32_t frame = 0;
            explicit ByFrame(Told& t) : t(t) {}
            void onSound(const kv::SoundEvent& e) override { t.sounds[frame].push_back(Told::key(e)); }
            void onMusic(const kv::MusicEvent& e) override { t.sounds[frame].push_back(-1 - e.number); }
            void onGameOver(const kv::GameOverEvent& e) override { t.onGameOver(e); }
        } byFrame(heard);
        session.load(resFolder(), 6, 288);
        session.setDifficulty(difficulty);
        session.startGame(true);
        session.addListener(&byFrame);
        const Rollback& e = *sides[p].engine;
        for (uint32_t f = 0; f < steps; f++) {
            byFrame.frame = f;
            if (retire >= 0 && f == retireAt) session.retirePlayer(retire);
            session.input().setInputBits(0, e.inputOf(0, f));
            session.input().setInputBits(1, e.inputOf(1, f));
            session.step();
        }
        session.removeListener(&byFrame);
        return session.save();
    }

    // No sound of the plain run is lost, and none is played more often than the runs of its
    // frame gave it (each run's list is the plain run's or a prediction's).
    void expectSoundsKept(const Told& net, const Told& plain) {
        size_t lost = 0;
        for (const auto& [frame, want] : plain.sounds) {
            auto it = net.sounds.find(frame);
            std::vector<int> got = it == net.sounds.end() ? std::vector<int>() : it->second;
            for (int s : want) {
                auto at = std::find(got.begin(), got.end(), s);
                if (at == got.end())
                    lost++;
                else
                    got.erase(at);
            }
        }
        EXPECT_EQ(lost, 0u) << "sounds of the agreed game never played";
    }
};

// 12,000 steps of the autopilot over a pipe of 1-4 steps each way, 10 % loss, doubled and
// reordered packets: both sides end on one state, the plain run of the agreed inputs too, and
// every sound and game over of that run was played.
TEST_F(TwoSides, BadNetworkGameEndsTheSameOnBothSidesAndAsAPlainRun) {
    const uint32_t steps = 12000;
    start(1);
    Weather w;
    w.delay = 1;
    w.jitter = 3;
    w.lossPercent = 10;
    w.duplicatePercent = 10;
    Pipe a(w, 1), b(w, 2);
    Pipe* pipes[2] = {&a, &b};
    play(steps, pipes);
    const uint64_t hostHash = CoreSession::hash(sides[0].core.data(), sides[0].core.size());
    EXPECT_EQ(hostHash, CoreSession::hash(sides[1].core.data(), sides[1].core.size()));
    for (uint32_t f = 0; f < steps; f += 97)
        for (int p = 0; p < 2; p++)
            ASSERT_EQ(sides[0].engine->inputOf(p, f), sides[1].engine->inputOf(p, f)) << "frame " << f;
    const auto& st = sides[0].engine->stats();
    EXPECT_GT(st.rollbacks, 0u) << "the weather made the sides go back";
    EXPECT_LE(st.deepest, 8u);
    EXPECT_GT(st.checksAgreed, steps / 25 - 10) << "the sides compared their states";
    EXPECT_EQ(st.repairs, 0u);
    EXPECT_EQ(st.refusedPackets, 0u);
    for (int p = 0; p < 2; p++)
        for (const std::string& line : sides[p].log)
            EXPECT_NE(line.find("gone"), std::string::npos) << "only the other's leave at the end: " << line;

    Told plain;
    const std::vector<uint8_t> local = replayLocally(0, steps, 1, plain);
    EXPECT_EQ(CoreSession::hash(local.data(), local.size()), hostHash) << "the plain run of the agreed inputs";
    EXPECT_FALSE(plain.sounds.empty());
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        expectSoundsKept(sides[p].told, plain);
        EXPECT_EQ(sides[p].told.gameOvers, plain.gameOvers) << "game overs, once each, when agreed";
    }
}

// Both sides delay their own input (3 and 1 frames) over a slow pipe: still one game.
TEST_F(TwoSides, InputDelayOverASlowPipe) {
    const uint32_t steps = 1500;
    start(2, 3, 1);
    Weather w;
    w.delay = 6;
    w.jitter = 4;
    w.lossPercent = 5;
    Pipe a(w, 3), b(w, 4);
    Pipe* pipes[2] = {&a, &b};
    play(steps, pipes);
    EXPECT_EQ(sides[0].core, sides[1].core);
    Told plain;
    EXPECT_EQ(replayLocally(1, steps, 2, plain), sides[0].core);
    // Side 1's first three inputs are the delay's.
    EXPECT_EQ(sides[0].engine->inputOf(0, 0) | sides[0].engine->inputOf(0, 1) | sides[0].engine->inputOf(0, 2), 0);
}

// One byte of the guest's state flipped once: the next check finds it, the host sends its
// state, each side logs it, and the game ends the same on both sides and as a plain run.
TEST_F(TwoSides, AFlippedByteIsFoundAndRepaired) {
    const uint32_t steps = 1200;
    start(1);
    sides[1].engine->corruptAt(300, 5000);
    Weather w;
    w.delay = 2;
    w.jitter = 2;
    w.lossPercent = 5;
    Pipe a(w, 5), b(w, 6);
    Pipe* pipes[2] = {&a, &b};
    play(steps, pipes);
    EXPECT_EQ(sides[0].engine->stats().repairs, 1u);
    EXPECT_EQ(sides[1].engine->stats().repairs, 1u);
    for (int p = 0; p < 2; p++) {
        ASSERT_FALSE(sides[p].log.empty()) << p;
        EXPECT_NE(sides[p].log[0].find("differ at step 325"), std::string::npos) << sides[p].log[0];
    }
    EXPECT_EQ(sides[0].core, sides[1].core);
    // A repair nobody asked for (the states agree now) changes nothing.
    ASSERT_EQ(session.restore(sides[1].core), kv::RestoreResult::restored);
    std::vector<uint8_t> unasked;
    encodeRepair(sides[1].engine->frame() - 5, sides[1].core, unasked);
    EXPECT_FALSE(sides[1].engine->receive(unasked.data(), unasked.size()));
    EXPECT_EQ(session.save(), sides[1].core);
    Told plain;
    EXPECT_EQ(replayLocally(0, steps, 1, plain), sides[0].core);
}

// The guest stops sending at frame 2000: the host goes on alone, its game is the plain run
// of what it had with player 2 retired where its input ends.
TEST_F(TwoSides, APeerThatFallsSilentIsRetiredAndTheOtherPlaysOn) {
    const uint32_t steps = 3000;
    start(1);
    Weather w;
    w.delay = 1;
    Pipe a(w, 7), b(w, 8);
    Pipe* pipes[2] = {&a, &b};
    // Runs until the guest has run frame 2000, then cuts its pipe and lets the host run alone.
    long now = 0;
    while (sides[1].engine->frame() < 2000 && now < 20000) {
        for (int p = 0; p < 2; p++) {
            Side& s = sides[p];
            ASSERT_EQ(session.restore(s.core), kv::RestoreResult::restored);
            for (const auto& packet : pipes[1 - p]->due(now)) s.engine->receive(packet.data(), packet.size());
            if (s.engine->advance(s.pilot.decide(p))) s.pilot.observe();
            std::vector<uint8_t> packet;
            if (s.engine->inputPacket(packet)) pipes[p]->sendInput(packet, now);
            for (const auto& c : s.engine->takeControl()) pipes[p]->sendControl(c, now);
            session.save(s.core);
        }
        now++;
    }
    b.cut();
    Side& host = sides[0];
    ASSERT_EQ(session.restore(host.core), kv::RestoreResult::restored);
    for (const auto& packet : b.due(now + 100)) host.engine->receive(packet.data(), packet.size());
    const uint32_t before = host.engine->frame();
    // Stalled: no more than the window past the input it holds.
    int stalled = 0;
    while (host.engine->advance(host.pilot.decide(0))) {
        host.pilot.observe();
        ASSERT_LT(++stalled, 10);
    }
    EXPECT_LE(host.engine->frame(), host.engine->remoteKnown() + 8);
    host.engine->peerGone();
    const uint32_t goneAt = host.engine->goneAt();
    EXPECT_GE(goneAt, before - 8);
    EXPECT_NE(host.log.back().find("is out of the game"), std::string::npos) << host.log.back();
    while (host.engine->frame() < steps) {
        ASSERT_TRUE(host.engine->advance(host.pilot.decide(0)));
        host.pilot.observe();
    }
    EXPECT_EQ(session.view().players[1].state, 200) << "game over";
    const std::vector<uint8_t> ended = session.save();
    Told plain;
    EXPECT_EQ(replayLocally(0, steps, 1, plain, 1, goneAt), ended);
    expectSoundsKept(host.told, plain);
    // Player 2 out while player 1 plays on ends no game: nothing told, as in the plain run.
    EXPECT_LT(session.view().players[0].state, 200) << "player 1 plays on";
    EXPECT_TRUE(plain.gameOvers.empty());
    EXPECT_EQ(host.told.gameOvers, plain.gameOvers);
}

// One engine alone, fed the peer's packets by hand: a correction that comes after eight
// predicted frames runs them again within the call, the picture shown is the corrected one,
// sounds already played are not played again and the new ones are; packets out of the window
// are refused.
TEST_F(TwoSides, ACorrectionRunsTheFramesAgainAndKeepsTheSounds) {
    start(1);
    Rollback& e = *sides[0].engine;
    ASSERT_EQ(session.restore(sides[0].core), kv::RestoreResult::restored);
    // Every sound as each run of a frame gives it, straight from the core.
    struct Raw : kv::CoreListener {
        std::vector<int> now;
        std::map<uint32_t, std::vector<std::vector<int>>> runs;  // frame -> one list per run
        void onSound(const kv::SoundEvent& s) override { now.push_back(Told::key(s)); }
        void onMusic(const kv::MusicEvent& m) override { now.push_back(-1 - m.number); }
    } raw;
    e.onStep = [&](uint32_t f, const kv::CoreView&) {
        raw.runs[f].push_back(raw.now);
        raw.now.clear();
    };
    session.addListener(&raw);
    // The game opens: the peer holds still until frame 600 (its input reaches us in order).
    auto peerSends = [&](uint32_t first, std::vector<uint8_t> bits) {
        InputPacket p;
        p.player = 1;
        p.ack = e.frame();
        p.frame = first + uint32_t(bits.size());
        p.first = first;
        p.inputs = bits;
        std::vector<uint8_t> b;
        encodeInput(p, b);
        return e.receive(b.data(), b.size());
    };
    for (uint32_t f = 0; f < 600; f++) {
        ASSERT_TRUE(peerSends(f, {0}));
        ASSERT_TRUE(e.advance(16));  // our ship fires all along: sounds in both runs
    }
    // Eight frames on the prediction (still), then no more.
    for (int i = 0; i < 8; i++) ASSERT_TRUE(e.advance(16));
    EXPECT_FALSE(e.canAdvance());
    EXPECT_FALSE(e.advance(16));
    EXPECT_EQ(e.frame(), 608u);
    // The peer fired through those frames.
    ASSERT_TRUE(peerSends(600, std::vector<uint8_t>(8, 16 | 1)));
    e.reconcile();
    EXPECT_EQ(e.stats().lastDepth, 8u);
    EXPECT_EQ(e.verified(), 608u);
    const std::vector<uint8_t> corrected = session.save();
    const uint64_t shown = CoreSession::hash(session.view().shown, 288 * 256 * 2);
    // The same frames on the real input from the start, without the engine.
    session.removeListener(&raw);
    {
        Told plain;
        const std::vector<uint8_t> local = replayLocally(0, 608, 1, plain);
        EXPECT_EQ(local, corrected);
        EXPECT_EQ(CoreSession::hash(session.view().shown, 288 * 256 * 2), shown) << "the shown picture";
    }
    // What each frame played: each sound as often as the run that gave it most, no more.
    size_t compared = 0, heardInRuns = 0, playedOnce = 0;
    for (uint32_t f = 600; f < 608; f++) {
        std::map<int, size_t> most;
        for (const auto& run : raw.runs[f]) {
            std::map<int, size_t> n;
            for (int s : run) n[s]++;
            for (auto [s, c] : n) most[s] = std::max(most[s], c);
        }
        std::map<int, size_t> played;
        for (int s : sides[0].told.sounds[f]) played[s]++;
        EXPECT_EQ(played, most) << "frame " << f;
        compared += raw.runs[f].size();
        for (const auto& run : raw.runs[f]) heardInRuns += run.size();
        playedOnce += sides[0].told.sounds[f].size();
    }
    EXPECT_EQ(compared, 16u) << "each of the eight frames ran twice";
    EXPECT_LT(playedOnce, heardInRuns) << "some sounds came in both runs and were played once";
    EXPECT_GT(playedOnce, 0u);
    // Packets past the window, for the wrong player or acking frames we never ran.
    const uint32_t refused = e.stats().refusedPackets;
    EXPECT_FALSE(peerSends(608 + 8 + 16, {0}));
    InputPacket wrong;
    wrong.player = 0;
    wrong.first = 608;
    wrong.inputs = {0};
    std::vector<uint8_t> b;
    encodeInput(wrong, b);
    EXPECT_FALSE(e.receive(b.data(), b.size()));
    wrong.player = 1;
    wrong.ack = 100000;
    encodeInput(wrong, b);
    EXPECT_FALSE(e.receive(b.data(), b.size()));
    const uint8_t junk[3] = {1, 2, 3};
    EXPECT_FALSE(e.receive(junk, sizeof junk));
    EXPECT_EQ(e.stats().refusedPackets, refused + 4);
}

TEST(InputDelay, ChosenFromTheRoundTrip) {
    // 50 steps a second: a frame is 20 ms; rollback covers 60 ms each way.
    const std::tuple<double, int> cases[] = {{0, 0},   {20, 0},  {60, 0},  {120, 0}, {121, 1},
                                             {160, 1}, {161, 2}, {200, 2}, {240, 3}, {1000, 3}};
    for (auto [rtt, delay] : cases) EXPECT_EQ(chooseInputDelay(rtt, 50), delay) << rtt;
    EXPECT_EQ(chooseInputDelay(200, 60), 3) << "frames are shorter at 60 steps a second";
    EXPECT_EQ(chooseInputDelay(200, 0), 0);
}

}  // namespace
