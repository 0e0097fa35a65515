/*
 * Encodes and decodes the online game's packets and checks whether two sides can play together.
 * Each encoder clears the output vector and writes a four-byte head (two magic bytes, the protocol
 * version, the kind) followed by the kind's fields in little-endian order. decode reads the same
 * layout back into a Message and accepts a kind only at its exact length and with its values in
 * range. A repair carries a compressed snapshot and the hash of its uncompressed bytes, which
 * unpackRepair restores and verifies; compatible compares two hellos, and describe and refusalText
 * word a refusal for players.
 */
#include "game/net/NetProtocol.h"

#include "engine/core/PackedText.h"
#include "game/session/CoreSession.h"

#include <cstdio>
#include <cstring>

namespace kv::net {

namespace {

constexpr uint8_t magic0 = 'K', magic1 = 'N';

// Fixed sizes after the head, per kind.
constexpr size_t inputFixed = 1 + 4 + 4 + 4 + 1;
// 16 bytes: version 2, data hash 8, difficulty 1, frame width 2, tick rate 2, player 1. An input's
// fixed part is 14 bytes and a repair's 20, before their variable bytes.
constexpr size_t helloBytes = 2 + 8 + 1 + 2 + 2 + 1;
constexpr size_t repairFixed = 4 + 4 + 8 + 4;

// Writes into the caller's vector and clears it first, so each packet replaces the last and one
// buffer can be reused.
class Writer {
public:
    Writer(std::vector<uint8_t>& out, Kind kind) : m_out(out) {
        m_out.clear();
        u8(magic0);
        u8(magic1);
        u8(uint8_t(kProtocolVersion));
        u8(uint8_t(kind));
    }
    void u8(uint8_t v) { m_out.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void bytes(const uint8_t* p, size_t n) { m_out.insert(m_out.end(), p, p + n); }

private:
    // Little-endian: 0x01020304 is written as 04 03 02 01.
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; i++) m_out.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t>& m_out;
};

// Reads without bounds checks; decode checks the body's length before each read.
class Reader {
public:
    Reader(const uint8_t* p) : m_p(p) {}
    uint8_t u8() { return *m_p++; }
    uint16_t u16() { return uint16_t(get(2)); }
    uint32_t u32() { return uint32_t(get(4)); }
    uint64_t u64() { return get(8); }
    const uint8_t* at() const { return m_p; }

private:
    uint64_t get(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; i++) v |= uint64_t(m_p[i]) << (8 * i);
        m_p += n;
        return v;
    }
    const uint8_t* m_p;
};

// Sets the message only when the caller passed somewhere to put it and always returns false, so
// callers can return its result directly.
bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

}  // namespace

// Values outside the four refusals fall through to a general message.
const char* describe(Refusal r) {
    switch (r) {
    case Refusal::version: return "the other side runs another version of the online game";
    case Refusal::data: return "the other side's game data differ from ours";
    case Refusal::settings: return "the other side plays with other settings";
    case Refusal::busy: return "the other side is already in a game";
    }
    return "the other side refused the game";
}

void encodeInput(const InputPacket& p, std::vector<uint8_t>& out) {
    Writer w(out, Kind::input);
    // Inputs beyond kMaxInputsPerPacket are left out, and the count byte says how many were
    // written.
    const size_t n = p.inputs.size() < kMaxInputsPerPacket ? p.inputs.size() : kMaxInputsPerPacket;
    w.u8(p.player);
    w.u32(p.ack);
    w.u32(p.frame);
    w.u32(p.first);
    w.u8(uint8_t(n));
    w.bytes(p.inputs.data(), n);
}

void encodeHello(const Hello& h, std::vector<uint8_t>& out) {
    Writer w(out, Kind::hello);
    w.u16(h.version);
    w.u64(h.dataHash);
    w.u8(h.difficulty);
    w.u16(h.frameWidth);
    w.u16(h.tickRate);
    w.u8(h.player);
}

void encodeRefuse(Refusal r, std::vector<uint8_t>& out) {
    Writer w(out, Kind::refuse);
    w.u8(uint8_t(r));
}

void encodePause(bool on, std::vector<uint8_t>& out) {
    Writer w(out, Kind::pause);
    w.u8(on ? 1 : 0);
}

void encodeLeave(uint32_t ack, std::vector<uint8_t>& out) {
    Writer w(out, Kind::leave);
    w.u32(ack);
}

void encodeCheck(uint32_t frame, uint64_t hash, std::vector<uint8_t>& out) {
    Writer w(out, Kind::check);
    w.u32(frame);
    w.u64(hash);
}

void encodeRepaired(uint32_t frame, uint32_t nextCheck, std::vector<uint8_t>& out) {
    Writer w(out, Kind::repaired);
    w.u32(frame);
    w.u32(nextCheck);
}

void encodePing(bool pong, uint32_t stamp, std::vector<uint8_t>& out) {
    Writer w(out, pong ? Kind::pong : Kind::ping);
    w.u32(stamp);
}

void encodeRepair(uint32_t frame, const std::vector<uint8_t>& snapshot, std::vector<uint8_t>& out) {
    const uint32_t size = uint32_t(snapshot.size());
    std::vector<uint8_t> packed(size);
    // An empty snapshot skips compression and sends no packed bytes.
    const uint32_t n = size ? LzCompress(snapshot.data(), size, packed.data()) : 0;
    Writer w(out, Kind::repair);
    w.u32(frame);
    w.u32(size);
    // The hash covers the uncompressed snapshot, the same bytes unpackRepair checks after
    // unpacking.
    w.u64(CoreSession::hash(snapshot.data(), snapshot.size()));
    w.u32(n);
    w.bytes(packed.data(), n);
}

bool decode(const uint8_t* data, size_t size, Message& out, std::string* error) {
    if (!data || size < kHeadBytes) return fail(error, "shorter than a packet's head");
    if (data[0] != magic0 || data[1] != magic1) return fail(error, "not a packet of the online game");
    // A hello keeps its layout in every version, so that another version's is read and refused
    // with a message rather than dropped.
    if (data[2] != uint8_t(kProtocolVersion) && data[3] != uint8_t(Kind::hello))
        return fail(error, "a packet of another protocol version");
    const size_t body = size - kHeadBytes;
    Reader r(data + kHeadBytes);
    out = Message();
    // Any byte becomes a kind here; one that no case matches reaches the final failure.
    out.kind = Kind(data[3]);
    auto exact = [&](size_t n) { return body == n; };
    switch (out.kind) {
    case Kind::input: {
        // The fixed part is checked before it is read and the total only once the count is known:
        // with three inputs the body must be 14 + 3 = 17 bytes.
        if (body < inputFixed) return fail(error, "an input packet too short");
        InputPacket& p = out.input;
        p.player = r.u8();
        p.ack = r.u32();
        p.frame = r.u32();
        p.first = r.u32();
        const size_t n = r.u8();
        if (p.player > 1) return fail(error, "an input packet for a player that does not exist");
        if (n == 0 || n > kMaxInputsPerPacket) return fail(error, "an input packet with a bad count");
        if (!exact(inputFixed + n)) return fail(error, "an input packet of the wrong length");
        // Rejects a run whose frame numbers would pass the 32-bit range: first 4294967294 with two
        // inputs sums to 4294967296 and fails, while one input passes.
        if (uint64_t(p.first) + n > UINT32_MAX) return fail(error, "an input packet past the last frame");
        p.inputs.assign(r.at(), r.at() + n);
        // Each input byte may use only its six low bits.
        for (uint8_t b : p.inputs)
            if (b > 63) return fail(error, "an input packet with unknown input bits");
        return true;
    }
    case Kind::hello: {
        if (!exact(helloBytes)) return fail(error, "a hello of the wrong length");
        Hello& h = out.hello;
        h.version = r.u16();
        h.dataHash = r.u64();
        h.difficulty = r.u8();
        h.frameWidth = r.u16();
        h.tickRate = r.u16();
        h.player = r.u8();
        if (h.player > 1) return fail(error, "a hello for a player that does not exist");
        return true;
    }
    case Kind::refuse: {
        if (!exact(1)) return fail(error, "a refusal of the wrong length");
        const uint8_t v = r.u8();
        if (v < uint8_t(Refusal::version) || v > uint8_t(Refusal::busy)) return fail(error, "an unknown refusal");
        out.refusal = Refusal(v);
        return true;
    }
    case Kind::pause: {
        if (!exact(1)) return fail(error, "a pause of the wrong length");
        const uint8_t v = r.u8();
        if (v > 1) return fail(error, "a pause that is neither on nor off");
        out.on = v == 1;
        return true;
    }
    case Kind::ping:
    case Kind::pong:
    case Kind::leave:
        // The three kinds share one 4-byte body and all land in frame, so a leave's ack and a
        // ping's stamp are read from there.
        if (!exact(4)) return fail(error, "a leave or ping of the wrong length");
        out.frame = r.u32();
        return true;
    case Kind::check:
        if (!exact(12)) return fail(error, "a check of the wrong length");
        out.frame = r.u32();
        out.hash = r.u64();
        return true;
    case Kind::repaired:
        if (!exact(8)) return fail(error, "a repair answer of the wrong length");
        out.frame = r.u32();
        out.nextCheck = r.u32();
        return true;
    case Kind::repair: {
        if (body < repairFixed) return fail(error, "a repair too short");
        Repair& p = out.repair;
        p.frame = r.u32();
        p.size = r.u32();
        p.hash = r.u64();
        const uint32_t packed = r.u32();
        // Both sizes are bounded and the packed size may not exceed the snapshot size, so
        // unpacking never needs more than kMaxSnapshotBytes.
        if (p.size == 0 || p.size > kMaxSnapshotBytes) return fail(error, "a repair snapshot of a size we do not take");
        if (packed == 0 || packed > p.size) return fail(error, "a repair with a bad packed size");
        if (!exact(repairFixed + packed)) return fail(error, "a repair of the wrong length");
        p.packed.assign(r.at(), r.at() + packed);
        return true;
    }
    }
    return fail(error, "a packet of an unknown kind");
}

// Repeats decode's size checks, so a Repair built elsewhere is held to the same bounds before the
// buffer is sized.
bool unpackRepair(const Repair& r, std::vector<uint8_t>& snapshot, std::string* error) {
    if (r.size == 0 || r.size > kMaxSnapshotBytes || r.packed.empty() || r.packed.size() > r.size)
        return fail(error, "a repair of a size we do not take");
    snapshot.resize(r.size);
    const uint32_t got = LzDecompress(r.packed.data(), uint32_t(r.packed.size()), snapshot.data(), r.size);
    // The packed bytes must unpack to exactly the announced size and then match the hash; either
    // failure rejects the repair.
    if (got != r.size) return fail(error, "a repair whose packed bytes do not unpack to its size");
    if (CoreSession::hash(snapshot.data(), snapshot.size()) != r.hash)
        return fail(error, "a repair whose bytes do not match its hash");
    return true;
}

// The first mismatch decides the refusal: version, then data, then settings. Two hellos that name
// the same player also count as a settings refusal.
bool compatible(const Hello& mine, const Hello& theirs, Refusal* why) {
    Refusal r;
    if (mine.version != theirs.version)
        r = Refusal::version;
    else if (mine.dataHash != theirs.dataHash)
        r = Refusal::data;
    else if (mine.difficulty != theirs.difficulty || mine.frameWidth != theirs.frameWidth ||
             mine.tickRate != theirs.tickRate || mine.player == theirs.player)
        r = Refusal::settings;
    else
        return true;
    if (why) *why = r;
    return false;
}

// Adds both sides' values to describe's text; players are shown counting from 1, and anything past
// 255 characters is cut off.
std::string refusalText(Refusal r, const Hello& mine, const Hello& theirs) {
    char text[256];
    switch (r) {
    case Refusal::version:
        std::snprintf(text, sizeof text, "%s (ours %u, theirs %u)", describe(r), unsigned(mine.version),
                      unsigned(theirs.version));
        break;
    case Refusal::data:
        std::snprintf(text, sizeof text, "%s (ours %016llx, theirs %016llx)", describe(r),
                      (unsigned long long)mine.dataHash, (unsigned long long)theirs.dataHash);
        break;
    case Refusal::settings:
        std::snprintf(text, sizeof text,
                      "%s (ours: difficulty %u, width %u, %u steps a second, player %u; theirs: difficulty %u, "
                      "width %u, %u steps a second, player %u)",
                      describe(r), unsigned(mine.difficulty), unsigned(mine.frameWidth), unsigned(mine.tickRate),
                      unsigned(mine.player) + 1, unsigned(theirs.difficulty), unsigned(theirs.frameWidth),
                      unsigned(theirs.tickRate), unsigned(theirs.player) + 1);
        break;
    // busy, and any other value, gets describe's text alone.
    default: std::snprintf(text, sizeof text, "%s", describe(r)); break;
    }
    return text;
}

}  // namespace kv::net
