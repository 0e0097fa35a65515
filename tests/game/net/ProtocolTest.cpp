// The online game's packets: each kind comes back as it went, and anything cut, lengthened,
// foreign or past a bound is refused whole.
#include "game/net/NetProtocol.h"
#include "game/session/CoreSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kv::net;

// Builds one encoded input packet for `player` with ack 77 and frame 90, holding `count` inputs
// for frames from `first`. Input i is i % 64, so every byte stays in the 0..63 range that decoding
// accepts; with 48 inputs, index 47 holds 47.
std::vector<uint8_t> inputBytes(uint32_t first, size_t count, uint8_t player = 1) {
    InputPacket p;
    p.player = player;
    p.ack = 77;
    p.frame = 90;
    p.first = first;
    for (size_t i = 0; i < count; i++) p.inputs.push_back(uint8_t(i % 64));
    std::vector<uint8_t> out;
    encodeInput(p, out);
    return out;
}

// Decodes a whole vector as one packet. `why`, when given, receives the reason for a refusal.
bool decodes(const std::vector<uint8_t>& bytes, Message& m, std::string* why = nullptr) {
    return decode(bytes.data(), bytes.size(), m, why);
}

TEST(Protocol, EveryKindComesBackAsItWent) {
    Message m;
    ASSERT_TRUE(decodes(inputBytes(1000, kMaxInputsPerPacket), m));
    EXPECT_EQ(m.kind, Kind::input);
    EXPECT_EQ(m.input.player, 1);
    EXPECT_EQ(m.input.ack, 77u);
    EXPECT_EQ(m.input.frame, 90u);
    EXPECT_EQ(m.input.first, 1000u);
    ASSERT_EQ(m.input.inputs.size(), kMaxInputsPerPacket);
    EXPECT_EQ(m.input.inputs[47], 47);

    Hello h;
    h.dataHash = 0x0123456789abcdefull;
    h.difficulty = 2;
    h.frameWidth = 256;
    h.tickRate = 60;
    h.player = 1;
    std::vector<uint8_t> b;
    encodeHello(h, b);
    ASSERT_TRUE(decodes(b, m));
    EXPECT_EQ(m.kind, Kind::hello);
    // The test never sets a version on `h`, yet it comes back as kProtocolVersion.
    EXPECT_EQ(m.hello.version, kProtocolVersion);
    EXPECT_EQ(m.hello.dataHash, h.dataHash);
    EXPECT_EQ(m.hello.difficulty, 2);
    EXPECT_EQ(m.hello.frameWidth, 256);
    EXPECT_EQ(m.hello.tickRate, 60);
    EXPECT_EQ(m.hello.player, 1);

    // The same buffer `b` is reused for every kind. Each decode below succeeds only if the encoder
    // leaves exactly its own packet in it, since a packet with a byte too many is refused (the
    // "leave long" case).
    encodeRefuse(Refusal::busy, b);
    ASSERT_TRUE(decodes(b, m));
    EXPECT_EQ(m.refusal, Refusal::busy);
    encodePause(true, b);
    ASSERT_TRUE(decodes(b, m));
    EXPECT_TRUE(m.on);
    encodeLeave(4321, b);
    ASSERT_TRUE(decodes(b, m));
    EXPECT_EQ(m.kind, Kind::leave);
    EXPECT_EQ(m.frame, 4321u);
    encodeCheck(500, 0xfeedfacecafebeefull, b);
    ASSERT_TRUE(decodes(b, m));
    EXPECT_EQ(m.kind, Kind::check);
    EXPECT_EQ(m.frame, 500u);
    EXPECT_EQ(m.hash, 0xfeedfacecafebeefull);
    // Ping and pong share one encoder: the flag picks the kind, and the 32-bit value comes back in
    // `m.frame`.
    for (bool pong : {false, true}) {
        encodePing(pong, 0xdeadbeef, b);
        ASSERT_TRUE(decodes(b, m));
        EXPECT_EQ(m.kind, pong ? Kind::pong : Kind::ping);
        EXPECT_EQ(m.frame, 0xdeadbeefu);
    }
    encodeRepaired(500, 525, b);
    ASSERT_TRUE(decodes(b, m));
    EXPECT_EQ(m.frame, 500u);
    EXPECT_EQ(m.nextCheck, 525u);
}

TEST(Protocol, RepairSnapshotPacksAndUnpacksExactly) {
    // Shaped like a snapshot: long runs of zeros and repeated records.
    std::vector<uint8_t> state(16384, 0);
    // Index 0, 37, 74, … get 0, 1, 2, … (truncated to a byte), and all other bytes stay zero. The
    // encoded packet must come out under 8192 bytes, half the snapshot.
    for (size_t i = 0; i < state.size(); i += 37) state[i] = uint8_t(i / 37);
    std::vector<uint8_t> b;
    encodeRepair(1234, state, b);
    EXPECT_LT(b.size(), state.size() / 2) << "the LZ codec packs it";
    Message m;
    ASSERT_TRUE(decodes(b, m));
    ASSERT_EQ(m.kind, Kind::repair);
    EXPECT_EQ(m.repair.frame, 1234u);
    std::vector<uint8_t> back;
    ASSERT_TRUE(unpackRepair(m.repair, back));
    EXPECT_EQ(back, state);

    // Bytes that do not pack travel as they are.
    std::vector<uint8_t> noise(300);
    uint32_t x = 1;
    // A linear congruential sequence whose top byte is taken, giving 300 bytes without runs. The
    // repair must still round-trip exactly.
    for (auto& v : noise) v = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    encodeRepair(1, noise, b);
    ASSERT_TRUE(decodes(b, m));
    ASSERT_TRUE(unpackRepair(m.repair, back));
    EXPECT_EQ(back, noise);

    // A changed packed byte, a hash that does not match, a size the bytes do not reach.
    std::string why;
    // `m.repair` is now the noise repair. Each copy below breaks one thing, and `unpackRepair`
    // must refuse it, naming the hash or the size where a reason is checked.
    Repair bad = m.repair;
    bad.packed[10] ^= 1;
    EXPECT_FALSE(unpackRepair(bad, back, &why));
    EXPECT_NE(why.find("hash"), std::string::npos) << why;
    bad = m.repair;
    bad.hash ^= 1;
    EXPECT_FALSE(unpackRepair(bad, back));
    bad = m.repair;
    bad.packed.pop_back();
    EXPECT_FALSE(unpackRepair(bad, back, &why));
    EXPECT_NE(why.find("size"), std::string::npos) << why;
    bad = m.repair;
    bad.size = kMaxSnapshotBytes + 1;
    EXPECT_FALSE(unpackRepair(bad, back));
}

TEST(Protocol, InputPacketsAtTheirBounds) {
    Message m;
    std::string why;
    // One input and the most a packet holds are packets; none, or one more than the most
    // (written by hand, as our encoder never does), are not.
    EXPECT_TRUE(decodes(inputBytes(0, 1), m));
    EXPECT_TRUE(decodes(inputBytes(0, kMaxInputsPerPacket), m));
    std::vector<uint8_t> none = inputBytes(0, 1);
    // The byte 13 past the head is the input count, as this test writes it. Setting it to 0 and
    // dropping the only input keeps the length consistent, so only the count is at fault.
    none[kHeadBytes + 13] = 0;
    none.pop_back();
    EXPECT_FALSE(decodes(none, m, &why));
    EXPECT_NE(why.find("count"), std::string::npos) << why;
    std::vector<uint8_t> over = inputBytes(0, kMaxInputsPerPacket);
    // The count is set to one over the maximum, and a byte is appended so the length agrees. The
    // packet is refused for the count alone.
    over[kHeadBytes + 13] = uint8_t(kMaxInputsPerPacket + 1);
    over.push_back(0);
    EXPECT_FALSE(decodes(over, m));
    // Lengths one short and one long of what the count says.
    std::vector<uint8_t> good = inputBytes(5, 10);
    // Built from a valid 10-input packet: one copy drops the last byte and one adds a byte. Both
    // are refused because the length must match the count exactly.
    std::vector<uint8_t> shortBy1(good.begin(), good.end() - 1), longBy1 = good;
    longBy1.push_back(0);
    EXPECT_FALSE(decodes(shortBy1, m));
    EXPECT_FALSE(decodes(longBy1, m));
    // Player 1 and 2 exist (0 and 1); a third does not.
    EXPECT_TRUE(decodes(inputBytes(0, 3, 0), m));
    std::vector<uint8_t> third = inputBytes(0, 3, 1);
    // The first byte after the head is the player. The accepted values are 0 and 1.
    third[kHeadBytes] = 2;
    EXPECT_FALSE(decodes(third, m));
    // Input bits up to 63 are known; 64 is not.
    std::vector<uint8_t> bits = inputBytes(0, 1);
    // Inputs come last in the packet, so the final byte is the single input.
    bits.back() = 63;
    EXPECT_TRUE(decodes(bits, m));
    bits.back() = 64;
    EXPECT_FALSE(decodes(bits, m));
    // Frames that would run past the last frame number.
    std::vector<uint8_t> last = inputBytes(UINT32_MAX - 2, 2);
    EXPECT_TRUE(decodes(last, m));
    last = inputBytes(UINT32_MAX - 2, 3);
    EXPECT_FALSE(decodes(last, m));
}

TEST(Protocol, ForeignCutAndUnknownPacketsAreRefused) {
    std::vector<uint8_t> b;
    encodeCheck(25, 99, b);
    Message m;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Returns a copy of `b` with the byte at `at` set to `v`.
    auto changed = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> c = b;
        c[at] = v;
        return c;
    };
    std::vector<uint8_t> pauseTwo, refuseZero, refuseFive, leaveLong, hello, repairBig, repairPacked;
    encodePause(true, pauseTwo);
    // The pause flag is the last byte. Only 0 and 1 decode, so 2 is refused.
    pauseTwo.back() = 2;
    encodeRefuse(Refusal::version, refuseZero);
    refuseZero.back() = 0;
    encodeRefuse(Refusal::version, refuseFive);
    refuseFive.back() = 5;
    encodeLeave(1, leaveLong);
    leaveLong.push_back(0);
    encodeHello(Hello(), hello);
    hello.back() = 2;  // player 3
    encodeRepair(1, std::vector<uint8_t>(100, 7), repairBig);
    const uint32_t huge = kMaxSnapshotBytes + 1;
    // Writes a snapshot size one past kMaxSnapshotBytes into the 4 bytes at head + 4. It uses host
    // byte order through memcpy.
    std::memcpy(repairBig.data() + kHeadBytes + 4, &huge, 4);
    encodeRepair(1, std::vector<uint8_t>(100, 7), repairPacked);
    const uint32_t morePacked = 101;  // packed larger than the snapshot
    // The 4 bytes at head + 16 hold the packed length. 101 exceeds the 100-byte snapshot, which
    // must be refused.
    std::memcpy(repairPacked.data() + kHeadBytes + 16, &morePacked, 4);
    // Every case must fail and must also leave a non-empty reason.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"head only, cut", std::vector<uint8_t>(b.begin(), b.begin() + 3)},
        {"head alone", std::vector<uint8_t>(b.begin(), b.begin() + kHeadBytes)},
        {"check cut", std::vector<uint8_t>(b.begin(), b.end() - 1)},
        {"other magic", changed(0, 'X')},
        {"other magic 2", changed(1, 'X')},
        {"other version", changed(2, uint8_t(kProtocolVersion + 1))},
        {"kind 0", changed(3, 0)},
        {"kind 11", changed(3, 11)},
        {"pause 2", pauseTwo},
        {"refusal 0", refuseZero},
        {"refusal 5", refuseFive},
        {"leave long", leaveLong},
        {"hello player 3", hello},
        {"repair too big", repairBig},
        {"repair packed past its size", repairPacked},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(decodes(c.bytes, m, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // A null pointer with zero length is refused rather than read.
    EXPECT_FALSE(decode(nullptr, 0, m));
    EXPECT_TRUE(decodes(b, m)) << "the unchanged packet";
}

// A hello of another version still decodes, so that the refusal can say what differs.
TEST(Protocol, HandshakesThatDifferAreRefusedWithTheReason) {
    Hello mine;
    mine.dataHash = 42;
    mine.difficulty = 1;
    mine.player = 0;
    Hello theirs = mine;
    theirs.player = 1;
    Refusal why = Refusal::busy;
    EXPECT_TRUE(compatible(mine, theirs, &why));

    theirs.version = kProtocolVersion + 1;
    std::vector<uint8_t> b;
    encodeHello(theirs, b);
    // Byte 2 of the head carries the version, the same byte the "other version" case alters. It is
    // written here as theirs (kProtocolVersion + 1). Unlike other packets, a hello with another
    // version still decodes.
    b[2] = uint8_t(theirs.version);
    Message m;
    ASSERT_TRUE(decodes(b, m));
    EXPECT_FALSE(compatible(mine, m.hello, &why));
    EXPECT_EQ(why, Refusal::version);
    // The refusal text names the peer's version. "theirs 2" holds when kProtocolVersion is 1.
    EXPECT_NE(refusalText(why, mine, m.hello).find("theirs 2"), std::string::npos) << refusalText(why, mine, m.hello);

    struct Case {
        const char* name;
        void (*change)(Hello&);
        Refusal expected;
    };
    // Each case changes one field of an otherwise compatible hello. A differing data hash gives
    // Refusal::data, and the settings fields and equal players give Refusal::settings.
    const Case cases[] = {
        {"data", [](Hello& h) { h.dataHash++; }, Refusal::data},
        {"difficulty", [](Hello& h) { h.difficulty++; }, Refusal::settings},
        {"width", [](Hello& h) { h.frameWidth = 256; }, Refusal::settings},
        {"tick rate", [](Hello& h) { h.tickRate = 60; }, Refusal::settings},
        {"same player", [](Hello& h) { h.player = 0; }, Refusal::settings},
    };
    for (const Case& c : cases) {
        Hello t = mine;
        // Gives the peer the other player, so the case's change is the only difference from
        // `mine`.
        t.player = 1;
        c.change(t);
        EXPECT_FALSE(compatible(mine, t, &why)) << c.name;
        EXPECT_EQ(why, c.expected) << c.name;
        EXPECT_FALSE(refusalText(why, mine, t).empty());
    }
}

}  // namespace
