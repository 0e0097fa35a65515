// Two games find each other through a real lobby on 127.0.0.1: each side is a real ENet
// host with a LobbyClient, and the ENet connection that follows is real too.

#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyWire.h"
#include "server/Lobby.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ENetAddress Loopback(uint16_t port) {
    ENetAddress a;
    a.host = htonl(INADDR_LOOPBACK);
    a.port = port;
    return a;
}

// A non-blocking UDP socket on 127.0.0.1 with a port of its own.
class LoopbackSocket {
public:
    LoopbackSocket() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof(at));
        socklen_t len = sizeof(at);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &len);
        m_port = ntohs(at.sin_port);
    }
    ~LoopbackSocket() { close(m_fd); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    uint16_t Port() const { return m_port; }
    void SendTo(uint16_t port, const uint8_t* data, size_t size) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(m_fd, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // One waiting datagram and its sender's port; a negative length when none waits.
    ssize_t Receive(uint8_t* buffer, size_t size, uint16_t& fromPort) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(m_fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &len);
        fromPort = ntohs(from.sin_port);
        return n;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A NAT that lets only its server talk to the game behind it, the way a strict
// ("symmetric", filtering) NAT does: the game sends everything for the server to the
// proxy's port; the proxy passes it on from its own port and passes the server's
// datagrams back. Whatever else reaches the proxy's port is dropped, so punching to
// the game behind it fails.
class StrictNat : public LoopbackSocket {
public:
    explicit StrictNat(uint16_t serverPort) : m_server(serverPort) {}
    size_t Dropped() const { return m_dropped; }
    void Pump() {
        uint8_t buffer[8192];
        uint16_t port;
        ssize_t n;
        while ((n = Receive(buffer, sizeof(buffer), port)) >= 0) {
            uint16_t to;
            if (port == m_server) {
                if (m_inside == 0) continue;
                to = m_inside;
            } else if (m_inside == 0 || port == m_inside) {
                m_inside = port;  // the first sender is the game behind the NAT
                to = m_server;
            } else {
                m_dropped++;
                continue;
            }
            SendTo(to, buffer, size_t(n));
        }
    }

private:
    uint16_t m_server, m_inside = 0;
    size_t m_dropped = 0;
};

// A plain UDP socket that plays the server or the partner by hand.
class Udp : public LoopbackSocket {
public:
    void Send(uint16_t port, const LobbyWire::Message& m) {
        uint8_t b[LobbyWire::kMaxSize];
        SendTo(port, b, LobbyWire::Encode(m, b));
    }
    // Takes what has arrived: the lobby datagrams, decoded, with the sender's port.
    void Pump() {
        uint8_t b[8192];
        uint16_t port;
        ssize_t n;
        while ((n = Receive(b, sizeof(b), port)) >= 0) {
            LobbyWire::Message m;
            if (LobbyWire::Decode(b, size_t(n), m)) received.push_back({port, m});
        }
    }
    size_t Count(LobbyWire::Type type) const {
        size_t k = 0;
        for (const auto& r : received) k += r.second.type == type;
        return k;
    }
    std::vector<std::pair<uint16_t, LobbyWire::Message>> received;
};

// One game: an ENet host on 127.0.0.1 with its lobby client.
struct Game {
    ENetHost* host = nullptr;
    std::unique_ptr<LobbyClient> lobby;
    ENetPeer* peer = nullptr;  // connected
    std::vector<std::string> received;

    Game(uint16_t serverPort, const LobbyTiming& timing = LobbyTiming()) {
        ENetAddress any = Loopback(0);
        host = enet_host_create(&any, 2, 2, 0, 0);
        lobby.reset(new LobbyClient(host, Loopback(serverPort), timing));
    }
    ~Game() {
        lobby.reset();
        enet_host_destroy(host);
    }
    void Service() {
        ENetEvent e;
        while (enet_host_service(host, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) peer = e.peer;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength);
                enet_packet_destroy(e.packet);
            }
        }
        lobby->poll();
    }
    void Say(const std::string& text) {
        enet_peer_send(peer, 0, enet_packet_create(text.data(), text.size(), ENET_PACKET_FLAG_RELIABLE));
    }
};

class LobbyClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(0, enet_initialize()); }
    static void TearDownTestSuite() { enet_deinitialize(); }

    void StartServer(const LobbyOptions& options = LobbyOptions()) {
        server.reset(new LobbyServer(options));
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
    }
    uint16_t ServerPort() const { return uint16_t(server->Port()); }

    // Services every game (and pumps) until `done`, for `seconds` at most.
    bool RunUntil(std::vector<Game*> games, const std::function<bool()>& done, double seconds,
                  const std::function<void()>& pump = nullptr) {
        const double deadline = Now() + seconds;
        while (Now() < deadline) {
            for (Game* g : games) g->Service();
            if (pump) pump();
            if (done()) return true;
            // Wait for a datagram on the first host, a millisecond at most.
            ENetEvent e;
            if (enet_host_check_events(games[0]->host, &e) <= 0) {
                int fd = games[0]->host->socket;
                fd_set set;
                FD_ZERO(&set);
                FD_SET(fd, &set);
                timeval tv{0, 1000};
                select(fd + 1, &set, nullptr, nullptr, &tv);
            } else if (e.type == ENET_EVENT_TYPE_CONNECT) {
                games[0]->peer = e.peer;
            }
        }
        return done();
    }

    // The host's code, once its room is open.
    std::string OpenRoom(Game& host) {
        EXPECT_TRUE(host.lobby->hostRoom());
        EXPECT_TRUE(RunUntil(
            {&host}, [&] { return host.lobby->state() == LobbyClient::State::Waiting; }, 5));
        return host.lobby->code();
    }

    // The guest connects ENet to where its lobby says; both sides see the connection and
    // a message each way.
    void ConnectAndTalk(Game& host, Game& guest, const std::function<void()>& pump = nullptr) {
        ASSERT_NE(nullptr, enet_host_connect(guest.host, &guest.lobby->connectAddress(), 2, 0));
        ASSERT_TRUE(RunUntil(
            {&host, &guest}, [&] { return host.peer && guest.peer; }, 10, pump));
        guest.Say("from the guest");
        host.Say("from the host");
        ASSERT_TRUE(RunUntil(
            {&host, &guest}, [&] { return !host.received.empty() && !guest.received.empty(); }, 10, pump));
        EXPECT_EQ("from the guest", host.received[0]);
        EXPECT_EQ("from the host", guest.received[0]);
    }

    std::unique_ptr<LobbyServer> server;
};

using State = LobbyClient::State;

TEST_F(LobbyClientTest, HostAndGuestPunchThroughAndConnectDirectly) {
    StartServer();
    Game host(ServerPort()), guest(ServerPort());
    const std::string code = OpenRoom(host);
    uint64_t value;
    ASSERT_TRUE(LobbyWire::ParseCode(code, value)) << code;
    EXPECT_EQ(1u, server->RoomsOpen());

    // The guest types the code in lower case without dashes.
    std::string typed;
    for (char c : code)
        if (c != '-') typed += char(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(guest.lobby->join(typed));
    const double start = Now();
    ASSERT_TRUE(RunUntil(
        {&host, &guest}, [&] { return host.lobby->state() == State::Direct && guest.lobby->state() == State::Direct; },
        5));
    EXPECT_LT(Now() - start, 3.0);  // well before the relay would be asked for
    EXPECT_EQ(code, guest.lobby->code());
    // Each was told the other's address as the server saw it: the other's ENet port.
    EXPECT_EQ(guest.host->address.port, host.lobby->peerAddress().port);
    EXPECT_EQ(host.host->address.port, guest.lobby->peerAddress().port);
    EXPECT_EQ(host.host->address.port, guest.lobby->connectAddress().port);
    EXPECT_EQ(1u, server->Joins());

    ConnectAndTalk(host, guest);
    EXPECT_EQ(0u, server->RelayedBytes());
}

TEST_F(LobbyClientTest, BehindAStrictNatTheyFallBackToTheRelayInTime) {
    StartServer();
    StrictNat nat(ServerPort());
    Game host(ServerPort()), guest(nat.Port());
    const std::string code = OpenRoom(host);
    ASSERT_TRUE(guest.lobby->join(code));
    auto pump = [&] { nat.Pump(); };
    ASSERT_TRUE(RunUntil(
        {&host, &guest}, [&] { return guest.lobby->state() == State::Punching; }, 5, pump));
    const double punching = Now();
    ASSERT_TRUE(RunUntil(
        {&host, &guest},
        [&] { return host.lobby->state() == State::Relayed && guest.lobby->state() == State::Relayed; }, 10, pump));
    // The relay is asked for after 3 s of punching, and granted in the next round trips.
    const double took = Now() - punching;
    EXPECT_GE(took, 2.9);
    EXPECT_LT(took, 4.5);
    EXPECT_GT(nat.Dropped(), 0u);  // the host's punches hit the NAT
    // The host saw the NAT's port, not the guest's own.
    EXPECT_EQ(nat.Port(), host.lobby->peerAddress().port);
    EXPECT_EQ(ServerPort(), host.lobby->connectAddress().port);

    ConnectAndTalk(host, guest, pump);
    EXPECT_GT(server->RelayedBytes(), 0u);
    EXPECT_GT(server->RelayedPackets(), 3u);
}

TEST_F(LobbyClientTest, RefusalsReachTheScreenAsMessages) {
    LobbyOptions options;
    options.maxRooms = 1;
    StartServer(options);
    Game host(ServerPort()), guest(ServerPort()), third(ServerPort()), other(ServerPort());
    const std::string code = OpenRoom(host);

    // A code nobody was given.
    uint64_t value;
    ASSERT_TRUE(LobbyWire::ParseCode(code, value));
    ASSERT_TRUE(third.lobby->join(LobbyWire::FormatCode((value + 1) % LobbyWire::kCodeLimit)));
    ASSERT_TRUE(RunUntil(
        {&third}, [&] { return third.lobby->state() == State::Failed; }, 5));
    EXPECT_EQ(LobbyWire::ReasonText(LobbyWire::NoRoom), third.lobby->message());

    // The server holds its one room: another host is turned away.
    ASSERT_TRUE(other.lobby->hostRoom());
    ASSERT_TRUE(RunUntil(
        {&other}, [&] { return other.lobby->state() == State::Failed; }, 5));
    EXPECT_EQ(LobbyWire::ReasonText(LobbyWire::ServerFull), other.lobby->message());

    // The guest joins; a third player with the same code is refused.
    ASSERT_TRUE(guest.lobby->join(code));
    ASSERT_TRUE(RunUntil(
        {&host, &guest}, [&] { return guest.lobby->state() >= State::PeerKnown; }, 5));
    ASSERT_TRUE(third.lobby->join(code));
    ASSERT_TRUE(RunUntil(
        {&third}, [&] { return third.lobby->state() == State::Failed; }, 5));
    EXPECT_EQ(LobbyWire::ReasonText(LobbyWire::RoomFull), third.lobby->message());

    // Not a code at all: refused before anything is sent.
    EXPECT_FALSE(third.lobby->join("ABC-DEF-GHI"));
    EXPECT_EQ(State::Failed, third.lobby->state());
    EXPECT_NE(std::string::npos, third.lobby->message().find("not a room code"));
}

TEST_F(LobbyClientTest, AnExpiredRoomIsGoneForHostAndGuest) {
    LobbyOptions options;
    options.unjoinedSeconds = 0.3;
    StartServer(options);
    Game host(ServerPort()), guest(ServerPort());
    const std::string code = OpenRoom(host);
    // The waiting host learns of it from the answer to its next "still here".
    ASSERT_TRUE(RunUntil(
        {&host}, [&] { return host.lobby->state() == State::Failed; }, 5));
    EXPECT_EQ(0u, server->RoomsOpen());
    EXPECT_EQ(LobbyWire::ReasonText(LobbyWire::NoRoom), host.lobby->message());
    ASSERT_TRUE(guest.lobby->join(code));
    ASSERT_TRUE(RunUntil(
        {&guest}, [&] { return guest.lobby->state() == State::Failed; }, 5));
    EXPECT_EQ(LobbyWire::ReasonText(LobbyWire::NoRoom), guest.lobby->message());
}

TEST_F(LobbyClientTest, NoServerMeansAClearFailureAndCancelClosesTheRoom) {
    StartServer();
    const uint16_t port = ServerPort();
    // A port nobody serves: the lobby gives up after its time.
    server.reset();
    LobbyTiming quick;
    quick.giveUp = 0.5;
    Game lonely(port, quick);
    ASSERT_TRUE(lonely.lobby->hostRoom());
    EXPECT_FALSE(lonely.lobby->hostRoom());  // one request at a time
    ASSERT_TRUE(RunUntil(
        {&lonely}, [&] { return lonely.lobby->state() == State::Failed; }, 5));
    EXPECT_EQ("The lobby server does not answer", lonely.lobby->message());

    StartServer();
    Game host(ServerPort());
    OpenRoom(host);
    ASSERT_EQ(1u, server->RoomsOpen());
    host.lobby->cancel();
    EXPECT_EQ(State::Idle, host.lobby->state());
    ASSERT_TRUE(RunUntil(
        {&host}, [&] { return server->RoomsOpen() == 0; }, 5));
}

TEST_F(LobbyClientTest, EnetTrafficPassesTheHookAndTheHookIsGivenBack) {
    // Without any lobby traffic, two hosts with clients still connect as plain ENet.
    StartServer();
    Game a(ServerPort()), b(ServerPort());
    ASSERT_NE(nullptr, enet_host_connect(b.host, &a.host->address, 2, 0));
    ASSERT_TRUE(RunUntil(
        {&a, &b}, [&] { return a.peer && b.peer; }, 10));
    ENetHost* raw = a.host;
    EXPECT_NE(nullptr, raw->intercept);
    a.lobby.reset();
    EXPECT_EQ(nullptr, raw->intercept);
}

TEST_F(LobbyClientTest, OnlyThePartnersAddressAndTagCount) {
    // The test plays the server and the partner itself, so it knows the tag.
    Udp fakeServer, partner, stranger;
    Game game(fakeServer.Port());
    ASSERT_TRUE(game.lobby->join("aaa-aaa-aab"));
    auto pump = [&] {
        fakeServer.Pump();
        partner.Pump();
    };
    ASSERT_TRUE(RunUntil(
        {&game}, [&] { return fakeServer.Count(LobbyWire::Join) > 0; }, 5, pump));
    EXPECT_EQ(1u, fakeServer.received[0].second.code);
    EXPECT_EQ(game.host->address.port, fakeServer.received[0].first);  // from the ENet socket

    LobbyWire::Message m;
    m.type = LobbyWire::Peer;
    m.code = 1;
    m.token = 77;
    m.tag = 99;
    m.ip = INADDR_LOOPBACK;
    m.port = partner.Port();
    // The same answer from a stranger, naming itself, is not the server's.
    LobbyWire::Message forged = m;
    forged.port = stranger.Port();
    stranger.Send(game.host->address.port, forged);
    fakeServer.Send(game.host->address.port, m);
    ASSERT_TRUE(RunUntil(
        {&game}, [&] { return partner.Count(LobbyWire::Punch) > 0; }, 5, pump));
    EXPECT_EQ(State::Punching, game.lobby->state());
    EXPECT_EQ(99u, partner.received[0].second.tag);
    EXPECT_EQ(partner.Port(), game.lobby->peerAddress().port);
    // The address is proven to the server with the token at once.
    ASSERT_TRUE(RunUntil(
        {&game}, [&] { return fakeServer.Count(LobbyWire::KeepAlive) > 0; }, 5, pump));

    // An answer from the wrong address, or with the wrong tag, opens nothing: two more
    // punches go out after they arrived.
    m.type = LobbyWire::PunchAck;
    stranger.Send(game.host->address.port, m);
    m.tag = 98;
    partner.Send(game.host->address.port, m);
    const size_t punches = partner.Count(LobbyWire::Punch);
    ASSERT_TRUE(RunUntil(
        {&game}, [&] { return partner.Count(LobbyWire::Punch) >= punches + 2; }, 5, pump));
    EXPECT_EQ(State::Punching, game.lobby->state());
    EXPECT_EQ(0u, partner.Count(LobbyWire::PunchAck));

    // The partner's punch is answered; its answer makes the path direct.
    m.type = LobbyWire::Punch;
    m.tag = 99;
    partner.Send(game.host->address.port, m);
    ASSERT_TRUE(RunUntil(
        {&game}, [&] { return partner.Count(LobbyWire::PunchAck) > 0; }, 5, pump));
    m.type = LobbyWire::PunchAck;
    partner.Send(game.host->address.port, m);
    ASSERT_TRUE(RunUntil(
        {&game}, [&] { return game.lobby->state() == State::Direct; }, 5, pump));
    EXPECT_EQ(partner.Port(), game.lobby->connectAddress().port);

    // Playing directly, a refusal of the room changes nothing; but when the partner could
    // not get through and the server relays, this side follows to the relay.
    LobbyWire::Message note;
    note.type = LobbyWire::Refused;
    note.code = 1;
    note.reason = LobbyWire::NoRoom;
    fakeServer.Send(game.host->address.port, note);
    note.type = LobbyWire::RelayOn;
    fakeServer.Send(game.host->address.port, note);
    ASSERT_TRUE(RunUntil(
        {&game}, [&] { return game.lobby->state() != State::Direct; }, 5, pump));
    EXPECT_EQ(State::Relayed, game.lobby->state());
    EXPECT_EQ(fakeServer.Port(), game.lobby->connectAddress().port);
}

}  // namespace
