#pragma once
// How a game finds its partner for online play, through the lobby of korvane-scores
// (the wire format and the server's rules are in LobbyWire.h).
//
// The client works on the caller's ENet host: it sends its datagrams from the host's
// own socket and reads the answers through the host's intercept hook, so the address
// the server sees (and tells the partner) is the one the game's ENet traffic uses.
// Answers therefore arrive while the caller services the host (enet_host_service);
// ENet's own datagrams pass through untouched. One client per host at a time; it
// restores the host's previous hook when it is destroyed.
//
// A host calls hostRoom() and shows code() once the state is Waiting; a guest calls
// join(code). Both then call poll() every frame until the state is Direct or Relayed
// (connect ENet to connectAddress(): the guest connects, the host accepts) or Failed
// (show message()). A side that went Direct can still turn Relayed when its partner
// could not get through; the relay carries ENet's datagrams both ways through the
// server's port, so a relayed guest connects ENet to the server's address.

#include <enet/enet.h>

#include <cstdint>
#include <string>

namespace LobbyWire {
struct Message;
}

// The lobby client's pace, in seconds; the defaults are the ones the game uses.
struct LobbyTiming {
    double retry = 0.25;      // a request without an answer is sent again after this
    double giveUp = 5.0;      // the server has this long to answer (and to relay)
    double punchEvery = 0.1;  // one punch this often while punching
    double punchFor = 3.0;    // punching this long without an answer asks for the relay
    double keepAlive = 2.0;   // "still here" to the server once a partner is known
    double waitEvery = 0.25;  // the host asks this often whether a guest came
};

class LobbyClient {
public:
    enum class State {
        Idle,
        Contacting,  // asked for a room, or to join one; waiting for the server
        Waiting,     // host: the room is open (code() is set), no guest yet
        PeerKnown,   // the partner's address is known (peerAddress())
        Punching,    // sending to the partner until a datagram comes back
        Direct,      // the partner answers directly
        Relayed,     // the server forwards between us
        Failed,      // see message()
    };

    using Timing = LobbyTiming;

    // `server` is the lobby's UDP address. The client hooks `host` until destroyed.
    LobbyClient(ENetHost* host, const ENetAddress& server, const Timing& timing = Timing());
    ~LobbyClient();
    LobbyClient(const LobbyClient&) = delete;
    LobbyClient& operator=(const LobbyClient&) = delete;

    // Asks for a room; false unless the client is Idle or Failed.
    bool hostRoom();
    // Joins the room with this code (as shown, with or without dashes, any case); false,
    // with the state Failed and a message, when the text is not a code.
    bool join(const std::string& code);
    // Leaves the room (the server closes it) and goes back to Idle.
    void cancel();
    // Sends what is due; never blocks. Call every frame.
    void poll();

    State state() const { return m_state; }
    bool isHost() const { return m_host; }
    // The room's code as shown to players ("ABC-DEF-GHJ"); empty until known.
    const std::string& code() const { return m_codeText; }
    // Failed: what went wrong, for the screen.
    const std::string& message() const { return m_message; }
    // The partner's address as the server sees it (from PeerKnown on).
    const ENetAddress& peerAddress() const { return m_peer; }
    // Where ENet connects: the partner when Direct, the server when Relayed.
    const ENetAddress& connectAddress() const { return m_state == State::Relayed ? m_server : m_peer; }

private:
    static int Intercept(ENetHost* host, ENetEvent* event);
    // True when the datagram was the lobby's (consumed), false to hand it on.
    bool Receive(const ENetAddress& from, const uint8_t* data, size_t size);
    void FromServer(const LobbyWire::Message& m);
    void Send(const ENetAddress& to, const LobbyWire::Message& m);
    void SendRequest(uint8_t type);
    void Start(bool host, uint64_t code);
    void Fail(const std::string& message);
    double Now() const;

    ENetHost* m_enet;
    ENetInterceptCallback m_previous;
    ENetAddress m_server;
    ENetAddress m_peer{};
    Timing m_timing;
    State m_state = State::Idle;
    bool m_host = false;
    bool m_relayAsked = false;
    uint64_t m_code = 0, m_token = 0, m_tag = 0;
    std::string m_codeText, m_message;
    double m_since = 0;      // the state (or the request) began
    double m_lastSent = -1;  // the last request or keep-alive to the server
    double m_lastPunch = -1;
};
