/*
 * Runs a UDP lobby that pairs a host and a guest through a random room code, tells each one the
 * other's address, and relays their datagrams when asked. One thread, started by Start, polls the
 * socket, expires rooms and passes each datagram to Handle, which collects the answers in a vector
 * that Serve then sends. All room state sits under m_mutex: m_rooms by code, m_members mapping an
 * address to its room code, and m_hostedFrom counting rooms per host IP. Rooms are erased only in
 * Close, which keeps those three maps consistent.
 */
#include "server/Lobby.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

using namespace LobbyWire;

namespace {

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A 64-bit number from the kernel's CSPRNG.
uint64_t RandomWord() {
    uint64_t v = 0;
    uint8_t* p = reinterpret_cast<uint8_t*>(&v);
    size_t got = 0;
    // The loop runs until all eight bytes are filled, since getrandom can return fewer bytes or
    // fail when interrupted.
    while (got < sizeof(v)) {
        const ssize_t n = getrandom(p + got, sizeof(v) - got, 0);
        if (n > 0) got += size_t(n);
    }
    return v;
}

// A room code drawn uniformly below kCodeLimit (words past the last whole multiple of
// the limit are drawn again).
uint64_t RandomCode() {
    // cut is the largest multiple of kCodeLimit not above UINT64_MAX, so every code has equally
    // many words below it. In small numbers, words 0..9 with a limit of 4 give a cut of 8, and
    // 0..7 map twice each onto 0..3.
    const uint64_t cut = UINT64_MAX - UINT64_MAX % kCodeLimit;
    for (;;) {
        const uint64_t v = RandomWord();
        if (v < cut) return v % kCodeLimit;
    }
}

void Answer(std::vector<LobbyServer::Datagram>& out, const LobbyServer::Endpoint& to, const Message& m) {
    uint8_t bytes[kMaxSize];
    const size_t n = Encode(m, bytes);
    out.push_back({to, std::vector<uint8_t>(bytes, bytes + n)});
}

Message Refusal(uint64_t code, Reason reason) {
    Message m;
    m.type = Refused;
    m.code = code;
    m.reason = reason;
    return m;
}

const char* RefusalWord(Reason reason) {
    switch (reason) {
    case NoRoom: return "no_room";
    case RoomFull: return "room_full";
    case ServerFull: return "server_full";
    case AddressFull: return "address_full";
    case BadToken: return "bad_token";
    }
    return "other";
}

}  // namespace

LobbyServer::LobbyServer(const LobbyOptions& options)
    : m_options(options), m_limiter(options.requestsPerSecond, options.requestsPerSecond * 2) {}

LobbyServer::~LobbyServer() {
    Stop();
}

void LobbyServer::Refuse(const char* reason) {
    m_refused[reason]++;
}

void LobbyServer::Handle(const uint8_t* data, size_t size, const Endpoint& from, double now,
                         std::vector<Datagram>& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Oversized datagrams are dropped before anything else, relay traffic included.
    if (size > kMaxDatagram) return Refuse("too_large");
    if (!IsLobby(data, size)) return Relay(data, size, from, now, out);
    Message m;
    if (!Decode(data, size, m)) return Refuse("malformed");
    if (m.type != Host && m.type != Join && m.type != KeepAlive && m.type != LobbyWire::Relay && m.type != Leave)
        return Refuse("unexpected");
    // The limiter is keyed by the sender's IPv4 address as a decimal string, so all ports of one
    // address share one allowance; relayed datagrams left at the IsLobby check and never reach it.
    if (!m_limiter.Allow(std::to_string(from.ip), now)) return Refuse("rate_limited");
    HandleRequest(m, from, now, out);
}

void LobbyServer::HandleRequest(const Message& m, const Endpoint& from, double now, std::vector<Datagram>& out) {
    auto refuse = [&](uint64_t code, Reason reason) {
        Refuse(RefusalWord(reason));
        Answer(out, from, Refusal(code, reason));
    };
    // The Peer answer for the member at `self` of `room`.
    auto peer = [&](const Room& room, const Member& self, const Member& other) {
        Message a;
        a.type = Peer;
        a.code = room.code;
        a.token = self.token;
        a.tag = room.tag;
        a.ip = other.at.ip;
        a.port = other.at.port;
        Answer(out, self.at, a);
    };
    auto member = m_members.find(from);
    if (m.type == Host) {
        if (member != m_members.end()) {
            const Room& room = m_rooms.at(member->second);
            if (room.host.at == from) {
                // The answer was lost and the host asks again: the same room.
                Message a;
                a.type = LobbyWire::Room;
                a.code = room.code;
                a.token = room.host.token;
                return Answer(out, from, a);
            }
            // A sender already in another room is taken out of it; Close removes that whole room,
            // so its other member loses it too.
            Close(member->second);  // a guest that moved on
        }
        if (m_rooms.size() >= m_options.maxRooms) return refuse(0, ServerFull);
        // operator[] creates a zero count for a new address; when the limit refuses at zero (a
        // roomsPerAddress of 0), that entry is erased again so refusals leave nothing behind.
        size_t& hosted = m_hostedFrom[from.ip];
        if (hosted >= m_options.roomsPerAddress) {
            if (hosted == 0) m_hostedFrom.erase(from.ip);
            return refuse(0, AddressFull);
        }
        uint64_t code;
        // The code is drawn again until it is unused, so no two open rooms share a code.
        do code = RandomCode();
        while (m_rooms.count(code));
        Room& room = m_rooms[code];
        room.code = code;
        room.tag = RandomWord();
        room.host.at = from;
        room.host.token = RandomWord();
        // An unjoined room expires from made, and a joined one from heard.
        room.made = room.heard = now;
        hosted++;
        m_members[from] = code;
        m_roomsMade++;
        Message a;
        a.type = LobbyWire::Room;
        a.code = code;
        a.token = room.host.token;
        return Answer(out, from, a);
    }

    auto found = m_rooms.find(m.code);
    // Every request other than Host needs an existing room.
    if (found == m_rooms.end()) return refuse(m.code, NoRoom);
    Room& room = found->second;
    if (m.type == Join) {
        if (room.joined) {
            // The same guest asking again gets the same Peer answer and token, not a refusal.
            if (room.guest.at == from) return peer(room, room.guest, room.host);  // a lost answer
            return refuse(m.code, RoomFull);
        }
        // A host cannot join its own room as guest.
        if (room.host.at == from) return refuse(m.code, RoomFull);
        if (member != m_members.end()) Close(member->second);
        room.guest.at = from;
        room.guest.token = RandomWord();
        room.joined = true;
        room.heard = now;
        m_members[from] = room.code;
        m_joins++;
        return peer(room, room.guest, room.host);
    }

    // KeepAlive, Relay, Leave: only a member, from its address, with its token.
    Member* self = nullptr;
    Member* other = nullptr;
    if (room.host.at == from && room.host.token == m.token) {
        self = &room.host;
        other = &room.guest;
    } else if (room.joined && room.guest.at == from && room.guest.token == m.token) {
        self = &room.guest;
        other = &room.host;
    } else {
        return refuse(m.code, BadToken);
    }
    // A valid token from the member's own address marks it proven; the relay needs both members
    // proven.
    self->proven = true;
    // Once relaying, control messages no longer keep the room alive; only relayed datagrams
    // refresh heard.
    if (!room.relay) room.heard = now;
    if (m.type == Leave) return Close(room.code);
    if (m.type == LobbyWire::Relay) room.relayWanted = true;
    // On once both members proved their addresses, whichever asked and whoever came last.
    if (room.relayWanted && room.joined && other->proven && !room.relay) {
        room.relay = true;
        room.heard = room.filled = now;
        room.bytes = m_options.relayBytesPerSecond;
        room.packets = m_options.relayPacketsPerSecond;
    }
    // Once the relay is on, every valid control message is answered with RelayOn instead of Peer.
    if (room.relay) {
        Message a;
        a.type = RelayOn;
        a.code = room.code;
        return Answer(out, from, a);
    }
    // A host with no guest yet gets no answer to a KeepAlive.
    if (room.joined) peer(room, *self, *other);
}

void LobbyServer::Relay(const uint8_t* data, size_t size, const Endpoint& from, double now,
                        std::vector<Datagram>& out) {
    auto member = m_members.find(from);
    if (member == m_members.end()) return Refuse("not_member");
    Room& room = m_rooms.at(member->second);
    if (!room.relay) return Refuse("not_relaying");
    // Token buckets holding one second's worth at most.
    const double elapsed = std::max(0.0, now - room.filled);
    room.filled = now;
    room.bytes = std::min(m_options.relayBytesPerSecond, room.bytes + elapsed * m_options.relayBytesPerSecond);
    room.packets = std::min(m_options.relayPacketsPerSecond, room.packets + elapsed * m_options.relayPacketsPerSecond);
    // A refused datagram consumes nothing from either bucket.
    if (room.packets < 1.0 || room.bytes < double(size)) return Refuse("relay_rate");
    room.packets -= 1.0;
    room.bytes -= double(size);
    room.heard = now;
    m_relayedBytes += size;
    m_relayedPackets++;
    // The datagram goes to whichever member did not send it.
    const Endpoint& to = room.host.at == from ? room.guest.at : room.host.at;
    out.push_back({to, std::vector<uint8_t>(data, data + size)});
}

void LobbyServer::Close(uint64_t code) {
    auto it = m_rooms.find(code);
    if (it == m_rooms.end()) return;
    const Room& room = it->second;
    m_members.erase(room.host.at);
    if (room.joined) m_members.erase(room.guest.at);
    auto hosted = m_hostedFrom.find(room.host.at.ip);
    // The host's per-address count drops, and the entry is erased at zero so the map holds only
    // addresses with rooms.
    if (hosted != m_hostedFrom.end() && --hosted->second == 0) m_hostedFrom.erase(hosted);
    m_rooms.erase(it);
}

void LobbyServer::Expire(double now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Codes are gathered first because Close erases from m_rooms, which would invalidate the
    // loop's iterator.
    std::vector<uint64_t> expired;
    for (const auto& kv : m_rooms) {
        const Room& r = kv.second;
        // A room expires when it was never joined within unjoinedSeconds of being made, or when
        // nothing was heard for idleSeconds.
        if ((!r.joined && now - r.made >= m_options.unjoinedSeconds) || now - r.heard >= m_options.idleSeconds)
            expired.push_back(kv.first);
    }
    for (uint64_t code : expired) Close(code);
}

size_t LobbyServer::RoomsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rooms.size();
}

uint64_t LobbyServer::Joins() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_joins;
}

uint64_t LobbyServer::RelayedBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_relayedBytes;
}

uint64_t LobbyServer::RelayedPackets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_relayedPackets;
}

uint64_t LobbyServer::Refusals(const std::string& reason) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_refused.find(reason);
    return it == m_refused.end() ? 0 : it->second;
}

std::string LobbyServer::MetricsText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    auto family = [&](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    };
    auto value = [&](const char* name, uint64_t v) { out += std::string(name) + ' ' + std::to_string(v) + '\n'; };
    // Written in the Prometheus text format: a HELP and a TYPE line per family, then its samples,
    // with one refusal sample per reason label.
    family("korvane_scores_lobby_rooms_open", "gauge", "Lobby rooms open.");
    value("korvane_scores_lobby_rooms_open", m_rooms.size());
    family("korvane_scores_lobby_rooms_made_total", "counter", "Lobby rooms made for hosts.");
    value("korvane_scores_lobby_rooms_made_total", m_roomsMade);
    family("korvane_scores_lobby_joins_total", "counter", "Guests that joined a room.");
    value("korvane_scores_lobby_joins_total", m_joins);
    family("korvane_scores_lobby_relayed_bytes_total", "counter", "Bytes forwarded by the relay.");
    value("korvane_scores_lobby_relayed_bytes_total", m_relayedBytes);
    family("korvane_scores_lobby_relayed_packets_total", "counter", "Datagrams forwarded by the relay.");
    value("korvane_scores_lobby_relayed_packets_total", m_relayedPackets);
    family("korvane_scores_lobby_refused_total", "counter", "Lobby datagrams refused or dropped, by reason.");
    for (const auto& kv : m_refused)
        out += "korvane_scores_lobby_refused_total{reason=\"" + kv.first + "\"} " + std::to_string(kv.second) + '\n';
    return out;
}

// ---- the UDP port ----

bool LobbyServer::Start(std::string& error) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(m_options.port));
    if (m_options.port < 0 || m_options.port > 65535 ||
        inet_pton(AF_INET, m_options.address.c_str(), &at.sin_addr) != 1) {
        error = "the lobby's address is not IPv4 ADDRESS and PORT: " + m_options.address;
        return false;
    }
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
        pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot open the lobby's UDP port: ") + std::strerror(errno);
        // Stop closes whichever descriptors were opened; no thread has started yet, so nothing is
        // joined.
        Stop();
        return false;
    }
    socklen_t len = sizeof(at);
    // When port 0 is asked for, the kernel picks the port, and reading it back makes m_port the
    // port actually bound.
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&at), &len);
    m_port = ntohs(at.sin_port);
    // The thread starts last, once the socket and the wake pipe both exist.
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void LobbyServer::Stop() {
    if (m_thread.joinable()) {
        const char stop = 1;
        // One byte in the wake pipe makes Serve's poll report fds[1], which ends its loop.
        if (write(m_wake[1], &stop, 1) < 0) {
            // The pipe is non-blocking and empty: a failure leaves nothing to do.
        }
        m_thread.join();
    }
    // Descriptors are closed only after the join, so Serve never polls a closed one; setting them
    // to -1 makes a later Stop, such as the destructor's, close nothing.
    for (int* fd : {&m_socket, &m_wake[0], &m_wake[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

void LobbyServer::Serve() {
    // A datagram of any length above kMaxDatagram is read as kMaxDatagram + 1 bytes, which Handle
    // refuses as too_large.
    std::vector<uint8_t> buffer(kMaxDatagram + 1);  // one byte more shows a datagram too long
    std::vector<Datagram> out;
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // The 250 ms timeout lets expiry run without traffic; a poll error other than EINTR ends
        // the thread.
        if (poll(fds, 2, 250) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        const double now = NowSeconds();
        // Rooms are expired at most once every quarter second, however busy the socket is.
        if (now - m_lastExpire >= 0.25) {
            Expire(now);
            m_lastExpire = now;
        }
        // A bounded batch each turn, so that expiry and the stop request are never starved.
        for (int i = 0; i < 256; i++) {
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const ssize_t n =
                recvfrom(m_socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            // On this non-blocking socket, a negative result (usually no datagram waiting) ends
            // the batch.
            if (n < 0) break;
            // The answers are cleared for each datagram, so the send loop sends only that
            // datagram's answers.
            out.clear();
            // Endpoint holds the address and port in host byte order; they are turned back with
            // htonl and htons for sending.
            Handle(buffer.data(), size_t(n), {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, now, out);
            for (const Datagram& d : out) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(d.to.ip);
                to.sin_port = htons(d.to.port);
                // A full send buffer drops the datagram, as the network might.
                sendto(m_socket, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            }
        }
    }
}
