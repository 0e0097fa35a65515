#include "engine/core/PackedText.h"
#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Str(const StringDyn& s) {
    return std::string(s.CStr(), s.Length());
}

std::string Compress(const std::string& text) {
    std::vector<uint8_t> out(text.size() + 1);
    const uint32_t n = LzCompress(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), out.data());
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// The stream sits in a block of its own length, so a read past its end is an error the sanitizer
// build reports.
std::string Decompress(const std::string& stream, uint32_t n) {
    const testbytes::ExactBytes source(stream);
    std::vector<uint8_t> out(n + 1, 0xEE);
    const uint32_t got = LzDecompress(source.data(), uint32_t(source.size()), out.data(), n);
    EXPECT_EQ(0xEE, out[n]) << "wrote past the end";
    return std::string(reinterpret_cast<const char*>(out.data()), got);
}

const std::string kLayout = [] {
    std::string t;
    for (int i = 0; i < 3; ++i) t += "<layout><item name=\"a\"/><item name=\"b\"/><item name=\"c\"/></layout>\n";
    return t;
}();

class PackedText : public ::testing::Test {
protected:
    void SetUp() override { SetPackKey("DRUMLIN  KORVANE"); }
};

// Byte-exact results, from an independent implementation of the format.
TEST_F(PackedText, ExactBytes) {
    StringDyn s;
    PackText(s, false);
    EXPECT_EQ("00000000VQTXT1++", Str(s));

    s.Set("Hello");
    PackText(s, false);  // the first scrambled byte is 0: escaped as FF FD
    EXPECT_EQ("fffd012c102b30303030303230385651545854312b2b", Hex(Str(s)));

    EXPECT_EQ("003c6c61796f75743e003c6974656d206e61806d653d2261222f28104a6230106304102f6c0c390a03fc42fc42",
              Hex(Compress(kLayout)));
    s.Set(kLayout.c_str());
    PackText(s, true);
    EXPECT_EQ(
        "2e573650e697ed98faa0b7a9c4bfb0b9fffe86dbd4d0c4d3868a8d7664153c647822743d4b7162284d4c2e45156d7536413abf9c06"
        "30303035323738305651545854312b2d",
        Hex(Str(s)));
}

TEST_F(PackedText, RunOfOneByte) {
    // The first match of a run has distance 1; later ones reach back one match length.
    EXPECT_EQ("0e61fc01fc42fc4261", Hex(Compress(std::string(200, 'a'))));
    EXPECT_EQ(std::string(200, 'a'), Decompress(Compress(std::string(200, 'a')), 200));
}

TEST_F(PackedText, RoundTrips) {
    std::mt19937 rng(7);
    std::vector<std::string> texts = {
        "", "x", std::string(17, 'q'), std::string(18, 'q'), kLayout, std::string("\0\xFF\xFF\xFD\0", 5)};
    std::string random;
    for (int i = 0; i < 5000; ++i) random += char(rng());
    texts.push_back(random);
    std::string words;
    const char* vocab[] = {"score ", "player ", "<item/>", "\xFF", "\n", "achievement ", "0"};
    for (int i = 0; i < 4000; ++i) words += vocab[rng() % 7];
    texts.push_back(words);
    for (const std::string& t : texts) {
        for (bool compress : {false, true}) {
            StringDyn s;
            s.Set(t.data(), uint32_t(t.size()));
            PackText(s, compress);
            EXPECT_EQ(compress ? '-' : '+', s.At(s.Length() - 1));
            for (uint32_t i = 0; i < s.Length(); ++i) ASSERT_NE(0, s.At(i)) << "zero byte in packed text";
            ASSERT_TRUE(UnpackText(s)) << t.size() << " " << compress;
            EXPECT_EQ(t, Str(s));
        }
        EXPECT_EQ(t, Decompress(Compress(t), uint32_t(t.size())));
    }
}

TEST_F(PackedText, CompressionPaysOrStoresUnchanged) {
    // At most 17 bytes: always stored unchanged.
    const std::string small = "aaaaaaaaaaaaaaaaa";
    EXPECT_EQ(small, Compress(small));
    std::mt19937 rng(3);
    std::string noise;
    for (int i = 0; i < 3000; ++i) noise += char(rng());
    EXPECT_EQ(noise, Compress(noise));  // incompressible: unchanged, no growth
    std::string text;
    for (int i = 0; i < 200; ++i) text += "<item name=\"button" + std::to_string(i % 10) + "\" value=\"1\"/>\n";
    const std::string c = Compress(text);
    EXPECT_LT(c.size() * 2, text.size());
}

// Texts that compress a little, at every length, into a destination of exactly the text's length:
// the stream never grows past it, and decodes back to the text (a stream as long as the text is
// the text itself, stored).
TEST_F(PackedText, EveryLengthRoundTripsWithinTheTextsOwnSize) {
    std::mt19937 rng(5);
    std::string text;
    while (text.size() < 400) {
        if (text.size() > 8 && rng() % 4 == 0)
            text += text.substr(text.size() - 8, 3 + rng() % 4);  // a short repeat: a small gain
        else
            text += char(rng());
    }
    for (uint32_t n = 0; n <= text.size(); ++n) {
        const testbytes::ExactBytes source(text.data(), n);
        testbytes::ExactBytes stream = testbytes::Blank(n);
        const uint32_t m = LzCompress(source.data(), n, stream.data());
        ASSERT_LE(m, n);
        const testbytes::ExactBytes packed(stream.data(), m);
        testbytes::ExactBytes back = testbytes::Blank(n);
        ASSERT_EQ(n, LzDecompress(packed.data(), m, back.data(), n)) << n;
        ASSERT_EQ(0, std::memcmp(back.data(), text.data(), n)) << n;
    }
}

TEST_F(PackedText, KeysMatter) {
    StringDyn s("secret scores");
    PackText(s, true);
    const std::string packed = Str(s);
    SetPackKey("ANOTHER KEY");
    EXPECT_STREQ("ANOTHER KEY", GetPackKey());
    StringDyn other("secret scores");
    PackText(other, true);
    EXPECT_NE(packed, Str(other));
    ASSERT_TRUE(UnpackText(other));
    EXPECT_STREQ("secret scores", other.CStr());
    // The checksum covers the scrambled bytes, so a wrong key passes it and yields garbage;
    // the decoded text differs from the original.
    StringDyn wrong(packed.c_str());
    UnpackText(wrong);
    EXPECT_NE("secret scores", Str(wrong));
}

TEST_F(PackedText, NotPackedIsUntouched) {
    const char* cases[] = {"", "VQTXT1++", "<xml/>", "plain text ending VQTXT1", "12345678VQTXT2++"};
    for (const char* c : cases) {
        StringDyn s(c);
        EXPECT_FALSE(UnpackText(s)) << c;
        EXPECT_STREQ(c, s.CStr());
    }
}

TEST_F(PackedText, DamageLeavesTextAsItWas) {
    StringDyn good(kLayout.c_str());
    PackText(good, true);
    const std::string packed = Str(good);
    const size_t body = packed.size() - 16;
    std::vector<std::string> damaged;
    std::string flip = packed;
    flip[5] = char(flip[5] ^ 0x21);
    damaged.push_back(flip);  // wrong checksum
    std::string digits = packed;
    digits[body + 3] = 'G';
    damaged.push_back(digits);                             // not a hexadecimal checksum
    damaged.push_back("1234VQTXT1++");                     // too short for a checksum
    damaged.push_back(packed.substr(packed.size() - 17));  // one body byte left
    damaged.push_back(packed.substr(0, 20) + packed.substr(body));
    for (const std::string& d : damaged) {
        StringDyn s;
        s.Set(d.data(), uint32_t(d.size()));
        EXPECT_FALSE(UnpackText(s));
        EXPECT_EQ(d, Str(s));
    }
}

// Builds a packed compressed text around an arbitrary container, so damage behind a
// valid checksum can be tested.
std::string PackContainer(const std::string& container) {
    // Pack the container as plain payload, then mark it compressed: the checksum and
    // scrambling do not depend on the trailer.
    StringDyn s;
    s.Set(container.data(), uint32_t(container.size()));
    PackText(s, false);
    std::string out = Str(s);
    out.back() = '-';
    return out;
}

TEST_F(PackedText, DamagedContainerBehindValidChecksum) {
    struct Case {
        const char* what;
        std::string container;
    };
    const std::string lenHuge("\0\0\0\xFF\xFF\xFF\x7F", 7);
    const std::string len10("\0\0\0\x0A\0\0\0", 7);
    const Case cases[] = {
        {"shorter than the header", std::string("\0\0\0\x05", 4)},
        {"length far beyond the stream", lenHuge + "abc"},
        {"match before the start", len10 + std::string("\x01\x00\x05", 3)},
        {"stream ends early", len10 + std::string("\x00"
                                                  "abc",
                                                  4)},
        {"match cut by the end", len10 + std::string("\x02"
                                                     "a\x00",
                                                     3)},
    };
    for (const Case& c : cases) {
        const std::string packed = PackContainer(c.container);
        StringDyn s;
        s.Set(packed.data(), uint32_t(packed.size()));
        EXPECT_FALSE(UnpackText(s)) << c.what;
        EXPECT_EQ(packed, Str(s)) << c.what;
    }
    // A valid hand-made container: "ab" then a match of 3 at distance 2, then "!".
    const std::string ok = PackContainer(std::string("\0\0\0\x07\0\0\0", 7) + std::string("\x04"
                                                                                          "ab\x04\x02!",
                                                                                          6));
    StringDyn s;
    s.Set(ok.data(), uint32_t(ok.size()));
    ASSERT_TRUE(UnpackText(s));
    EXPECT_EQ("ababab!", Str(s));
}

TEST_F(PackedText, DecompressBounds) {
    // Overlapping matches repeat the pattern; the output never passes n.
    const std::string stream(
        "\x02"
        "x\x00\x01",
        4);                                    // 'x' then 3 copies at distance 1
    EXPECT_EQ("xxxx", Decompress(stream, 5));  // the stream ends early
    EXPECT_EQ(std::string(10, 'x'), Decompress(std::string("\x02"
                                                           "x\xFC\x01",
                                                           4),
                                               10));               // 66 clipped at n
    EXPECT_EQ("", Decompress(std::string("\x01\x00\x01", 3), 9));  // distance before the start
    EXPECT_EQ("", Decompress(std::string("\x01\x00\x00", 3), 9));  // distance 0
    EXPECT_EQ("abc", Decompress("abcdef", 3));                     // m >= n: stored
    // Empty buffers may be null.
    EXPECT_EQ(0u, LzDecompress(nullptr, 0, nullptr, 0));
    const uint8_t some[] = {1, 2, 3};
    EXPECT_EQ(0u, LzDecompress(some, 3, nullptr, 0));
    EXPECT_EQ(0u, LzCompress(nullptr, 0, nullptr));
}

// The plain reading of the stream format, one item at a time, for comparison with
// the optimised decoder.
std::string ReferenceDecode(const std::string& src, uint32_t n) {
    if (src.size() >= n) return src.substr(0, n);
    std::string out;
    size_t in = 0;
    while (in < src.size() && out.size() < n) {
        const uint8_t control = uint8_t(src[in++]);
        for (int bit = 0; bit < 8 && in < src.size() && out.size() < n; ++bit) {
            if (!(control & (1 << bit))) {
                out += src[in++];
                continue;
            }
            if (src.size() - in < 2) return out;
            const uint8_t b0 = uint8_t(src[in]), b1 = uint8_t(src[in + 1]);
            in += 2;
            const size_t dist = ((b0 & 3u) << 8) | b1, len = (b0 >> 2) + 3u;
            if (dist == 0 || dist > out.size()) return out;
            for (size_t i = 0; i < len && out.size() < n; ++i) out += out[out.size() - dist];
        }
    }
    return out;
}

// Every cut of real streams, source and destination each in a block of exactly its length: the
// decoder stops inside both, and what it gives is the reference reading of the cut stream.
TEST_F(PackedText, EveryCutOfAStreamDecodesWithinItsBuffers) {
    std::string mixed;
    for (int i = 0; i < 40; ++i) mixed += char('a' + (i * 7) % 26);
    const std::string texts[] = {kLayout, std::string(300, 'z'), mixed + kLayout.substr(0, 90) + mixed};
    for (const std::string& text : texts) {
        const std::string stream = Compress(text);
        ASSERT_LT(stream.size(), text.size());
        testbytes::ForEveryCut(stream, [&](const testbytes::ExactBytes& cut) {
            testbytes::ExactBytes out = testbytes::Blank(text.size());
            const uint32_t got = LzDecompress(cut.data(), uint32_t(cut.size()), out.data(), uint32_t(text.size()));
            const std::string part(reinterpret_cast<const char*>(out.data()), got);
            EXPECT_EQ(ReferenceDecode(stream.substr(0, cut.size()), uint32_t(text.size())), part) << cut.size();
            EXPECT_EQ(text.substr(0, got), part) << cut.size();
            EXPECT_EQ(cut.size() == stream.size(), got == text.size()) << cut.size();
        });
        // The whole stream into every smaller destination still larger than the stream (a
        // stream at least as long as its output is stored): exactly that many bytes.
        for (uint32_t n = uint32_t(stream.size()) + 1; n < text.size(); ++n) {
            testbytes::ExactBytes out = testbytes::Blank(n);
            const testbytes::ExactBytes whole(stream);
            ASSERT_EQ(n, LzDecompress(whole.data(), uint32_t(whole.size()), out.data(), n));
            EXPECT_EQ(0, std::memcmp(out.data(), text.data(), n)) << n;
        }
    }
}

// A stream whose length equals the output's is stored, not decoded; with one byte more to make, it is decoded.
TEST_F(PackedText, AStreamAsLongAsTheOutputIsStored) {
    const std::string stream("\x02x\x00\x01", 4);
    EXPECT_EQ(stream, Decompress(stream, 4));
    EXPECT_EQ("xxxx", Decompress(stream, 5));
}

TEST_F(PackedText, DecoderMatchesReferenceOnRandomStreams) {
    std::mt19937 rng(11);
    int longOutputs = 0;
    for (int round = 0; round < 3000; ++round) {
        // Streams biased towards valid matches: short distances and many set bits.
        std::string stream;
        const int groups = 1 + int(rng() % 80);
        for (int g = 0; g < groups; ++g) {
            const uint8_t control = g == 0 ? 0 : uint8_t(rng());  // start with literals
            stream += char(control);
            for (int bit = 0; bit < 8; ++bit) {
                if (control & (1 << bit)) {
                    const uint32_t dist = 1 + rng() % (round % 3 == 0 ? 1023 : 12);
                    stream += char((rng() % 64) << 2 | (dist >> 8));
                    stream += char(dist & 0xFF);
                } else {
                    stream += char(rng());
                }
            }
        }
        stream.resize(stream.size() - rng() % 3);
        const uint32_t n = uint32_t(stream.size() + 1 + rng() % (stream.size() * 20 + 1));
        const std::string expect = ReferenceDecode(stream, n);
        ASSERT_EQ(expect, Decompress(stream, n)) << "round " << round;
        longOutputs += expect.size() > 1000;
    }
    EXPECT_GT(longOutputs, 300);  // the streams reach the decoder's fast path
}

}  // namespace
