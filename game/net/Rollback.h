#pragma once
// Rollback play of one two-player game on two machines, without the sockets: each side runs the
// whole game, plays its own input at once and predicts the other's by repeating the last one it
// has. When the real input arrives and differs, it puts back the state saved before the first
// wrong frame and runs the frames since again, within the same call. The packets it makes and
// takes are NetProtocol's; a transport carries them (NetSession), or a test hands them over.
//
// Input: a byte of digital bits per player and frame (up 1, right 2, down 4, left 8, fire 16,
// Nova 32), what the keyboard and the autopilot give. The local player's byte applies
// `inputDelay` frames after the frame it is given at.
//
// Sound, music and page events: played at once when a frame first runs. A frame run again keeps
// a list of what it already played; the same event again is not played twice, one it did not
// give before is played then (late, not lost). Game over is only told once its frame runs on
// both players' real input, so a score is never sent for a predicted end.
//
// Agreement: every `checkInterval` frames both sides send a hash of the state before that frame
// once it rests on real input. When the hashes differ, the host (player 1) sends its state, the
// guest restores it and runs the frames since again; each logs one line and play goes on.
//
// A peer that is gone: from the first frame of the peer's we do not have, its input is empty and
// its ship is retired before that frame runs (as if it lost its last life). Each side that stays
// decides this from what it holds alone, so its game stays deterministic.
#include "game/net/NetProtocol.h"
#include "game/session/CoreSession.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kv::net {

struct RollbackConfig {
    int localPlayer = 0;  // 0 the host, 1 the guest
    int inputDelay = 0;   // 0..3 frames
    int maxRollback = 8;
    int checkInterval = 25;  // frames between agreement checks: half a second at 50 steps a second
};

// The input delay for a measured round trip: none while rollback covers the distance (up to 60 ms
// each way), then one frame for every frame the trip is longer, at most 3.
int chooseInputDelay(double roundTripMs, int tickRate);

struct RollbackStats {
    uint32_t rollbacks = 0;  // times frames were run again
    uint32_t framesResimulated = 0;
    uint32_t lastDepth = 0;  // frames run again by the last rollback
    uint32_t deepest = 0;
    uint32_t checksSent = 0;
    uint32_t checksAgreed = 0;
    uint32_t repairs = 0;         // states sent (host) or restored (guest)
    uint32_t refusedPackets = 0;  // packets that did not decode or did not fit the window
};

class Rollback : private CoreListener {
public:
    // The session's core must hold the game's first frame (started, not yet stepped).
    Rollback(CoreSession& session, const RollbackConfig& config);
    ~Rollback() override;
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;

    // Listeners get the events as described above.
    void addListener(CoreListener* listener);
    void removeListener(CoreListener* listener);
    // Lines for the log (desync found, repaired, peer gone); stderr when unset.
    std::function<void(const std::string&)> log;
    // Called after every run of a frame, again when it is run again; the view is the state
    // after it.
    std::function<void(uint32_t frame, const CoreView&)> onStep;

    int localPlayer() const { return m_config.localPlayer; }
    int remotePlayer() const { return 1 - m_config.localPlayer; }
    const RollbackConfig& config() const { return m_config; }

    // The frame running now (while its events are told), else the next one.
    uint32_t running() const { return m_running; }
    // Frames run so far (the next frame's number).
    uint32_t frame() const { return m_frame; }
    // Frames that ran on both players' real input.
    uint32_t verified() const { return m_verified; }
    // The peer's frames we hold, and ours the peer holds.
    uint32_t remoteKnown() const { return uint32_t(m_remote.size()); }
    uint32_t peerAck() const { return m_peerAck; }
    // The peer's frame as its last packet said.
    uint32_t peerFrame() const { return m_peerFrame; }
    // Whether the next frame may run: no further than maxRollback frames past the peer's input.
    bool canAdvance() const;
    // Puts right what new remote input changed, then runs the next frame with the local bits.
    // False (nothing run) when it may not run yet.
    bool advance(uint8_t localBits);
    // Puts right what new remote input changed (advance does this first).
    void reconcile();
    // Whether this side is ahead of the peer by more than the trip explains, so it should let a
    // frame pass without running one (at most one in every 8 frames).
    bool shouldStretch(double oneWayFrames);
    void noteStretch() { m_sinceStretch = 0; }

    // A packet from the peer; false (and counted) when it is refused. Inputs, leave, checks and
    // repairs are taken here; the handshake and pause are the transport's.
    bool receive(const uint8_t* data, size_t size);
    bool receive(const Message& m);
    // The input packet to send now: the inputs the peer has not acknowledged, our ack of its.
    // False (out empty) before there is any input to send.
    bool inputPacket(std::vector<uint8_t>& out) const;
    // Control packets waiting to go on the reliable channel, in order; the list is emptied.
    std::vector<std::vector<uint8_t>> takeControl();

    // The peer has left or fell silent (see above).
    void peerGone();
    bool remoteGone() const { return m_gone; }
    uint32_t goneAt() const { return m_goneAt; }

    // Both players' inputs of the frames that ran on real input (the first verified() of them).
    uint8_t inputOf(int player, uint32_t frame) const;

    // For testing the repair: each time frame `frame` runs, one byte of the state before it is
    // flipped (the first from `offset` on that gives a state the core takes).
    void corruptAt(uint32_t frame, size_t offset);

    const RollbackStats& stats() const { return m_stats; }

private:
    struct Slot {
        uint32_t frame = UINT32_MAX;
        std::vector<uint8_t> state;  // before the frame ran
    };
    struct Event {
        int kind;  // 0 sound, 1 music, 2 page
        int a, b, c;
        bool operator==(const Event& o) const { return kind == o.kind && a == o.a && b == o.b && c == o.c; }
    };
    struct Heard {
        uint32_t frame = UINT32_MAX;
        std::vector<Event> played;
        std::vector<GameOverEvent> gameOvers;  // told once the frame is verified
    };
    enum class Run { fresh, again, repair };

    void onSound(const SoundEvent& e) override;
    void onMusic(const MusicEvent& e) override;
    void onPage(const PageEvent& e) override;
    void onGameOver(const GameOverEvent& e) override;

    uint8_t remoteFor(uint32_t f) const;
    void simulate(uint32_t f, Run run);
    void deliver(const Event& e);
    void afterVerified();
    void sendCheck(uint32_t k, const Slot& slot);
    void compareChecks();
    void takeInputs(const InputPacket& p);
    void takeRepair(const Repair& r);
    void say(const std::string& line);
    void corrupt();

    CoreSession& m_session;
    RollbackConfig m_config;
    std::vector<CoreListener*> m_listeners;
    std::vector<uint8_t> m_local;   // by frame, from 0; the first inputDelay are empty
    std::vector<uint8_t> m_remote;  // the peer's, as far as we hold them in order
    std::vector<uint8_t> m_used;    // the remote input each frame last ran with
    std::vector<Slot> m_ring;
    std::vector<Heard> m_heard;
    uint32_t m_frame = 0;
    uint32_t m_running = 0;
    uint32_t m_verified = 0;
    uint32_t m_told = 0;  // frames whose game-over events were told
    uint32_t m_peerAck = 0;
    uint32_t m_peerFrame = 0;
    uint32_t m_sinceStretch = 0;
    bool m_gone = false;
    uint32_t m_goneAt = 0;
    uint32_t m_forceFrom = UINT32_MAX;  // a frame that must run again whatever the inputs
    uint32_t m_corruptAt = UINT32_MAX;
    size_t m_corruptOffset = 0;
    // Capturing the events of the frame that runs.
    bool m_capturing = false;
    std::vector<Event> m_caught;
    std::vector<GameOverEvent> m_caughtOvers;
    // Agreement checks: ours and the peer's by frame; the host keeps its states to send.
    uint32_t m_nextCheck = 0;
    std::map<uint32_t, uint64_t> m_myChecks, m_peerChecks;
    std::map<uint32_t, std::vector<uint8_t>> m_checkStates;
    bool m_awaitingRepaired = false;
    uint32_t m_ignoreChecksBefore = 0;
    std::vector<std::vector<uint8_t>> m_control;
    RollbackStats m_stats;
};

}  // namespace kv::net
