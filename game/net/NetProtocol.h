#pragma once
// The online game's packets. Every packet starts with "KN", the protocol version and a kind
// byte; the rest is fixed per kind, little-endian. A hello keeps its layout in every version. Decoding is strict: a packet of the wrong
// length, version or kind, a player index other than 0 or 1, or a count or size past its bound
// is refused whole, so nothing a peer sends can make us allocate more than the bounds below.
//
//   input      (unreliable, sequenced) player u8, ack u32, frame u32, first u32, count u8,
//              count input bytes for the frames first .. first+count-1
//   hello      version u16, data hash u64, difficulty u8, width u16, tick rate u16, player u8
//   refuse     reason u8
//   pause      on u8
//   leave      ack u32
//   check      frame u32, hash u64
//   repair     frame u32, size u32, hash u64, packed u32, packed bytes (the LZ stream)
//   repaired   frame u32, next check u32
//   ping, pong stamp u32 (the pinging side's clock in milliseconds, sent back as it came)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::net {

constexpr uint16_t kProtocolVersion = 1;
constexpr size_t kHeadBytes = 4;
// Inputs of at most this many frames ride in one packet: the frames the peer has not yet
// acknowledged, which the rollback window keeps far below this.
constexpr size_t kMaxInputsPerPacket = 48;
// A repair snapshot is refused above this size, packed or not.
constexpr uint32_t kMaxSnapshotBytes = 256 * 1024;
// The largest packet we take at all (the bound the transport gives ENet).
constexpr size_t kMaxPacketBytes = kMaxSnapshotBytes + 64;

enum class Kind : uint8_t {
    input = 1,
    hello = 2,
    refuse = 3,
    pause = 4,
    leave = 5,
    check = 6,
    repair = 7,
    repaired = 8,
    ping = 9,
    pong = 10
};

// Why a handshake was refused.
enum class Refusal : uint8_t { version = 1, data = 2, settings = 3, busy = 4 };
const char* describe(Refusal r);

struct InputPacket {
    uint8_t player = 0;
    uint32_t ack = 0;    // how many of the receiver's frames the sender holds, in order
    uint32_t frame = 0;  // the sender's next frame to run (for time sync)
    uint32_t first = 0;  // frame of the first input carried
    std::vector<uint8_t> inputs;
};

struct Hello {
    uint16_t version = kProtocolVersion;
    uint64_t dataHash = 0;
    uint8_t difficulty = 0;
    uint16_t frameWidth = 288;
    uint16_t tickRate = 50;
    uint8_t player = 0;
};

struct Repair {
    uint32_t frame = 0;  // the state before this frame runs
    uint32_t size = 0;   // the snapshot's bytes unpacked
    uint64_t hash = 0;   // hash of the unpacked bytes
    std::vector<uint8_t> packed;
};

// One decoded packet: `kind` says which of the fields below it filled.
struct Message {
    Kind kind = Kind::input;
    InputPacket input;
    Hello hello;
    Refusal refusal = Refusal::version;
    bool on = false;         // pause
    uint32_t frame = 0;      // leave (its ack), check, repaired
    uint64_t hash = 0;       // check
    uint32_t nextCheck = 0;  // repaired
    Repair repair;
};

void encodeInput(const InputPacket& p, std::vector<uint8_t>& out);
void encodeHello(const Hello& h, std::vector<uint8_t>& out);
void encodeRefuse(Refusal r, std::vector<uint8_t>& out);
void encodePause(bool on, std::vector<uint8_t>& out);
void encodeLeave(uint32_t ack, std::vector<uint8_t>& out);
void encodeCheck(uint32_t frame, uint64_t hash, std::vector<uint8_t>& out);
void encodeRepaired(uint32_t frame, uint32_t nextCheck, std::vector<uint8_t>& out);
void encodePing(bool pong, uint32_t stamp, std::vector<uint8_t>& out);
// Packs a core snapshot (the state before `frame`) with the LZ codec.
void encodeRepair(uint32_t frame, const std::vector<uint8_t>& snapshot, std::vector<uint8_t>& out);

// False, with the reason, for anything that is not one whole packet of this protocol.
bool decode(const uint8_t* data, size_t size, Message& out, std::string* error = nullptr);

// Unpacks a repair's snapshot; false when the packed bytes do not give exactly `size` bytes
// with the hash the packet names.
bool unpackRepair(const Repair& r, std::vector<uint8_t>& snapshot, std::string* error = nullptr);

// Compares two handshakes; false, with the refusal, when they cannot play one game together.
bool compatible(const Hello& mine, const Hello& theirs, Refusal* why);
// What a refusal says to the player, naming both sides' values.
std::string refusalText(Refusal r, const Hello& mine, const Hello& theirs);

}  // namespace kv::net
