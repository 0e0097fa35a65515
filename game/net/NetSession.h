#pragma once
// One online two-player game as the play screen or the headless runner drives it: the
// handshake over a Transport, then the rollback engine fed one local input a frame. Player 1
// plays on the host, player 2 on the guest.
//
// Each frame: frame(bits) takes the network's packets, lets the frame pass when this side runs
// ahead of the other (time sync), runs the next frame on the local bits and sends the inputs;
// view() is then the latest predicted step, the picture to show.
#include "game/net/Rollback.h"
#include "game/net/Transport.h"
#include "game/session/CoreSession.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kv::net {

struct NetOptions {
    int player = 0;  // 0 the host, 1 the guest
    int difficulty = 1;
    int frameWidth = 288;
    int tickRate = 50;
    uint64_t dataHash = 0;         // hashDataFolder of the data the core loaded
    int inputDelay = -1;           // 0-3 fixes it; -1 chooses it from the round trip at the start
    uint32_t handshakeMs = 15000;  // no agreed handshake within this: failed
    uint32_t silenceMs = 5000;     // the peer sent nothing for this long: gone
    int checkInterval = 0;         // 0: half a second of frames
};

// A hash of every file under a folder (names and bytes, in name order): two sides whose data
// files differ in any byte do not play together.
uint64_t hashDataFolder(const std::string& folder);

class NetSession {
public:
    enum class State {
        connecting,  // waiting for the peer and its hello
        playing,     // the game runs (perhaps alone, see peerGone)
        refused,     // the handshakes differ: message() says how
        failed,      // no peer within the time, or the connection dropped before the game
    };

    NetSession(CoreSession& core, Transport& transport, const NetOptions& options);
    ~NetSession();

    // Takes what the network brought (waiting up to `waitMs` for the first thing) and answers
    // it; during the handshake this is all there is to call.
    void poll(uint32_t waitMs = 0);
    State state() const { return m_state; }
    const std::string& message() const { return m_message; }

    // One frame of play: false when no frame ran (stretched, paused, or waiting for the peer's
    // input at the edge of the window). With `run` false no frame runs, but the packets still
    // come and go (a side that reached its last frame waits for the other).
    bool frame(uint8_t localBits, bool run = true);
    const CoreView& view() const { return m_core.view(); }
    // The engine, once playing (frame counts, the agreed inputs).
    Rollback* engine() { return m_engine.get(); }
    // The game's events (sounds, music, pages, game over), told as the engine tells them; a
    // listener may be added before the game begins.
    void addListener(CoreListener* listener);
    void removeListener(CoreListener* listener);

    // Pause by either player holds both.
    void setPaused(bool paused);
    bool paused() const { return m_pausedHere || m_pausedThere; }
    bool pausedThere() const { return m_pausedThere; }

    // Says goodbye: our ack of the peer's inputs goes first, then the connection closes.
    void leave(uint32_t waitMs = 1000);

    // What the heads-up display shows.
    double roundTripMs() const { return m_rttMs; }
    int inputDelay() const { return m_delay; }
    uint32_t rollbackDepth() const { return m_engine ? m_engine->stats().lastDepth : 0; }
    bool peerGone() const { return m_engine && m_engine->remoteGone(); }
    uint32_t stretches() const { return m_stretches; }
    uint64_t bytesSent() const { return m_transport.bytesSent(); }
    uint64_t bytesReceived() const { return m_transport.bytesReceived(); }
    std::function<void(const std::string&)> log;

private:
    void handle(const std::vector<uint8_t>& bytes);
    void begin();
    void sendControl();
    void ping();
    void say(const std::string& line);
    uint32_t now() const;

    CoreSession& m_core;
    Transport& m_transport;
    NetOptions m_options;
    Hello m_mine;
    State m_state = State::connecting;
    std::string m_message;
    std::unique_ptr<Rollback> m_engine;
    std::vector<CoreListener*> m_listeners;
    bool m_helloSent = false, m_helloAgreed = false;
    uint32_t m_started = 0, m_lastHeard = 0, m_lastPing = 0, m_lastInputSent = 0;
    int m_pongs = 0;
    double m_rttMs = 0;
    int m_delay = 0;
    bool m_pausedHere = false, m_pausedThere = false;
    uint32_t m_stretches = 0;
};

}  // namespace kv::net
