// The net session over real ENet sockets on 127.0.0.1, both sides in this process on the one
// core (each side's state put in before its turn): the handshake, pause by either side holding
// both, and a side that leaves.
#include "game/net/NetSession.h"
#include "game/session/CoreSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kv::net;
using Clock = std::chrono::steady_clock;

// Both sides share one core: before each side's turn its saved state goes into the core, and after
// the turn the core is saved back, so the two games never mix.
class Loopback : public ::testing::Test {
protected:
    kv::CoreSession core;
    // Transport 0 hosts and transport 1 joins it, so `sides[0]` is the host and `sides[1]` the
    // guest.
    Transport transports[2];
    std::unique_ptr<NetSession> sides[2];
    std::vector<uint8_t> states[2];
    std::vector<std::string> logs[2];

    void SetUp() override {
        ASSERT_TRUE(core.load(std::string(KORVANE_BIN_DIR) + "/res/", 6, 288));
        std::string why;
        ASSERT_TRUE(transports[0].host(0, "127.0.0.1", &why)) << why;
        // The join needs the port the host just bound, so the host must be set up first.
        ASSERT_TRUE(transports[1].join("127.0.0.1:" + std::to_string(transports[0].port()), &why)) << why;
        for (int p = 0; p < 2; p++) {
            NetOptions o;
            o.player = p;
            o.inputDelay = 1;
            o.silenceMs = 1500;
            sides[p] = std::make_unique<NetSession>(core, transports[p], o);
            // Each side's log lines are kept apart; the leave check reads the host's last line.
            sides[p]->log = [this, p](const std::string& line) { logs[p].push_back(line); };
            // Each side's state starts as the core stands right after that side is built.
            core.save(states[p]);
        }
    }

    // Runs `what` on each side with its state in the core, until `done` or the deadline.
    bool until(const std::function<bool()>& done, const std::function<void(int)>& what, int seconds = 20) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        // `done` is checked before every round, so a condition that already holds returns true
        // without running either side.
        while (!done()) {
            if (Clock::now() > deadline) return false;
            for (int p = 0; p < 2; p++) {
                // A side that was reset (the guest after it leaves) is skipped, and only the other
                // one runs.
                if (!sides[p]) continue;
                EXPECT_EQ(core.restore(states[p]), kv::RestoreResult::restored);
                what(p);
                core.save(states[p]);
            }
        }
        return true;
    }
    // The host always presses 2 and the guest 8, which is how the checks after the first `play`
    // tell whose input arrived.
    bool play(uint32_t frames) {
        return until(
            [&] { return sides[0]->engine()->verified() >= frames && sides[1]->engine()->verified() >= frames; },
            [&](int p) { sides[p]->frame(uint8_t(p == 0 ? 2 : 8)); });
    }
};

TEST_F(Loopback, HandshakePauseAndLeave) {
    // Both sides are polled until neither is still connecting; that may end in failure, so the
    // next two checks name the state and print the message.
    ASSERT_TRUE(until(
        [&] {
            return sides[0]->state() != NetSession::State::connecting &&
                   sides[1]->state() != NetSession::State::connecting;
        },
        [&](int p) { sides[p]->poll(1); }));
    ASSERT_EQ(sides[0]->state(), NetSession::State::playing) << sides[0]->message();
    ASSERT_EQ(sides[1]->state(), NetSession::State::playing) << sides[1]->message();
    EXPECT_EQ(sides[1]->inputDelay(), 1) << "the setting fixes it";
    ASSERT_TRUE(play(100));
    EXPECT_EQ(sides[0]->engine()->inputOf(1, 50), 8) << "the guest's input reached the host";
    EXPECT_EQ(sides[1]->engine()->inputOf(0, 50), 2) << "the host's input reached the guest";

    // The guest pauses: once the host hears it, neither runs a frame.
    sides[1]->setPaused(true);
    // The pause travels over the network, so the test polls until the host reports it.
    ASSERT_TRUE(until([&] { return sides[0]->paused(); }, [&](int p) { sides[p]->poll(1); }));
    const uint32_t held[2] = {sides[0]->engine()->frame(), sides[1]->engine()->frame()};
    // During fifty rounds every `frame` call must refuse to run, and afterwards the frame counters
    // must not have moved.
    for (int i = 0; i < 50; i++)
        for (int p = 0; p < 2; p++) {
            ASSERT_EQ(core.restore(states[p]), kv::RestoreResult::restored);
            EXPECT_FALSE(sides[p]->frame(0));
            core.save(states[p]);
        }
    EXPECT_EQ(sides[0]->engine()->frame(), held[0]);
    EXPECT_EQ(sides[1]->engine()->frame(), held[1]);
    sides[1]->setPaused(false);
    ASSERT_TRUE(until([&] { return !sides[0]->paused(); }, [&](int p) { sides[p]->poll(1); }));
    ASSERT_TRUE(play(200));
    EXPECT_EQ(states[0].size(), states[1].size());

    // The guest leaves: the host's engine retires player 2 where its input ends.
    ASSERT_EQ(core.restore(states[1]), kv::RestoreResult::restored);
    sides[1]->leave(200);
    sides[1].reset();
    ASSERT_TRUE(until([&] { return sides[0]->peerGone(); }, [&](int p) { sides[p]->frame(0); }, 10));
    // The host retires player 2 at frame 200 or later, not before the last input it was sent.
    EXPECT_GE(sides[0]->engine()->goneAt(), 200u);
    ASSERT_FALSE(logs[0].empty());
    EXPECT_NE(logs[0].back().find("player 2 is out of the game"), std::string::npos) << logs[0].back();
    EXPECT_GT(sides[0]->bytesSent(), 0u);
    EXPECT_GT(sides[0]->bytesReceived(), 0u);
}

// A join to a port where nobody answers fails within the handshake's time, saying so.
TEST(NetSessionAlone, NoOneAnswers) {
    kv::CoreSession core;
    Transport t;
    std::string why;
    // The join call succeeds even though nobody answers on port 9; the failure comes only when the
    // 300 ms handshake time runs out.
    ASSERT_TRUE(t.join("127.0.0.1:9", &why)) << why;
    NetOptions o;
    o.player = 1;
    o.handshakeMs = 300;
    NetSession s(core, t, o);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (s.state() == NetSession::State::connecting && Clock::now() < deadline) s.poll(10);
    EXPECT_EQ(s.state(), NetSession::State::failed);
    EXPECT_FALSE(s.message().empty());
}

TEST(TransportAddress, HostAndPortAtTheirBounds) {
    ENetAddress a;
    std::string why;
    EXPECT_TRUE(Transport::parseAddress("127.0.0.1:1", a, &why)) << why;
    EXPECT_EQ(a.port, 1);
    EXPECT_TRUE(Transport::parseAddress("127.0.0.1:65535", a, &why)) << why;
    EXPECT_EQ(a.port, 65535);
    // Each bad form, whether a zero, too large or negative port, an empty port, no host, no colon
    // or junk after the digits, must be refused with a reason.
    for (const char* bad :
         {"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:", ":7710", "127.0.0.1", "127.0.0.1:77x"}) {
        EXPECT_FALSE(Transport::parseAddress(bad, a, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
