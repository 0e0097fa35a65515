/*
 * Drives one online game from connection to play. poll() drains the transport and answers the
 * handshake: on connect it sends our hello and a ping, checks the peer's hello with compatible(),
 * and averages the round trip from pongs. Once the hellos agree and enough pongs came back, or the
 * measuring time ran out, begin() starts the core and builds the Rollback engine. From then on,
 * frame() polls, runs or stretches one engine step, sends the engine's input packet and queued
 * control packets, and flushes. Packets the session does not handle itself go to the engine, which
 * also counts undecodable ones as refused.
 */
#include "game/net/NetSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kv::net {

namespace {

constexpr uint32_t pingEveryMs = 250;
// The round trip is measured by this many pings before the input delay is chosen, or for at
// most this long.
constexpr int pingsBeforeStart = 3;
// poll() adds a further second to this, so once the hellos agree, play starts at most 3000 ms
// after construction even with fewer than three pongs.
constexpr uint32_t measureAtMostMs = 2000;

}  // namespace

// Names are paths relative to the folder, sorted so directory order does not matter. The hash is
// seeded with the file count, and each file folds the running hash, its name's hash and its bytes'
// hash into the next one, so order, names and contents all count. A missing or empty folder yields
// 0.
uint64_t hashDataFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // Any iteration error ends the listing quietly, so an unreadable subfolder shortens the list
    // rather than failing.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) names.push_back(fs::relative(it->path(), folder, ec).generic_string());
    std::sort(names.begin(), names.end());
    uint64_t h = names.size();
    std::vector<uint8_t> bytes;
    for (const std::string& name : names) {
        std::ifstream in(fs::path(folder) / name, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const uint64_t parts[3] = {h, CoreSession::hash(name.data(), name.size()),
                                   bytes.empty() ? 0 : CoreSession::hash(bytes.data(), bytes.size())};
        h = CoreSession::hash(parts, sizeof parts);
    }
    return h;
}

NetSession::NetSession(CoreSession& core, Transport& transport, const NetOptions& options)
    : m_core(core), m_transport(transport), m_options(options) {
    // Any player other than 1 becomes the host (0), and the hello carries that clamped value.
    m_options.player = options.player == 1 ? 1 : 0;
    m_mine.dataHash = options.dataHash;
    m_mine.difficulty = uint8_t(options.difficulty);
    m_mine.frameWidth = uint16_t(options.frameWidth);
    m_mine.tickRate = uint16_t(options.tickRate);
    m_mine.player = uint8_t(m_options.player);
    m_started = now();
    m_lastHeard = m_started;
    if (m_transport.connected()) poll(0);
}

NetSession::~NetSession() = default;

uint32_t NetSession::now() const {
    // ENet's millisecond clock is 32-bit and wraps, so every elapsed time here is an unsigned
    // difference, which survives the wrap.
    return enet_time_get();
}

void NetSession::say(const std::string& line) {
    if (log)
        log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void NetSession::poll(uint32_t waitMs) {
    std::vector<uint8_t> bytes;
    for (;;) {
        const Transport::Happened h = m_transport.service(waitMs, bytes);
        // Only the first service call may wait; the rest of the loop drains what is already
        // queued.
        waitMs = 0;
        if (h == Transport::Happened::nothing) break;
        if (h == Transport::Happened::connected) {
            m_lastHeard = now();
            std::vector<uint8_t> hello;
            encodeHello(m_mine, hello);
            m_transport.send(channelControl, hello);
            m_helloSent = true;
            ping();
        } else if (h == Transport::Happened::disconnected) {
            // Losing the peer mid-game does not end the session: the engine plays on alone. In
            // other states the disconnect is ignored.
            if (m_state == State::playing) {
                m_engine->peerGone();
            } else if (m_state == State::connecting) {
                m_state = State::failed;
                m_message = "the other side closed the connection before the game began";
            }
        } else {
            m_lastHeard = now();
            handle(bytes);
        }
    }
    const uint32_t t = now();
    if (m_transport.connected() && t - m_lastPing >= pingEveryMs) ping();
    if (m_state == State::connecting) {
        // Both the start wait and the handshake limit run from construction, not from the
        // connection.
        if (m_helloAgreed && (m_pongs >= pingsBeforeStart || t - m_started >= measureAtMostMs + 1000))
            begin();
        else if (t - m_started >= m_options.handshakeMs) {
            m_state = State::failed;
            m_message = m_transport.connected() ? "the other side did not answer the handshake"
                                                : "no one connected within the time";
        }
    }
    if (m_state == State::playing) {
        // Signed, so m_lastHeard set a moment after t reads as slightly negative rather than as a
        // huge unsigned gap.
        const int32_t quiet = int32_t(now() - m_lastHeard);  // may be just below 0 after begin()
        if (!m_engine->remoteGone() && quiet >= int32_t(m_options.silenceMs)) m_engine->peerGone();
        sendControl();
    }
}

void NetSession::ping() {
    m_lastPing = now();
    std::vector<uint8_t> p;
    encodePing(false, m_lastPing, p);
    m_transport.send(channelInput, p, true);
}

void NetSession::handle(const std::vector<uint8_t>& bytes) {
    Message m;
    std::string why;
    // The engine's receive decodes again, fails and counts a refused packet. Before the game
    // begins, such bytes are just dropped.
    if (!decode(bytes.data(), bytes.size(), m, &why)) {
        if (m_engine) m_engine->receive(bytes.data(), bytes.size());  // counted there
        return;
    }
    switch (m.kind) {
    case Kind::hello: {
        Refusal r;
        if (m_state != State::connecting) break;
        if (!compatible(m_mine, m.hello, &r)) {
            m_state = State::refused;
            m_message = refusalText(r, m_mine, m.hello);
            std::vector<uint8_t> refuse;
            encodeRefuse(r, refuse);
            m_transport.send(channelControl, refuse);
            // Flushed at once, so the refusal leaves even if the caller closes the connection
            // next.
            m_transport.flush();
            say("netplay: refused: " + m_message);
        } else {
            m_helloAgreed = true;
        }
        break;
    }
    case Kind::refuse:
        if (m_state == State::connecting) {
            m_state = State::refused;
            m_message = describe(m.refusal);
            say("netplay: the other side refused: " + m_message);
        }
        break;
    case Kind::ping: {
        std::vector<uint8_t> pong;
        // The stamp goes back exactly as it came; Message::frame holds it.
        encodePing(true, m.frame, pong);
        m_transport.send(channelInput, pong, true);
        break;
    }
    case Kind::pong: {
        const uint32_t sample = now() - m.frame;
        // A stamp from the future wraps the unsigned difference to a huge value, which this
        // rejects.
        if (sample > 60000) break;  // not a stamp of ours
        // The first sample is taken as it is; later ones are blended in at one fifth. For example,
        // with 100 ms held and a 150 ms sample, the round trip becomes 110 ms.
        m_rttMs = m_pongs == 0 ? sample : m_rttMs * 0.8 + sample * 0.2;
        m_pongs++;
        break;
    }
    case Kind::pause: m_pausedThere = m.on; break;
    default:
        if (m_engine) m_engine->receive(m);
        // Before our game began the peer cannot have run far: what it sent again follows.
        break;
    }
}

void NetSession::begin() {
    // A fixed delay is capped at 3. Otherwise it is chosen from the round trip: 200 ms at 50 ticks
    // gives 2.
    m_delay =
        m_options.inputDelay >= 0 ? std::min(m_options.inputDelay, 3) : chooseInputDelay(m_rttMs, m_options.tickRate);
    m_core.setDifficulty(m_options.difficulty);
    m_core.startGame(true);
    RollbackConfig c;
    c.localPlayer = m_options.player;
    c.inputDelay = m_delay;
    // By default this is half a second of frames: 25 at 50 ticks.
    c.checkInterval = m_options.checkInterval > 0 ? m_options.checkInterval : std::max(1, m_options.tickRate / 2);
    m_engine = std::make_unique<Rollback>(m_core, c);
    m_engine->log = [this](const std::string& line) { say(line); };
    m_state = State::playing;
    // Reset so that the time spent in the handshake does not count toward silenceMs.
    m_lastHeard = now();
    char line[160];
    std::snprintf(line, sizeof line, "netplay: playing as player %d, round trip %.0f ms, input delay %d",
                  c.localPlayer + 1, m_rttMs, m_delay);
    say(line);
}

void NetSession::sendControl() {
    if (!m_engine) return;
    for (const auto& c : m_engine->takeControl()) m_transport.send(channelControl, c);
}

bool NetSession::frame(uint8_t localBits, bool run) {
    // Polling first lets newly arrived inputs be reconciled before this frame runs.
    poll(0);
    if (m_state != State::playing) return false;
    bool ran = false;
    if (!run) {
        m_engine->reconcile();
    } else if (!paused()) {
        const double frameMs = 1000.0 / std::max(1, m_options.tickRate);
        // The one-way trip in frames: 80 ms at 50 ticks is 40 / 20 = 2 frames. A stretch skips
        // this frame so the peer can catch up.
        if (m_engine->shouldStretch(m_rttMs / 2 / frameMs)) {
            m_engine->noteStretch();
            m_stretches++;
        } else {
            ran = m_engine->advance(localBits);
        }
    }
    std::vector<uint8_t> packet;
    if (!m_engine->remoteGone() && m_engine->inputPacket(packet)) m_transport.send(channelInput, packet);
    sendControl();
    // Out now, not at the next poll: a frame's input is worth its time.
    m_transport.flush();
    return ran;
}

void NetSession::setPaused(bool paused) {
    // Only changes are sent, so repeated calls with the same value send nothing.
    if (paused == m_pausedHere) return;
    m_pausedHere = paused;
    std::vector<uint8_t> p;
    encodePause(paused, p);
    m_transport.send(channelControl, p);
}

void NetSession::leave(uint32_t waitMs) {
    // Before the game begins there is no ack to send, and only the disconnect happens.
    if (m_engine) {
        std::vector<uint8_t> p;
        encodeLeave(m_engine->remoteKnown(), p);
        m_transport.send(channelControl, p);
    }
    m_transport.disconnect(waitMs);
}

}  // namespace kv::net
