// Fuzzes the lobby: the datagram decoder and the server's handling of a sequence of
// datagrams from four senders on a clock that only moves forward.
//
// Input: records of [sender byte][length byte][length bytes]. The sender byte's low two
// bits pick the sender; bit 2 replaces a decoded request's code and token by the
// sender's own (learned from the answers; a join takes the newest room's code), so
// that joins, keep-alives and the relay are reached, which random numbers would never be; bits 3-7 advance the clock.
// Checks: a decoded datagram encodes back to the same bytes; every answer to a lobby
// request goes to its sender and is no longer than the request; the relay forwards
// only to a sender that was given a room; nothing crashes (sanitizers).

#include "game/lobby/LobbyWire.h"
#include "server/Lobby.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace LobbyWire;

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    LobbyOptions options;
    options.maxRooms = 3;
    options.roomsPerAddress = 2;
    options.unjoinedSeconds = 60;
    options.idleSeconds = 10;
    LobbyServer server(options);
    const LobbyServer::Endpoint senders[4] = {{0x0A000001, 1}, {0x0A000001, 2}, {0x0A000002, 1}, {0x0A000003, 7}};
    uint64_t codes[4] = {}, tokens[4] = {}, newest = 0;
    bool member[4] = {};
    double now = 0;
    std::vector<LobbyServer::Datagram> out;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        std::vector<uint8_t> bytes(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        const unsigned who = control & 3;
        now += (control >> 3) * 0.75;

        Message m;
        if (Decode(bytes.data(), bytes.size(), m)) {
            uint8_t again[kMaxSize];
            const size_t n = Encode(m, again);
            if (n != bytes.size() || std::memcmp(again, bytes.data(), n) != 0) std::abort();
            if ((control & 4) && m.type != Punch && m.type != PunchAck) {
                m.code = m.type == Join ? newest : codes[who];
                m.token = tokens[who];
                Encode(m, bytes.data());
            }
        }
        out.clear();
        server.Handle(bytes.data(), bytes.size(), senders[who], now, out);
        if ((control >> 3) & 1) server.Expire(now);
        const bool request = IsLobby(bytes.data(), bytes.size());
        for (const LobbyServer::Datagram& d : out) {
            if (request) {
                if (!(d.to == senders[who]) || d.bytes.size() > bytes.size()) std::abort();
                Message a;
                if (!Decode(d.bytes.data(), d.bytes.size(), a)) std::abort();
                if (a.type == LobbyWire::Room) newest = a.code;
                if (a.type == LobbyWire::Room || a.type == Peer) {
                    codes[who] = a.code;
                    tokens[who] = a.token;
                    member[who] = true;
                }
                continue;
            }
            bool known = false;
            for (unsigned k = 0; k < 4; k++) known |= member[k] && k != who && d.to == senders[k];
            if (!known || d.bytes != bytes) std::abort();
        }
    }
    return 0;
}
