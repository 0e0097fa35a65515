/*
 * Turns lobby messages into datagrams and back, and converts room codes between numbers and text.
 * One table gives each type its fields and says whether it is a request; Encode and Decode walk
 * those fields in the same order, big-endian, so the two stay in step, and requests are
 * zero-padded to one length. Decode accepts a datagram only when its header, exact length, padding
 * and field ranges all check out.
 */
#include "game/lobby/LobbyWire.h"

#include <cstring>

namespace LobbyWire {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'V', 'L', 'B'};

// The fields each type carries, in this order after the header.
enum Field : unsigned { F_Code = 1, F_Token = 2, F_Tag = 4, F_Address = 8, F_Reason = 16 };

// request decides the length: a request is always kRequestSize, any other message exactly its
// header and fields.
struct Layout {
    Type type;
    unsigned fields;
    bool request;  // padded to kRequestSize
};

constexpr Layout kLayouts[] = {
    {Host, 0, true},
    {Join, F_Code, true},
    {KeepAlive, F_Code | F_Token, true},
    {Relay, F_Code | F_Token, true},
    {Leave, F_Code | F_Token, true},
    {Room, F_Code | F_Token, false},
    {Peer, F_Code | F_Token | F_Tag | F_Address, false},
    {RelayOn, F_Code, false},
    {Refused, F_Code | F_Reason, false},
    {Punch, F_Tag, false},
    {PunchAck, F_Tag, false},
};

const Layout* LayoutOf(unsigned type) {
    for (const Layout& l : kLayouts)
        if (l.type == type) return &l;
    return nullptr;
}

// For example, Peer is 8 + 8 + 8 + 8 + 6 = 38 bytes, and Join uses 8 + 8 = 16 bytes that Encode
// pads to 48.
size_t FieldsLength(unsigned fields) {
    return kHeaderSize + (fields & F_Code ? 8 : 0) + (fields & F_Token ? 8 : 0) + (fields & F_Tag ? 8 : 0) +
           (fields & F_Address ? 6 : 0) + (fields & F_Reason ? 1 : 0);
}

// Big-endian: the first byte read ends up most significant.
uint64_t Read(const uint8_t*& p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | *p++;
    return v;
}

void Write(uint8_t*& p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) *p++ = uint8_t(v >> (8 * i));
}

bool Fail(const char** why, const char* word) {
    if (why) *why = word;
    return false;
}

}  // namespace

bool IsLobby(const uint8_t* data, size_t size) {
    return size >= sizeof(kMagic) && std::memcmp(data, kMagic, sizeof(kMagic)) == 0;
}

bool Decode(const uint8_t* data, size_t size, Message& m, const char** why) {
    // The size is checked first, so the header bytes read below are always in range.
    if (size < kHeaderSize || !IsLobby(data, size)) return Fail(why, "short");
    if (data[4] != kVersion) return Fail(why, "version");
    const Layout* layout = LayoutOf(data[5]);
    if (!layout) return Fail(why, "type");
    if (data[6] != 0 || data[7] != 0) return Fail(why, "header");
    const size_t used = FieldsLength(layout->fields);
    if (size != (layout->request ? kRequestSize : used)) return Fail(why, "length");
    // Only requests can have bytes past their fields, and those must all be zero.
    for (size_t i = used; i < size; i++)
        if (data[i] != 0) return Fail(why, "padding");
    const uint8_t* p = data + kHeaderSize;
    Message out;
    out.type = layout->type;
    if (layout->fields & F_Code) {
        out.code = Read(p, 8);
        // A code at or above the limit would need more than nine letters.
        if (out.code >= kCodeLimit) return Fail(why, "code");
    }
    if (layout->fields & F_Token) out.token = Read(p, 8);
    if (layout->fields & F_Tag) out.tag = Read(p, 8);
    if (layout->fields & F_Address) {
        out.ip = uint32_t(Read(p, 4));
        out.port = uint16_t(Read(p, 2));
        if (out.port == 0) return Fail(why, "address");
    }
    if (layout->fields & F_Reason) {
        const unsigned r = *p++;
        if (r < NoRoom || r > BadToken) return Fail(why, "reason");
        out.reason = Reason(r);
    }
    // m is written only on success, so a failed decode leaves the caller's message unchanged.
    m = out;
    return true;
}

size_t Encode(const Message& m, uint8_t* out) {
    const Layout* layout = LayoutOf(m.type);
    if (!layout) return 0;
    uint8_t* p = out;
    std::memcpy(p, kMagic, sizeof(kMagic));
    p += sizeof(kMagic);
    *p++ = kVersion;
    *p++ = m.type;
    *p++ = 0;
    *p++ = 0;
    if (layout->fields & F_Code) Write(p, m.code, 8);
    if (layout->fields & F_Token) Write(p, m.token, 8);
    if (layout->fields & F_Tag) Write(p, m.tag, 8);
    if (layout->fields & F_Address) {
        Write(p, m.ip, 4);
        Write(p, m.port, 2);
    }
    if (layout->fields & F_Reason) *p++ = m.reason;
    if (!layout->request) return size_t(p - out);
    std::memset(p, 0, kRequestSize - size_t(p - out));
    return kRequestSize;
}

std::string FormatCode(uint64_t code) {
    char letters[kCodeLength];
    // Fills the nine base-31 digits from the last position backwards; code 0 gives AAA-AAA-AAA and
    // code 31 gives AAA-AAA-ABA.
    for (unsigned i = kCodeLength; i-- > 0;) {
        letters[i] = kCodeLetters[code % kCodeBase];
        code /= kCodeBase;
    }
    std::string text;
    for (unsigned i = 0; i < kCodeLength; i++) {
        if (i > 0 && i % 3 == 0) text += '-';
        text += letters[i];
    }
    return text;
}

bool ParseCode(const std::string& text, uint64_t& code) {
    uint64_t value = 0;
    unsigned count = 0;
    for (char c : text) {
        if (c == '-' || c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // The zero test is needed because strchr would find the string's terminator for a zero
        // character.
        const char* at = c ? std::strchr(kCodeLetters, c) : nullptr;
        // Stopping at the tenth letter also keeps value below the code limit, so the
        // multiplication cannot overflow.
        if (!at || ++count > kCodeLength) return false;
        value = value * kCodeBase + uint64_t(at - kCodeLetters);
    }
    if (count != kCodeLength) return false;
    code = value;
    return true;
}

const char* ReasonText(Reason reason) {
    switch (reason) {
    case NoRoom: return "No room has that code; it may have expired";
    case RoomFull: return "That room already has two players";
    case ServerFull: return "The lobby is full; try again in a few minutes";
    case AddressFull: return "Too many rooms are open from your address";
    case BadToken: return "The lobby no longer knows this game";
    }
    return "The lobby refused";
}

}  // namespace LobbyWire
