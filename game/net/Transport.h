#pragma once
// The online game's connection: one ENet host with two channels, 0 for the inputs (unreliable,
// sequenced: a late packet is dropped, the next one carries its frames again) and 1 for control
// (reliable, in order). One peer at a time.
//
// The ENet host is open to a lobby that shares its socket: it may set `intercept` on it and send
// its own datagrams with enet_socket_send; this class never touches `intercept`.
#include <enet/enet.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::net {

enum Channel : uint8_t { channelInput = 0, channelControl = 1, channelCount = 2 };

class Transport {
public:
    Transport();
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Listens on a UDP port (0: one the system picks; see port()) of `bindAddress` (empty: all
    // addresses).
    bool host(uint16_t port, const std::string& bindAddress, std::string* error);
    // Opens a host of our own and connects to HOST:PORT (a name or an address).
    bool join(const std::string& hostAndPort, std::string* error);
    // Connects the host (opened by host() or join()) to an address someone else found, e.g. a
    // lobby's relay or the far side of a punched hole.
    bool connect(const ENetAddress& address, std::string* error);
    // Splits "HOST:PORT" (the port 1-65535) into an ENet address; false with a reason.
    static bool parseAddress(const std::string& hostAndPort, ENetAddress& out, std::string* error);

    ENetHost* enetHost() { return m_host; }
    ENetPeer* peer() { return m_peer; }
    uint16_t port() const;

    enum class Happened { nothing, connected, disconnected, packet };
    // Waits up to `timeoutMs` for one thing to happen; a packet's bytes land in `packet`.
    // A second peer that tries to connect is turned away.
    Happened service(uint32_t timeoutMs, std::vector<uint8_t>& packet, uint8_t* channel = nullptr);
    bool connected() const { return m_connected; }
    // Sends on a channel; false when there is no peer or ENet refuses it.
    bool send(Channel channel, const std::vector<uint8_t>& bytes, bool unsequenced = false);
    // Sends what is queued now rather than at the next service.
    void flush();
    // Says goodbye once what is queued has gone, and waits up to `waitMs` for the peer's answer.
    void disconnect(uint32_t waitMs);

    // ENet's smoothed round trip, in milliseconds (0 before a peer).
    uint32_t enetRoundTripMs() const;
    // Bytes sent and received so far, UDP and ENet's headers included.
    uint64_t bytesSent() const { return m_host ? m_host->totalSentData : 0; }
    uint64_t bytesReceived() const { return m_host ? m_host->totalReceivedData : 0; }

private:
    bool open(const ENetAddress* address, std::string* error);
    void close();

    ENetHost* m_host = nullptr;
    ENetPeer* m_peer = nullptr;
    bool m_connected = false;
};

}  // namespace kv::net
