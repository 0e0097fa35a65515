#include "engine/core/PackedText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kTrailer[] = "VQTXT1++";
const uint32_t kTrailerLength = 8;
const uint32_t kChecksumLength = 8;
const uint32_t kHeaderLength = 7;  // 3 filler bytes + 32-bit length
const uint32_t kMaxMatch = 66;
const uint32_t kMinMatch = 3;

// The game's key: 16 characters, capital letters and blanks.
StringDyn& CurrentKey() {
    static StringDyn key("DRUMLIN  KORVANE");
    return key;
}

uint32_t Checksum(const uint8_t* p, uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += p[i];
    return n * sum;
}

// Scrambling runs from the end: S[n] = c = n mod 256 and
// S[i] = S[i+1] ^ P[i] ^ K[j] ^ c, with j = 0 at i = n - 1 advancing (and wrapping)
// towards the front. Unscrambling walks the same way, reading S[i+1] before it is
// replaced.
void Scramble(uint8_t* p, uint32_t n, const StringDyn& key) {
    const uint8_t c = uint8_t(n & 0xFF);
    const uint32_t keyLength = key.Length();
    uint8_t next = c;
    uint32_t j = 0;
    for (uint32_t i = n; i-- > 0;) {
        const uint8_t k = keyLength ? uint8_t(key.At(j)) : 0;
        if (keyLength && ++j == keyLength) j = 0;
        next = uint8_t(next ^ p[i] ^ k ^ c);
        p[i] = next;
    }
}

void Unscramble(uint8_t* s, uint32_t n, const StringDyn& key) {
    const uint8_t c = uint8_t(n & 0xFF);
    const uint32_t keyLength = key.Length();
    uint8_t next = c;  // S[i+1], the scrambled byte after i
    uint32_t j = 0;
    for (uint32_t i = n; i-- > 0;) {
        const uint8_t k = keyLength ? uint8_t(key.At(j)) : 0;
        if (keyLength && ++j == keyLength) j = 0;
        const uint8_t scrambled = s[i];
        s[i] = uint8_t(scrambled ^ c ^ k ^ next);
        next = scrambled;
    }
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// Exactly eight hexadecimal digits, nothing else.
bool ParseChecksum(const char* p, uint32_t* value) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < kChecksumLength; ++i) {
        const int d = HexValue(p[i]);
        if (d < 0) return false;
        v = (v << 4) | uint32_t(d);
    }
    *value = v;
    return true;
}

inline uint32_t Hash3(const uint8_t* s) {
    return ((uint32_t(s[0]) + 13u) ^ (uint32_t(s[1]) - 13u) ^ uint32_t(s[2])) & 0xFFu;
}

}  // namespace

void SetPackKey(const char* key) {
    CurrentKey().Set(key);
}

const char* GetPackKey() {
    return CurrentKey().CStr();
}

uint32_t LzCompress(const uint8_t* s, uint32_t n, uint8_t* d) {
    uint16_t table[256];
    std::memset(table, 0, sizeof(table));
    // Every group takes at most 17 bytes (a control byte and eight two-byte
    // matches); a new group starts only while its worst case still fits in n.
    const int64_t limit = int64_t(n) - 17;
    const uint32_t matchEnd = n >= kMaxMatch ? n - kMaxMatch : 0;  // last q that may match
    const bool canMatch = n >= kMaxMatch;
    uint32_t out = 0, q = 0;
    uint32_t control = 0;  // index of the current control byte
    unsigned bit = 8;      // 8: a new control byte is due
    while (q < n) {
        if (bit == 8) {
            if (int64_t(out) >= limit) {
                if (n) std::memcpy(d, s, n);
                return n;
            }
            control = out++;
            d[control] = 0;
            bit = 0;
        }
        if (canMatch && q <= matchEnd) {
            const uint32_t h = Hash3(s + q);
            const uint32_t dist = (q - table[h]) & 1023u;
            table[h] = uint16_t(q);
            if (dist != 0 && dist <= q) {
                const uint8_t* m = s + q - dist;
                if (m[0] == s[q] && m[1] == s[q + 1] && m[2] == s[q + 2]) {
                    uint32_t len = kMinMatch;
                    while (len < kMaxMatch && m[len] == s[q + len]) ++len;
                    d[control] = uint8_t(d[control] | (1u << bit));
                    d[out++] = uint8_t(((len - kMinMatch) << 2) | (dist >> 8));
                    d[out++] = uint8_t(dist & 0xFF);
                    q += len;
                    ++bit;
                    continue;
                }
            }
        }
        d[out++] = s[q++];
        ++bit;
    }
    return out;
}

uint32_t LzDecompress(const uint8_t* s, uint32_t m, uint8_t* d, uint32_t n) {
    if (n == 0) return 0;  // nothing to produce (and the buffers may be null)
    if (m >= n) {
        std::memcpy(d, s, n);
        return n;
    }
    uint32_t in = 0, out = 0;
    // Fast loop: while a whole group (17 source bytes) and its largest output
    // (8 * 66 bytes, plus 8 bytes of slack for word-sized copies) fit, no item needs
    // a bounds check of its own. The careful loop below finishes the tail.
    const uint32_t kGroupIn = 17, kGroupOut = 8 * kMaxMatch + 8;
    while (m - in >= kGroupIn && n - out >= kGroupOut) {
        uint32_t control = s[in++];
        if (control == 0) {
            std::memcpy(d + out, s + in, 8);  // eight literals
            in += 8;
            out += 8;
            continue;
        }
        for (unsigned bit = 0; bit < 8; ++bit, control >>= 1) {
            if (!(control & 1u)) {
                d[out++] = s[in++];
                continue;
            }
            const uint32_t b0 = s[in], b1 = s[in + 1];
            in += 2;
            const uint32_t dist = ((b0 & 3u) << 8) | b1;
            const uint32_t len = (b0 >> 2) + kMinMatch;
            if (dist == 0 || dist > out) return out;
            uint8_t* to = d + out;
            const uint8_t* from = to - dist;
            if (dist >= 8) {
                // Each 8-byte chunk reads only bytes already written; the last chunk
                // may write up to 7 bytes past the match, inside the slack.
                for (uint32_t i = 0; i < len; i += 8) std::memcpy(to + i, from + i, 8);
            } else {
                for (uint32_t i = 0; i < len; ++i) to[i] = from[i];
            }
            out += len;
        }
    }
    while (in < m && out < n) {
        uint32_t control = s[in++];
        for (unsigned bit = 0; bit < 8 && in < m && out < n; ++bit, control >>= 1) {
            if (!(control & 1u)) {
                d[out++] = s[in++];
                continue;
            }
            if (m - in < 2) return out;  // a match cut off by the end of the source
            const uint32_t b0 = s[in], b1 = s[in + 1];
            in += 2;
            const uint32_t dist = ((b0 & 3u) << 8) | b1;
            uint32_t len = (b0 >> 2) + kMinMatch;
            if (dist == 0 || dist > out) return out;
            if (len > n - out) len = n - out;
            const uint8_t* from = d + out - dist;
            uint8_t* to = d + out;
            for (uint32_t i = 0; i < len; ++i) to[i] = from[i];
            out += len;
        }
    }
    return out;
}

void PackText(StringDyn& text, bool compress) {
    PackTextWithKey(text, compress, CurrentKey().CStr());
}

bool UnpackText(StringDyn& text) {
    return UnpackTextWithKey(text, CurrentKey().CStr());
}

void PackTextWithKey(StringDyn& text, bool compress, const char* keyText) {
    const StringDyn key(keyText);
    const uint32_t n0 = text.Length();
    uint8_t* payload = nullptr;
    uint32_t n = 0;
    if (compress) {
        payload = static_cast<uint8_t*>(std::malloc(size_t(kHeaderLength) + n0 + 1));
        if (!payload) return;
        payload[0] = payload[1] = payload[2] = 0;
        payload[3] = uint8_t(n0);
        payload[4] = uint8_t(n0 >> 8);
        payload[5] = uint8_t(n0 >> 16);
        payload[6] = uint8_t(n0 >> 24);
        n = kHeaderLength + LzCompress(reinterpret_cast<const uint8_t*>(text.CStr()), n0, payload + kHeaderLength);
    } else {
        payload = static_cast<uint8_t*>(std::malloc(size_t(n0) + 1));
        if (!payload) return;
        std::memcpy(payload, text.CStr(), n0);
        n = n0;
    }
    Scramble(payload, n, key);
    const uint32_t checksum = Checksum(payload, n);

    uint32_t escapes = 0;
    for (uint32_t i = 0; i < n; ++i) escapes += (payload[i] == 0x00 || payload[i] == 0xFF);
    StringDyn packed;
    if (packed.Reserve(n + escapes + kChecksumLength + kTrailerLength)) {
        char* out = packed.Buffer();
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t b = payload[i];
            if (b == 0x00) {
                out[k++] = char(0xFF);
                out[k++] = char(0xFD);
            } else if (b == 0xFF) {
                out[k++] = char(0xFF);
                out[k++] = char(0xFE);
            } else {
                out[k++] = char(b);
            }
        }
        packed.SetLength(k);
        packed.AppendFormat("%08X", checksum);
        packed.Append(kTrailer, kTrailerLength);
        if (compress) packed[packed.Length() - 1] = '-';
        text.Set(packed);
    }
    std::free(payload);
}

bool UnpackTextWithKey(StringDyn& text, const char* keyText) {
    const StringDyn key(keyText);
    const uint32_t total = text.Length();
    if (total <= kTrailerLength) return false;
    const char* all = text.CStr();
    const char* trailer = all + total - kTrailerLength;
    if (std::memcmp(trailer, kTrailer, kTrailerLength - 1) != 0) return false;
    // From here on the text claims to be packed. All work happens on a copy so that
    // a damaged file leaves the caller's text as it was.
    if (total < kTrailerLength + kChecksumLength) return false;
    const bool compressed = trailer[kTrailerLength - 1] == '-';
    uint32_t stored = 0;
    if (!ParseChecksum(trailer - kChecksumLength, &stored)) return false;

    const uint32_t bodyLength = total - kTrailerLength - kChecksumLength;
    const uint8_t* body = reinterpret_cast<const uint8_t*>(all);
    uint8_t* payload = static_cast<uint8_t*>(std::malloc(size_t(bodyLength) + 1));
    if (!payload) return false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < bodyLength; ++i) {
        if (body[i] == 0xFF) {
            payload[n++] = (i + 1 < bodyLength && body[i + 1] == 0xFD) ? 0x00 : 0xFF;
            if (i + 1 < bodyLength) ++i;
        } else {
            payload[n++] = body[i];
        }
    }
    bool ok = Checksum(payload, n) == stored;
    if (ok) {
        Unscramble(payload, n, key);
        if (!compressed) {
            text.Set(reinterpret_cast<const char*>(payload), n);
            ok = text.Length() == n;
        } else if (n < kHeaderLength) {
            ok = false;
        } else {
            const uint32_t length = uint32_t(payload[3]) | (uint32_t(payload[4]) << 8) | (uint32_t(payload[5]) << 16) |
                                    (uint32_t(payload[6]) << 24);
            const uint32_t m = n - kHeaderLength;
            // A stream of m bytes cannot expand beyond 33 times its size (a 17-byte
            // group yields at most 8 * 66 bytes), so larger recorded lengths are
            // damage, not a reason to allocate gigabytes.
            if (length > m && uint64_t(length) > uint64_t(m) * 33 + 66) {
                ok = false;
            } else {
                StringDyn out;
                if (length == 0) {
                    text.Clear();
                } else if (out.Reserve(length)) {
                    const uint32_t got =
                        LzDecompress(payload + kHeaderLength, m, reinterpret_cast<uint8_t*>(out.Buffer()), length);
                    // A stream that ends before the recorded length is damaged.
                    ok = got == length;
                    if (ok) {
                        out.SetLength(got);
                        text.Set(out);
                    }
                } else {
                    ok = false;
                }
            }
        }
    }
    std::free(payload);
    return ok;
}
