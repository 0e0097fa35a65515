/*
 * Runs the client side of the lobby handshake on a game's ENet host. poll() drives a state machine
 * that sends requests to the server and punches to the partner, while Intercept, installed as the
 * host's hook, passes each incoming datagram to Receive, which answers punches itself and hands
 * the server's answers to FromServer. Both paths share the state, code, token, tag and the time
 * stamps that poll() compares against Now(). The hook is set in the constructor and taken back in
 * the destructor, which dereferences the host, so the host must outlive the client.
 */
#include "game/lobby/LobbyClient.h"

#include "game/lobby/LobbyWire.h"

#include <chrono>
#include <map>

using namespace LobbyWire;

namespace {

// ENet's hook has no user pointer: the client of each hooked host.
std::map<ENetHost*, LobbyClient*>& Clients() {
    static std::map<ENetHost*, LobbyClient*> clients;
    return clients;
}

bool SameAddress(const ENetAddress& a, const ENetAddress& b) {
    return a.host == b.host && a.port == b.port;
}

}  // namespace

// The previous hook is saved before ours replaces it, so the destructor can put it back and
// Intercept can hand non-lobby datagrams on to it.
LobbyClient::LobbyClient(ENetHost* host, const ENetAddress& server, const Timing& timing)
    : m_enet(host), m_previous(host->intercept), m_server(server), m_timing(timing) {
    Clients()[host] = this;
    host->intercept = &LobbyClient::Intercept;
}

// The saved hook goes back first and the map entry goes second, so no later datagram is routed to
// this destroyed client.
LobbyClient::~LobbyClient() {
    m_enet->intercept = m_previous;
    Clients().erase(m_enet);
}

double LobbyClient::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returning 1 tells ENet the datagram was consumed and 0 lets ENet process it. Lobby datagrams
// stop here; everything else goes to the hook that was there before ours, or straight to ENet when
// there was none.
int LobbyClient::Intercept(ENetHost* host, ENetEvent* event) {
    auto it = Clients().find(host);
    if (it == Clients().end()) return 0;
    LobbyClient* self = it->second;
    if (self->Receive(host->receivedAddress, host->receivedData, host->receivedDataLength)) return 1;
    return self->m_previous ? self->m_previous(host, event) : 0;
}

void LobbyClient::Send(const ENetAddress& to, const Message& m) {
    uint8_t bytes[kMaxSize];
    ENetBuffer buffer;
    buffer.data = bytes;
    buffer.dataLength = Encode(m, bytes);
    // A datagram the socket cannot take now is lost like any other; it is sent again.
    enet_socket_send(m_enet->socket, &to, &buffer, 1);
}

void LobbyClient::SendRequest(uint8_t type) {
    Message m;
    m.type = Type(type);
    m.code = m_code;
    m.token = m_token;
    Send(m_server, m);
    m_lastSent = Now();
}

void LobbyClient::Fail(const std::string& message) {
    m_state = State::Failed;
    m_message = message;
}

// Clears whatever an earlier attempt left behind, then sends the first request at once rather than
// waiting for poll(). A host starts with code 0 and no code text because the server picks the
// code.
void LobbyClient::Start(bool host, uint64_t code) {
    m_host = host;
    m_relayAsked = false;
    m_code = code;
    m_token = m_tag = 0;
    m_codeText = host ? std::string() : FormatCode(code);
    m_message.clear();
    m_peer = ENetAddress{};
    m_state = State::Contacting;
    m_since = Now();
    SendRequest(host ? Host : Join);
}

bool LobbyClient::hostRoom() {
    if (m_state != State::Idle && m_state != State::Failed) return false;
    Start(true, 0);
    return true;
}

bool LobbyClient::join(const std::string& code) {
    if (m_state != State::Idle && m_state != State::Failed) return false;
    uint64_t value = 0;
    if (!ParseCode(code, value)) {
        m_host = false;
        Fail("That is not a room code: nine letters, like ABC-DEF-GHJ");
        return false;
    }
    Start(false, value);
    return true;
}

// A zero token means the server never gave us one (a guest still Contacting, or a host before
// Room), so there is no room to close and no Leave is sent.
void LobbyClient::cancel() {
    if (m_token != 0) SendRequest(Leave);
    m_state = State::Idle;
    m_token = 0;
}

void LobbyClient::poll() {
    const double now = Now();
    const double inState = now - m_since;
    // A negative time stamp means never, which makes the first send due at once; after Room sets
    // m_lastSent to -1, for example, the first KeepAlive leaves on the next poll.
    auto due = [&](double last, double every) { return last < 0 || now - last >= every; };
    switch (m_state) {
    case State::Idle:
    case State::Failed: return;
    case State::Contacting:
        // With the defaults the request is resent every 0.25 s and the attempt fails 5 s after
        // Start, after about twenty tries.
        if (inState >= m_timing.giveUp) return Fail("The lobby server does not answer");
        if (due(m_lastSent, m_timing.retry)) SendRequest(m_host ? Host : Join);
        return;
    case State::Waiting:
        // The server never calls: the host learns of its guest in the answer to this.
        if (due(m_lastSent, m_timing.waitEvery)) SendRequest(KeepAlive);
        return;
    case State::PeerKnown:
        // Prove our address to the server at once, so that it can relay if need be.
        SendRequest(KeepAlive);
        m_state = State::Punching;
        m_since = now;
        m_lastPunch = -1;
        // The recursion runs the Punching case in the same call with m_lastPunch at -1, so the
        // first punch leaves at once.
        return poll();
    case State::Punching:
        // Once the relay is asked for, punching never resumes. With the defaults punching lasts 3
        // s, then Relay is resent every 0.25 s until 8 s after punching began, when the attempt
        // fails.
        if (!m_relayAsked && inState >= m_timing.punchFor) m_relayAsked = true;
        if (m_relayAsked) {
            if (inState >= m_timing.punchFor + m_timing.giveUp)
                return Fail("No way through to the other player, not even through the lobby's relay");
            if (due(m_lastSent, m_timing.retry)) SendRequest(Relay);
            return;
        }
        if (due(m_lastPunch, m_timing.punchEvery)) {
            Message punch;
            punch.type = Punch;
            punch.tag = m_tag;
            Send(m_peer, punch);
            m_lastPunch = now;
        }
        return;
    case State::Direct:
    case State::Relayed:
        if (due(m_lastSent, m_timing.keepAlive)) SendRequest(KeepAlive);
        return;
    }
}

// Any datagram with the magic is consumed even when it does not decode, so malformed lobby traffic
// never reaches ENet.
bool LobbyClient::Receive(const ENetAddress& from, const uint8_t* data, size_t size) {
    if (!IsLobby(data, size)) return false;
    Message m;
    if (!Decode(data, size, m)) return true;
    if (SameAddress(from, m_server)) {
        FromServer(m);
        return true;
    }
    const bool partner =
        m_state >= State::PeerKnown && m_state != State::Failed && SameAddress(from, m_peer) && m.tag == m_tag;
    if (!partner) return true;
    if (m.type == Punch) {
        // Answered even once we are through: the partner may still be waiting for it.
        Message ack;
        ack.type = PunchAck;
        ack.tag = m_tag;
        Send(m_peer, ack);
    } else if (m.type == PunchAck && m_state == State::Punching && !m_relayAsked) {
        m_state = State::Direct;
        m_since = Now();
    }
    return true;
}

void LobbyClient::FromServer(const Message& m) {
    // A host still Contacting has no code yet and takes any answer; in every other case the answer
    // must name our room.
    const bool ours = m.code == m_code || (m_host && m_state == State::Contacting);
    if (!ours) return;
    switch (m.type) {
    case LobbyWire::Room:
        if (m_state != State::Contacting || !m_host) return;
        m_code = m.code;
        m_token = m.token;
        m_codeText = FormatCode(m.code);
        m_state = State::Waiting;
        m_since = Now();
        m_lastSent = -1;
        return;
    case Peer:
        if (m_state != State::Contacting && m_state != State::Waiting) return;
        m_code = m.code;
        m_token = m.token;
        m_tag = m.tag;
        m_codeText = FormatCode(m.code);
        // The message holds the address in host byte order; ENetAddress keeps host in network
        // order but its port in host order.
        m_peer.host = ENET_HOST_TO_NET_32(m.ip);
        m_peer.port = m.port;
        m_state = State::PeerKnown;
        m_since = Now();
        return;
    case RelayOn:
        if (m_state == State::PeerKnown || m_state == State::Punching || m_state == State::Direct) {
            m_state = State::Relayed;
            m_since = Now();
        }
        return;
    case Refused:
        // A game already playing directly does not need the room any more.
        if (m_state == State::Direct || m_state == State::Idle || m_state == State::Failed) return;
        Fail(ReasonText(m.reason));
        return;
    default: return;
    }
}
