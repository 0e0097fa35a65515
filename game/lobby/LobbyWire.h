#pragma once
// The lobby's datagrams: how a game finds its partner through korvane-scores.
//
// Every lobby datagram starts with an 8-byte header: the magic "KVLB", the version (1),
// the type and two zero bytes; the fields after it are big-endian and each type has
// exactly one length. Anything else is not a lobby datagram of this version and is
// dropped unanswered.
//
//   game -> server (each padded with zeros to kRequestSize)
//     Host       ask for a room
//     Join       code                  join the room with that code
//     KeepAlive  code, token           "still here"; proves the sender's address
//     Relay      code, token           ask for the relay; proves the address too
//     Leave      code, token           close the room
//   server -> game (only ever as the answer to a request from the same address)
//     Room       code, token           the host's room and its secret token
//     Peer       code, token, tag, IPv4 address, port
//                                       the other member as the server sees it
//     RelayOn    code                  the relay forwards between the two members
//     Refused    code, reason          the request cannot be served
//   game -> game
//     Punch      tag                   sent to the peer until a PunchAck comes back
//     PunchAck   tag                   the answer to a Punch
//
// A code is a number below 31^9, shown to players as nine letters (see FormatCode).
// Tokens and tags are 64-bit random numbers: a member's token reaches it only at the
// address the server sees, so echoing it proves that address; the tag is the room's and
// marks punches as the partner's.
//
// ENet's own datagrams never start with the magic: its first byte would carry ENet's
// "compressed" flag with a peer number no host uses, and our hosts use no compression.

#include <cstddef>
#include <cstdint>
#include <string>

namespace LobbyWire {

constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 8;
// Every request has this length: no answer is longer than the request it answers.
constexpr size_t kRequestSize = 48;
// The longest lobby datagram of any type.
constexpr size_t kMaxSize = kRequestSize;

enum Type : uint8_t {
    Host = 1,
    Join = 2,
    KeepAlive = 3,
    Relay = 4,
    Leave = 5,
    Room = 17,
    Peer = 18,
    RelayOn = 19,
    Refused = 20,
    Punch = 33,
    PunchAck = 34,
};

enum Reason : uint8_t {
    NoRoom = 1,       // no room has that code (never made, closed or expired)
    RoomFull = 2,     // the room has its two players
    ServerFull = 3,   // the server holds as many rooms as it may
    AddressFull = 4,  // the sender's address holds as many rooms as it may
    BadToken = 5,     // the token or the sender's address is not the member's
};

struct Message {
    Type type = Host;
    uint64_t code = 0;
    uint64_t token = 0;
    uint64_t tag = 0;
    uint32_t ip = 0;  // IPv4 address, host byte order
    uint16_t port = 0;
    Reason reason = NoRoom;
};

// True when the datagram starts with the magic (whether or not it is valid): such
// datagrams belong to the lobby and are never handed to ENet or relayed.
bool IsLobby(const uint8_t* data, size_t size);

// Decodes one datagram; false (with `why`, a word for the counters) when its magic,
// version, type, length, padding or code is wrong.
bool Decode(const uint8_t* data, size_t size, Message& m, const char** why = nullptr);

// Writes `m` into `out` (room for kMaxSize bytes) and returns its length.
size_t Encode(const Message& m, uint8_t* out);

// Room codes. kCodeLetters has no 0/O, 1/I/L; a code is nine of them, shown as
// "ABC-DEF-GHJ" (about 44.6 bits).
constexpr char kCodeLetters[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr unsigned kCodeBase = sizeof(kCodeLetters) - 1;
constexpr unsigned kCodeLength = 9;
constexpr uint64_t kCodeLimit = 26439622160671ull;  // kCodeBase ^ kCodeLength

std::string FormatCode(uint64_t code);
// Accepts a code as shown, with or without the dashes and blanks, in any case; false
// for anything else.
bool ParseCode(const std::string& text, uint64_t& code);

// The player's message for a refusal.
const char* ReasonText(Reason reason);

}  // namespace LobbyWire
