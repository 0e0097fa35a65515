// The lobby's wire format: every type's exact length, the header's checks, room codes.

#include "game/lobby/LobbyWire.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <vector>

using namespace LobbyWire;

namespace {

std::vector<uint8_t> Bytes(const Message& m) {
    uint8_t b[kMaxSize];
    const size_t n = Encode(m, b);
    return std::vector<uint8_t>(b, b + n);
}

Message Sample(Type type) {
    Message m;
    m.type = type;
    m.code = kCodeLimit - 1;
    m.token = 0x0102030405060708ull;
    m.tag = 0xF0E0D0C0B0A09080ull;
    m.ip = 0x7F000001;
    m.port = 65535;
    m.reason = BadToken;
    return m;
}

const Type kTypes[] = {Host, Join, KeepAlive, Relay, Leave, Room, Peer, RelayOn, Refused, Punch, PunchAck};

}  // namespace

TEST(LobbyWire, EveryTypeRoundTripsAtItsOneLength) {
    const std::map<Type, size_t> lengths = {{Host, 48},    {Join, 48},  {KeepAlive, 48}, {Relay, 48},
                                            {Leave, 48},   {Room, 24},  {Peer, 38},      {RelayOn, 16},
                                            {Refused, 17}, {Punch, 16}, {PunchAck, 16}};
    for (Type t : kTypes) {
        SCOPED_TRACE(int(t));
        std::vector<uint8_t> b = Bytes(Sample(t));
        ASSERT_EQ(lengths.at(t), b.size());
        ASSERT_LE(b.size(), kMaxSize);
        Message m;
        ASSERT_TRUE(Decode(b.data(), b.size(), m));
        EXPECT_EQ(t, m.type);
        const Message s = Sample(t);
        // Each field survives when the type carries it (answers carry all they need).
        if (t != Host && t != Punch && t != PunchAck) {
            EXPECT_EQ(s.code, m.code);
        }
        if (t == Peer) {
            EXPECT_EQ(s.token, m.token);
            EXPECT_EQ(s.tag, m.tag);
            EXPECT_EQ(s.ip, m.ip);
            EXPECT_EQ(s.port, m.port);
        }
        if (t == Refused) {
            EXPECT_EQ(BadToken, m.reason);
        }
        if (t == Punch || t == PunchAck) {
            EXPECT_EQ(s.tag, m.tag);
        }
        // One byte short or one byte long: refused. Every shorter prefix too.
        std::vector<uint8_t> longer = b;
        longer.push_back(0);
        EXPECT_FALSE(Decode(longer.data(), longer.size(), m));
        for (size_t n = 0; n < b.size(); n++) EXPECT_FALSE(Decode(b.data(), n, m)) << n;
    }
}

TEST(LobbyWire, RequestsAreNeverShorterThanAnyAnswer) {
    for (Type t : kTypes) EXPECT_LE(Bytes(Sample(t)).size(), Bytes(Sample(Host)).size());
}

TEST(LobbyWire, HeaderAndFieldFaultsAreRefusedWithTheirWord) {
    struct Case {
        size_t at;
        uint8_t value;
        const char* why;
    };
    const std::vector<uint8_t> join = Bytes(Sample(Join));
    const Case cases[] = {
        {0, 'k', "short"},                        // magic
        {3, 'C', "short"},                        // magic's last byte
        {4, 0, "version"},                        // version below
        {4, 2, "version"},                        // version above
        {5, 0, "type"},                           // no type 0
        {5, 6, "type"},                           // between the requests and the answers
        {5, 35, "type"},                          // past the last
        {6, 1, "header"},                         // reserved bytes
        {7, 0x80, "header"}, {16, 1, "padding"},  // first byte after the code
        {47, 1, "padding"},                       // last byte of the request
        {8, 0xFF, "code"},                        // a code far past the limit
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = join;
        b[c.at] = c.value;
        Message m;
        const char* why = "";
        EXPECT_FALSE(Decode(b.data(), b.size(), m, &why)) << c.at;
        EXPECT_STREQ(c.why, why) << c.at;
    }
    // The code's limit from both sides, the peer's port and the refusal's reason at their edges.
    Message m = Sample(Join);
    m.code = kCodeLimit;
    std::vector<uint8_t> b = Bytes(m);
    EXPECT_FALSE(Decode(b.data(), b.size(), m));
    m.code = kCodeLimit - 1;
    b = Bytes(m);
    EXPECT_TRUE(Decode(b.data(), b.size(), m));
    m = Sample(Peer);
    m.port = 0;
    b = Bytes(m);
    EXPECT_FALSE(Decode(b.data(), b.size(), m));
    m = Sample(Peer);
    m.port = 1;
    b = Bytes(m);
    EXPECT_TRUE(Decode(b.data(), b.size(), m));
    for (unsigned r : {0u, 1u, 5u, 6u}) {
        m = Sample(Refused);
        m.reason = Reason(r);
        b = Bytes(m);
        EXPECT_EQ(r >= 1 && r <= 5, Decode(b.data(), b.size(), m)) << r;
    }
}

TEST(LobbyWire, OnlyTheMagicMarksALobbyDatagram) {
    const uint8_t lobby[] = {'K', 'V', 'L', 'B'};
    const uint8_t other[] = {'K', 'V', 'L', 'C'};
    EXPECT_TRUE(IsLobby(lobby, 4));
    EXPECT_FALSE(IsLobby(lobby, 3));
    EXPECT_FALSE(IsLobby(other, 4));
}

TEST(LobbyWire, CodeLettersCanBeReadOut) {
    EXPECT_EQ(31u, kCodeBase);
    EXPECT_EQ(nullptr, std::strpbrk(kCodeLetters, "0O1IL"));
    // Nine letters hold at least 40 bits, and the limit is the base to the ninth.
    uint64_t limit = 1;
    for (unsigned i = 0; i < kCodeLength; i++) limit *= kCodeBase;
    EXPECT_EQ(limit, kCodeLimit);
    EXPECT_GE(kCodeLimit, uint64_t(1) << 40);
}

TEST(LobbyWire, CodesAreShownInThreeGroupsAndReadBackInAnyForm) {
    EXPECT_EQ("AAA-AAA-AAA", FormatCode(0));
    EXPECT_EQ("AAA-AAA-AAB", FormatCode(1));
    EXPECT_EQ("999-999-999", FormatCode(kCodeLimit - 1));
    for (uint64_t code :
         {uint64_t(0), uint64_t(1), uint64_t(30), uint64_t(31), uint64_t(123456789012), kCodeLimit - 1}) {
        const std::string shown = FormatCode(code);
        ASSERT_EQ(11u, shown.size());
        std::string plain, lower;
        for (char c : shown) {
            if (c != '-') plain += c;
            lower += char(std::tolower(static_cast<unsigned char>(c)));
        }
        for (const std::string& text : {shown, plain, lower, std::string(" ") + lower + " "}) {
            uint64_t back = ~uint64_t(0);
            EXPECT_TRUE(ParseCode(text, back)) << text;
            EXPECT_EQ(code, back) << text;
        }
    }
    // Wrong letters and wrong lengths, around the right one.
    for (const char* text : {"", "ABC-DEF-GH", "ABC-DEF-GHJK", "ABCDEFGH", "ABCDEFGHJK", "ABC-DEF-GH0", "ABC-DEF-GHO",
                             "ABC-DEF-GH1", "ABC-DEF-GHI", "ABC-DEF-GHL", "ABC_DEF_GHJ", "ABC-DEF-GH\xC3"}) {
        uint64_t v = 7;
        EXPECT_FALSE(ParseCode(text, v)) << text;
        EXPECT_EQ(7u, v) << text;
    }
}
