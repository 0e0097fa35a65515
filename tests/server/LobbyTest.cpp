// The lobby's rules, datagram by datagram on a clock of the test's own (LobbyServer::Handle),
// and the program's --lobby-port over real UDP with its counters in /metrics.

#include "game/lobby/LobbyWire.h"
#include "server/Lobby.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/ServerTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <set>

using namespace LobbyWire;
using Endpoint = LobbyServer::Endpoint;
using Datagram = LobbyServer::Datagram;

namespace {

const Endpoint kHost{0x0A000001, 4000}, kGuest{0x0A000002, 5000}, kThird{0x0A000003, 6000};

std::vector<uint8_t> Bytes(Type type, uint64_t code = 0, uint64_t token = 0) {
    Message m;
    m.type = type;
    m.code = code;
    m.token = token;
    uint8_t b[kMaxSize];
    return std::vector<uint8_t>(b, b + Encode(m, b));
}

struct Lobby {
    LobbyServer server;
    explicit Lobby(const LobbyOptions& o = LobbyOptions()) : server(o) {}

    // One datagram in; what comes out. Every lobby request's answers go back to its
    // sender and are no longer than the request: the server reflects nothing.
    std::vector<Datagram> Send(const std::vector<uint8_t>& bytes, const Endpoint& from, double now) {
        std::vector<Datagram> out;
        server.Handle(bytes.data(), bytes.size(), from, now, out);
        if (IsLobby(bytes.data(), bytes.size()))
            for (const Datagram& d : out) {
                EXPECT_TRUE(d.to == from);
                EXPECT_LE(d.bytes.size(), bytes.size());
            }
        return out;
    }
    // The one answer to a request, decoded.
    Message Ask(const std::vector<uint8_t>& bytes, const Endpoint& from, double now) {
        const std::vector<Datagram> out = Send(bytes, from, now);
        Message m;
        m.type = Punch;  // not an answer the server gives: a missing answer fails the test
        EXPECT_EQ(1u, out.size());
        if (out.size() == 1) {
            EXPECT_TRUE(Decode(out[0].bytes.data(), out[0].bytes.size(), m));
        }
        return m;
    }
    bool Silent(const std::vector<uint8_t>& bytes, const Endpoint& from, double now) {
        return Send(bytes, from, now).empty();
    }
};

// A host's room, a joined guest and, when `relay`, the relay switched on: the tokens.
struct Pair {
    uint64_t code = 0, hostToken = 0, guestToken = 0;
};

Pair Open(Lobby& l, double now, bool join, bool relay) {
    Pair p;
    const Message room = l.Ask(Bytes(Host), kHost, now);
    EXPECT_EQ(LobbyWire::Room, room.type);
    p.code = room.code;
    p.hostToken = room.token;
    if (!join) return p;
    const Message peer = l.Ask(Bytes(Join, p.code), kGuest, now);
    EXPECT_EQ(Peer, peer.type);
    p.guestToken = peer.token;
    if (!relay) return p;
    EXPECT_EQ(Peer, l.Ask(Bytes(Relay, p.code, p.guestToken), kGuest, now).type);  // the host not proven yet
    EXPECT_EQ(RelayOn, l.Ask(Bytes(KeepAlive, p.code, p.hostToken), kHost, now).type);
    return p;
}

}  // namespace

TEST(Lobby, HostAndGuestAreToldEachOthersAddressAsSeen) {
    Lobby l;
    const Message room = l.Ask(Bytes(Host), kHost, 0);
    ASSERT_EQ(LobbyWire::Room, room.type);
    EXPECT_LT(room.code, kCodeLimit);
    // The answer was lost: asking again gives the same room, not a second one.
    const Message again = l.Ask(Bytes(Host), kHost, 0.5);
    EXPECT_EQ(room.code, again.code);
    EXPECT_EQ(room.token, again.token);
    EXPECT_EQ(1u, l.server.RoomsOpen());
    // The host cannot be its own guest.
    EXPECT_EQ(RoomFull, l.Ask(Bytes(Join, room.code), kHost, 0.7).reason);
    // Nobody joined yet: "still here" has no news.
    EXPECT_TRUE(l.Silent(Bytes(KeepAlive, room.code, room.token), kHost, 1));

    const Message guest = l.Ask(Bytes(Join, room.code), kGuest, 2);
    ASSERT_EQ(Peer, guest.type);
    EXPECT_EQ(kHost.ip, guest.ip);
    EXPECT_EQ(kHost.port, guest.port);
    EXPECT_NE(room.token, guest.token);
    const Message host = l.Ask(Bytes(KeepAlive, room.code, room.token), kHost, 2.1);
    ASSERT_EQ(Peer, host.type);
    EXPECT_EQ(kGuest.ip, host.ip);
    EXPECT_EQ(kGuest.port, host.port);
    EXPECT_EQ(guest.tag, host.tag);  // the punches' mark is shared
    EXPECT_EQ(room.token, host.token);
    // The guest's join answer was lost: joining again from the same address is the same answer.
    const Message rejoin = l.Ask(Bytes(Join, room.code), kGuest, 2.2);
    EXPECT_EQ(guest.token, rejoin.token);
    EXPECT_EQ(1u, l.server.Joins());
}

TEST(Lobby, RefusalsCarryTheirReason) {
    LobbyOptions o;
    o.maxRooms = 3;
    o.roomsPerAddress = 2;
    Lobby l(o);
    const Pair p = Open(l, 0, true, false);
    struct Case {
        std::vector<uint8_t> request;
        Endpoint from;
        Reason reason;
    };
    const Case cases[] = {
        {Bytes(Join, (p.code + 1) % kCodeLimit), kThird, NoRoom},         // a wrong code
        {Bytes(Join, p.code), kThird, RoomFull},                          // a third joiner
        {Bytes(Join, p.code), kHost, RoomFull},                           // the host itself
        {Bytes(KeepAlive, p.code, p.hostToken ^ 1), kHost, BadToken},     // a wrong token
        {Bytes(KeepAlive, p.code, p.hostToken), kThird, BadToken},        // the right token elsewhere
        {Bytes(Relay, p.code, p.hostToken), {kHost.ip, 4001}, BadToken},  // another port of the host's IP
        {Bytes(Leave, p.code, p.guestToken), kHost, BadToken},            // the guest's token from the host
    };
    for (const Case& c : cases) {
        const Message m = l.Ask(c.request, c.from, 1);
        EXPECT_EQ(Refused, m.type);
        EXPECT_EQ(c.reason, m.reason);
    }
    EXPECT_EQ(1u, l.server.RoomsOpen());
    EXPECT_EQ(1u, l.server.Refusals("no_room"));
    EXPECT_EQ(2u, l.server.Refusals("room_full"));
    EXPECT_EQ(4u, l.server.Refusals("bad_token"));

    // Rooms per address (kHost's IP has one), then in all.
    EXPECT_EQ(LobbyWire::Room, l.Ask(Bytes(Host), {kHost.ip, 4002}, 1).type);
    Message m = l.Ask(Bytes(Host), {kHost.ip, 4003}, 1);
    EXPECT_EQ(AddressFull, m.reason);
    EXPECT_EQ(LobbyWire::Room, l.Ask(Bytes(Host), kThird, 1).type);
    m = l.Ask(Bytes(Host), {0x0A000009, 1}, 1);
    EXPECT_EQ(Refused, m.type);
    EXPECT_EQ(ServerFull, m.reason);
    // A room that closes makes room.
    EXPECT_TRUE(l.Silent(Bytes(Leave, p.code, p.hostToken), kHost, 2));
    EXPECT_EQ(LobbyWire::Room, l.Ask(Bytes(Host), {0x0A000009, 1}, 2).type);
    EXPECT_EQ(NoRoom, l.Ask(Bytes(KeepAlive, p.code, p.guestToken), kGuest, 2).reason);
}

TEST(Lobby, MalformedDatagramsOfEveryLengthAreDroppedUnanswered) {
    Lobby l;
    const std::vector<uint8_t> join = Bytes(Join, 12345);
    size_t lobbyLike = 0;
    for (size_t n = 0; n < join.size(); n++) {
        const std::vector<uint8_t> cut(join.begin(), join.begin() + long(n));
        EXPECT_TRUE(l.Silent(cut, kThird, 0)) << n;
        if (n >= 4) lobbyLike++;  // from its magic on, a lobby datagram; before, a stranger's
    }
    EXPECT_EQ(lobbyLike, l.server.Refusals("malformed"));
    EXPECT_EQ(join.size() - lobbyLike, l.server.Refusals("not_member"));
    // Answers sent to the server, and datagrams too long for ENet, are dropped too.
    for (Type t : {LobbyWire::Room, Peer, RelayOn, Refused, Punch, PunchAck}) {
        Message m;
        m.type = t;
        m.port = 1;
        m.reason = NoRoom;
        uint8_t b[kMaxSize];
        EXPECT_TRUE(l.Silent(std::vector<uint8_t>(b, b + Encode(m, b)), kThird, 0)) << int(t);
    }
    EXPECT_EQ(6u, l.server.Refusals("unexpected"));
    EXPECT_TRUE(l.Silent(std::vector<uint8_t>(LobbyServer::kMaxDatagram + 1, 0), kThird, 0));
    EXPECT_EQ(1u, l.server.Refusals("too_large"));
    EXPECT_EQ(0u, l.server.RoomsOpen());
}

TEST(Lobby, RequestsFromOneAddressAreRateLimited) {
    LobbyOptions o;
    o.requestsPerSecond = 10;  // a burst of 20
    Lobby l(o);
    size_t answered = 0;
    for (int i = 0; i < 100; i++) answered += l.Send(Bytes(Join, 1), kThird, 0).size();
    EXPECT_EQ(20u, answered);
    EXPECT_EQ(80u, l.server.Refusals("rate_limited"));
    EXPECT_EQ(1u, l.Send(Bytes(Join, 1), kThird, 0.1).size());  // one more a tenth of a second later
    EXPECT_EQ(1u, l.Send(Bytes(Join, 1), kGuest, 0.1).size());  // another address has its own
    EXPECT_EQ(0u, l.Send(Bytes(Join, 1), kThird, 0.1).size());
}

TEST(Lobby, TheRelayForwardsOnlyBetweenProvenMembers) {
    Lobby l;
    const std::vector<uint8_t> game = {0x80, 0x01, 0x02, 0x03, 0x04};  // not a lobby datagram
    Pair p = Open(l, 0, true, false);
    // Before the relay is on, members' other datagrams go nowhere; strangers' never do.
    EXPECT_TRUE(l.Silent(game, kGuest, 0));
    EXPECT_EQ(1u, l.server.Refusals("not_relaying"));
    // The guest asks; the host has not proved its address yet, so the relay waits for it.
    EXPECT_EQ(Peer, l.Ask(Bytes(Relay, p.code, p.guestToken), kGuest, 0.1).type);
    EXPECT_TRUE(l.Silent(game, kGuest, 0.1));
    EXPECT_EQ(RelayOn, l.Ask(Bytes(KeepAlive, p.code, p.hostToken), kHost, 0.2).type);
    EXPECT_EQ(RelayOn, l.Ask(Bytes(Relay, p.code, p.guestToken), kGuest, 0.2).type);

    std::vector<Datagram> out = l.Send(game, kGuest, 0.3);
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].to == kHost);
    EXPECT_EQ(game, out[0].bytes);
    out = l.Send(game, kHost, 0.3);
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].to == kGuest);
    // A stranger, and a member's IP from another port, are not members.
    EXPECT_TRUE(l.Silent(game, kThird, 0.3));
    EXPECT_TRUE(l.Silent(game, {kGuest.ip, 5001}, 0.3));
    EXPECT_EQ(2u, l.server.Refusals("not_member"));
    EXPECT_EQ(2 * game.size(), l.server.RelayedBytes());
    EXPECT_EQ(2u, l.server.RelayedPackets());
}

TEST(Lobby, AFloodThroughTheRelayIsBoundedPerRoomAndCounted) {
    LobbyOptions o;
    o.relayBytesPerSecond = 32768;
    o.relayPacketsPerSecond = 200;
    Lobby l(o);
    Open(l, 0, true, true);
    // Big datagrams: the byte rate holds (32 of 1024 bytes in the first second's bucket).
    const std::vector<uint8_t> big(1024, 0x81);
    size_t forwarded = 0;
    for (int i = 0; i < 1000; i++) forwarded += l.Send(big, i % 2 ? kHost : kGuest, 1).size();
    EXPECT_EQ(32u, forwarded);
    EXPECT_EQ(968u, l.server.Refusals("relay_rate"));
    // Half a second later, half a second's worth.
    forwarded = 0;
    for (int i = 0; i < 1000; i++) forwarded += l.Send(big, kGuest, 1.5).size();
    EXPECT_EQ(16u, forwarded);
    // Small datagrams: the packet rate holds.
    const std::vector<uint8_t> small(8, 0x81);
    forwarded = 0;
    for (int i = 0; i < 1000; i++) forwarded += l.Send(small, kHost, 3).size();
    EXPECT_EQ(200u, forwarded);
    EXPECT_EQ((32u + 16u) * 1024u + 200u * 8u, l.server.RelayedBytes());
}

TEST(Lobby, RoomsExpire) {
    LobbyOptions o;
    o.unjoinedSeconds = 600;
    o.idleSeconds = 30;
    {
        // Unjoined: kept alive by its host, it still closes at 10 minutes.
        Lobby l(o);
        const Pair p = Open(l, 0, false, false);
        for (double t = 20; t < 600; t += 20) l.Send(Bytes(KeepAlive, p.code, p.hostToken), kHost, t);
        l.server.Expire(599.9);
        EXPECT_EQ(1u, l.server.RoomsOpen());
        l.server.Expire(600);
        EXPECT_EQ(0u, l.server.RoomsOpen());
        EXPECT_EQ(NoRoom, l.Ask(Bytes(Join, p.code), kGuest, 601).reason);
    }
    {
        // Joined and silent: 30 s after the last word from a member.
        Lobby l(o);
        const Pair p = Open(l, 0, true, false);
        l.Send(Bytes(KeepAlive, p.code, p.guestToken), kGuest, 10);
        l.server.Expire(39.9);
        EXPECT_EQ(1u, l.server.RoomsOpen());
        l.server.Expire(40);
        EXPECT_EQ(0u, l.server.RoomsOpen());
        // The addresses are free again: the old guest may host.
        EXPECT_EQ(LobbyWire::Room, l.Ask(Bytes(Host), kGuest, 41).type);
    }
    {
        // Relaying: only relayed datagrams keep it; keep-alives do not.
        Lobby l(o);
        const Pair p = Open(l, 0, true, true);
        l.Send({0x81}, kHost, 5);
        for (double t = 10; t < 40; t += 5) l.Send(Bytes(KeepAlive, p.code, p.hostToken), kHost, t);
        l.server.Expire(34.9);
        EXPECT_EQ(1u, l.server.RoomsOpen());
        l.server.Expire(35);
        EXPECT_EQ(0u, l.server.RoomsOpen());
        EXPECT_TRUE(l.Silent({0x81}, kHost, 36));
    }
}

TEST(Lobby, CodesAreReadableAndDistinct) {
    LobbyOptions o;
    o.maxRooms = 3000;
    Lobby l(o);
    std::set<uint64_t> codes;
    std::vector<std::set<char>> seen(kCodeLength);
    for (uint32_t i = 0; i < 3000; i++) {
        const Message m = l.Ask(Bytes(Host), {0x0B000000 + i, 9}, 0);
        ASSERT_EQ(LobbyWire::Room, m.type);
        codes.insert(m.code);
        const std::string shown = FormatCode(m.code);
        std::string letters;
        for (char c : shown)
            if (c != '-') letters += c;
        ASSERT_EQ(kCodeLength, letters.size());
        for (unsigned k = 0; k < kCodeLength; k++) seen[k].insert(letters[k]);
    }
    EXPECT_EQ(3000u, codes.size());
    // Drawn, not counted: every position takes (nearly) every letter.
    for (unsigned k = 0; k < kCodeLength; k++) EXPECT_GE(seen[k].size(), 28u) << k;
}

TEST(Lobby, ProgramServesTheLobbyPortAndCountsInMetrics) {
    // A free UDP port for the program (it takes a fixed one).
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof(at)));
    socklen_t len = sizeof(at);
    getsockname(probe, reinterpret_cast<sockaddr*>(&at), &len);
    const int port = ntohs(at.sin_port);
    close(probe);

    TempDir dir;
    ServerProcess server(dir.Path() + "/s.db", {"--lobby-port", std::to_string(port)});
    ASSERT_GT(server.Port(), 0) << server.Log();
    ASSERT_TRUE(server.WaitForLog("lobby on UDP 127.0.0.1:" + std::to_string(port))) << server.Log();

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    const std::vector<uint8_t> host = Bytes(Host);
    uint8_t answer[64];
    ssize_t n = -1;
    // UDP may lose the first try while the port is new: ask a few times, each with a deadline.
    for (int i = 0; i < 5 && n < 0; i++) {
        sendto(fd, host.data(), host.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof(at));
        n = recv(fd, answer, sizeof(answer), 0);
    }
    close(fd);
    Message m;
    ASSERT_TRUE(n > 0 && Decode(answer, size_t(n), m));
    EXPECT_EQ(LobbyWire::Room, m.type);
    const std::string metrics = HttpGet(server.Url() + "metrics").body;
    EXPECT_EQ(1, Metric(metrics, "korvane_scores_lobby_rooms_open")) << metrics;
    EXPECT_EQ(1, Metric(metrics, "korvane_scores_lobby_rooms_made_total"));
    EXPECT_EQ(0, Metric(metrics, "korvane_scores_lobby_joins_total"));

    // A bad port is refused with its reason.
    ServerProcess bad(dir.Path() + "/t.db", {"--lobby-port", "65536"});
    EXPECT_TRUE(bad.WaitForLog("--lobby-port wants a port from 1 to 65535")) << bad.Log();
}
