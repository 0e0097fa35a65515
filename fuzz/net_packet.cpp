// Fuzzes the online game's packet decoder. A packet that decodes must come back byte for byte
// when encoded again (so nothing was read that is not in the layout), and a repair's snapshot
// is unpacked into no more than its bounded size. A packet that does not decode must say why.
#include "game/net/NetProtocol.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace kv::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes in a block of exactly their length: a read past the end is seen.
    std::unique_ptr<uint8_t[]> packet(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(packet.get(), data, size);
    Message m;
    std::string error;
    if (!decode(packet.get(), size, m, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::vector<uint8_t> again;
    switch (m.kind) {
    case Kind::input: encodeInput(m.input, again); break;
    case Kind::hello: encodeHello(m.hello, again); break;
    case Kind::refuse: encodeRefuse(m.refusal, again); break;
    case Kind::pause: encodePause(m.on, again); break;
    case Kind::leave: encodeLeave(m.frame, again); break;
    case Kind::check: encodeCheck(m.frame, m.hash, again); break;
    case Kind::repaired: encodeRepaired(m.frame, m.nextCheck, again); break;
    case Kind::ping:
    case Kind::pong: encodePing(m.kind == Kind::pong, m.frame, again); break;
    case Kind::repair: {
        if (m.repair.size > kMaxSnapshotBytes || m.repair.packed.size() > m.repair.size) std::abort();
        std::vector<uint8_t> snapshot;
        if (unpackRepair(m.repair, snapshot) && snapshot.size() != m.repair.size) std::abort();
        return 0;  // packed again, the bytes may differ
    }
    }
    // A hello of another version keeps its head's version byte; ours writes our own.
    if (m.kind == Kind::hello) again[2] = packet[2];
    if (again.size() != size || std::memcmp(again.data(), packet.get(), size) != 0) std::abort();
    return 0;
}
