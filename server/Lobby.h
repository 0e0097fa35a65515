#pragma once
// The lobby of korvane-scores: a UDP port where two games meet for online play. The
// wire format is game/lobby/LobbyWire.h; rooms live in memory only (they last minutes).
//
// A host asks for a room and gets its code; a guest joins with the code; each is then
// told the other's address as this server sees it (the source of its datagrams), and
// both punch through their NATs by sending to each other. When that fails, either asks
// for the relay, and every datagram that is not a lobby datagram, sent by one member
// from its registered address, is forwarded to the other member — so two ENet hosts
// that each connect to this port talk through it.
//
// Not a reflector: the server sends nothing but answers to a request, each to the
// request's source and never longer than the request (requests are padded to
// LobbyWire::kRequestSize). The one exception is the relay, and it forwards only
// between the two members of a room, after each has proved its address by echoing the
// secret token it received there, within a byte and packet rate per room.
//
// Rooms close when the host leaves, when an unjoined room is older than
// `unjoinedSeconds`, and when no member has been heard of for `idleSeconds` (for a
// relaying room: no datagram relayed). One address is a member of one room at most: a
// host asking again gets its room again, and an address that hosts or joins anew leaves
// the room it was in (the game restarted on the same port).

#include "game/lobby/LobbyWire.h"
#include "server/ScoreServer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LobbyOptions {
    std::string address = "127.0.0.1";   // IPv4 address of the UDP port
    int port = 0;                        // 0: any free port (see LobbyServer::Port)
    size_t maxRooms = 4096;              // rooms open at once
    size_t roomsPerAddress = 8;          // rooms hosted from one IP address
    double unjoinedSeconds = 600;        // a room nobody joined closes after this
    double idleSeconds = 30;             // a room whose members fell silent closes after this
    double relayBytesPerSecond = 32768;  // per room, both ways together
    double relayPacketsPerSecond = 200;  // per room, both ways together
    double requestsPerSecond = 64;       // lobby requests per source IP address (8 waiting hosts
                                         // ask 4 times a second each); 0: no limit
};

class LobbyServer {
public:
    struct Endpoint {
        uint32_t ip = 0;  // host byte order
        uint16_t port = 0;
        bool operator<(const Endpoint& o) const { return ip != o.ip ? ip < o.ip : port < o.port; }
        bool operator==(const Endpoint& o) const { return ip == o.ip && port == o.port; }
    };
    struct Datagram {
        Endpoint to;
        std::vector<uint8_t> bytes;
    };
    // Datagrams longer than this are dropped (ENet's largest is 4096 bytes).
    static constexpr size_t kMaxDatagram = 4096;

    explicit LobbyServer(const LobbyOptions& options);
    ~LobbyServer();
    LobbyServer(const LobbyServer&) = delete;
    LobbyServer& operator=(const LobbyServer&) = delete;

    // Binds the port and starts the thread that serves it; false with a reason.
    bool Start(std::string& error);
    void Stop();
    int Port() const { return m_port; }

    // One received datagram from `from` at time `now` (seconds, any steady origin):
    // appends what to send to `out`. The serving thread calls it; tests and the fuzz
    // target call it directly. Thread-safe.
    void Handle(const uint8_t* data, size_t size, const Endpoint& from, double now, std::vector<Datagram>& out);
    // Closes the rooms that have expired at `now`.
    void Expire(double now);

    size_t RoomsOpen() const;
    uint64_t Joins() const;
    uint64_t RelayedBytes() const;
    uint64_t RelayedPackets() const;
    // Datagrams dropped or refused for `reason` (the words of the /metrics label).
    uint64_t Refusals(const std::string& reason) const;
    // The counters in the Prometheus text format, for /metrics.
    std::string MetricsText() const;

private:
    struct Member {
        Endpoint at;
        uint64_t token = 0;
        bool proven = false;  // has echoed its token from `at`
    };
    struct Room {
        uint64_t code = 0, tag = 0;
        Member host, guest;
        bool joined = false, relay = false;
        bool relayWanted = false;                   // a member asked for the relay
        double made = 0, heard = 0;                 // made; last request from a member or datagram relayed
        double bytes = 0, packets = 0, filled = 0;  // the relay's token buckets
    };

    void HandleRequest(const LobbyWire::Message& m, const Endpoint& from, double now, std::vector<Datagram>& out);
    void Relay(const uint8_t* data, size_t size, const Endpoint& from, double now, std::vector<Datagram>& out);
    void Close(uint64_t code);
    void Refuse(const char* reason);
    void Serve();

    LobbyOptions m_options;
    mutable std::mutex m_mutex;
    std::map<uint64_t, Room> m_rooms;         // by code
    std::map<Endpoint, uint64_t> m_members;   // member address -> its room's code
    std::map<uint32_t, size_t> m_hostedFrom;  // host IP -> rooms it hosts
    RateLimiter m_limiter;
    uint64_t m_roomsMade = 0, m_joins = 0, m_relayedBytes = 0, m_relayedPackets = 0;
    std::map<std::string, uint64_t> m_refused;
    double m_lastExpire = 0;

    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
};
