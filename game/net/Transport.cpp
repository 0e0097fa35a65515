/*
 * Wraps one ENet host that serves a single peer. host() or join() open the host through open(),
 * which first closes any earlier one, and join() then calls connect(). service() is polled to
 * learn of connections, disconnections and packets, send() queues bytes on the input or control
 * channel, and disconnect() or close() end the link. m_peer is set by connect() or by the first
 * CONNECT event and cleared on disconnect, but m_connected turns true only on a CONNECT event, so
 * send() refuses until service() has reported the connection.
 */
#include "game/net/Transport.h"

#include "game/net/NetProtocol.h"

#include <cstdlib>
#include <mutex>

namespace kv::net {

namespace {

// ENet's process-wide set-up, made once and undone at exit.
void initializeEnet() {
    // call_once runs the set-up only once, however many Transports are made and from whichever
    // threads; the exit hook is registered only when initialisation succeeded.
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() == 0) std::atexit(enet_deinitialize);
    });
}

// Stores the reason only when the caller asked for one and always returns false, so each failure
// path is a single return.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

Transport::Transport() {
    initializeEnet();
}

Transport::~Transport() {
    close();
}

void Transport::close() {
    // enet_peer_reset drops the peer at once without telling it. The pointers are cleared whether
    // or not a host existed, so close() may be called again safely, as the destructor and open()
    // do.
    if (m_host) {
        if (m_peer) enet_peer_reset(m_peer);
        enet_host_destroy(m_host);
    }
    m_host = nullptr;
    m_peer = nullptr;
    m_connected = false;
}

bool Transport::open(const ENetAddress* address, std::string* error) {
    close();
    // One peer slot, channelCount channels, and 0 for both bandwidths (no limit). With a null
    // address, as join() passes, ENet makes a host no one can connect to, which only connects out.
    m_host = enet_host_create(address, 1, channelCount, 0, 0);
    if (!m_host) return fail(error, "cannot open a UDP socket for the online game");
    // Nothing larger than a repair's snapshot is taken from a peer.
    m_host->maximumPacketSize = kMaxPacketBytes;
    // Caps the incoming data ENet buffers for this host at four of the largest packets.
    m_host->maximumWaitingData = 4 * kMaxPacketBytes;
    return true;
}

bool Transport::parseAddress(const std::string& hostAndPort, ENetAddress& out, std::string* error) {
    // rfind takes the last colon, so the port is whatever follows it. Both sides must be
    // non-empty: for "localhost:7777" the colon is at 9, the name "localhost" and the digits
    // "7777".
    const size_t colon = hostAndPort.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= hostAndPort.size())
        return fail(error, "\"" + hostAndPort + "\" is not HOST:PORT");
    const std::string name = hostAndPort.substr(0, colon), digits = hostAndPort.substr(colon + 1);
    char* end = nullptr;
    const long port = std::strtol(digits.c_str(), &end, 10);
    // *end rejects trailing text such as "77x"; the '-' check rejects a negative sign that strtol
    // would accept, and the range check rejects 0 and anything above 65535.
    if (!end || *end || digits[0] == '-' || port < 1 || port > 65535)
        return fail(error, "\"" + digits + "\" is not a port (1 to 65535)");
    // enet_address_set_host also looks a name up, so this may wait on name resolution.
    if (enet_address_set_host(&out, name.c_str()) != 0) return fail(error, "cannot find the host \"" + name + "\"");
    out.port = uint16_t(port);
    return true;
}

bool Transport::host(uint16_t port, const std::string& bindAddress, std::string* error) {
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    // enet_address_set_host_ip only parses a numeric address, with no lookup; an empty bindAddress
    // keeps ENET_HOST_ANY.
    if (!bindAddress.empty() && enet_address_set_host_ip(&address, bindAddress.c_str()) != 0)
        return fail(error, "\"" + bindAddress + "\" is not an address of this machine");
    if (!open(&address, error)) return false;
    return true;
}

bool Transport::join(const std::string& hostAndPort, std::string* error) {
    ENetAddress address;
    if (!parseAddress(hostAndPort, address, error)) return false;
    if (!open(nullptr, error)) return false;
    return connect(address, error);
}

bool Transport::connect(const ENetAddress& address, std::string* error) {
    if (!m_host) return fail(error, "no host to connect from");
    if (m_peer) return fail(error, "already connected");
    m_peer = enet_host_connect(m_host, &address, channelCount, 0);
    if (!m_peer) return fail(error, "cannot start a connection");
    return true;
}

uint16_t Transport::port() const {
    return m_host ? m_host->address.port : 0;
}

Transport::Happened Transport::service(uint32_t timeoutMs, std::vector<uint8_t>& packet, uint8_t* channel) {
    if (!m_host) return Happened::nothing;
    ENetEvent e;
    const int got = enet_host_service(m_host, &e, timeoutMs);
    if (got <= 0) return Happened::nothing;
    switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (m_peer && m_peer != e.peer) {
            // One game, one peer.
            enet_peer_disconnect_now(e.peer, 0);
            return Happened::nothing;
        }
        m_peer = e.peer;
        m_connected = true;
        // Our own silence rule (a peer quiet for 5 s is gone) decides before ENet's does.
        enet_peer_timeout(m_peer, 0, 8000, 15000);
        return Happened::connected;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (e.peer != m_peer) return Happened::nothing;
        m_peer = nullptr;
        m_connected = false;
        return Happened::disconnected;
    case ENET_EVENT_TYPE_RECEIVE:
        if (e.peer != m_peer) {
            // A packet from any other peer is still destroyed here, because service() owns every
            // received packet.
            enet_packet_destroy(e.packet);
            return Happened::nothing;
        }
        // The bytes are copied out before enet_packet_destroy frees ENet's buffer.
        packet.assign(e.packet->data, e.packet->data + e.packet->dataLength);
        if (channel) *channel = e.channelID;
        enet_packet_destroy(e.packet);
        return Happened::packet;
    default: return Happened::nothing;
    }
}

bool Transport::send(Channel channel, const std::vector<uint8_t>& bytes, bool unsequenced) {
    if (!m_peer || !m_connected || bytes.empty()) return false;
    // Control packets are reliable. Input packets with no flags are unreliable but sequenced, and
    // unsequenced can only be added to them.
    uint32_t flags = channel == channelControl ? ENET_PACKET_FLAG_RELIABLE : 0;
    if (unsequenced && channel != channelControl) flags |= ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (!p) return false;
    // On failure the packet was not taken by ENet, so it is freed here; on success ENet owns it.
    if (enet_peer_send(m_peer, channel, p) != 0) {
        enet_packet_destroy(p);
        return false;
    }
    return true;
}

void Transport::flush() {
    if (m_host) enet_host_flush(m_host);
}

void Transport::disconnect(uint32_t waitMs) {
    if (!m_host || !m_peer) return;
    // disconnect_later waits until queued outgoing packets have gone before the goodbye.
    enet_peer_disconnect_later(m_peer, 0);
    std::vector<uint8_t> ignored;
    const enet_uint32 until = enet_time_get() + waitMs;
    while (m_peer && enet_time_get() < until) service(10, ignored);
    // With no answer in time, the peer is dropped without further notice.
    if (m_peer) enet_peer_reset(m_peer);
    m_peer = nullptr;
    m_connected = false;
}

uint32_t Transport::enetRoundTripMs() const {
    return m_peer ? m_peer->roundTripTime : 0;
}

}  // namespace kv::net
