#pragma once
// The engine's 32-bit hash of a name. Every lookup by name (XML elements, settings
// keys, layout names, resources, score check values) goes through these functions,
// so the constants below are fixed for the whole program: changing them changes
// every stored check value.
//
// Per byte c: h1 = T[c] ^ (h1 + h2); h2 = c + h1 + 1025 * h2 + 0x3B. The result is h1.
// The table T holds 256 values below 2^20, generated at compile time by a fixed
// integer mixer, so hashes of literal names can be computed as constants
// (for example as switch labels: case NameHash("settings"):).

#include <cstdint>

namespace namehash_detail {

constexpr uint32_t kStart1 = 0x2F6A5C31u;
constexpr uint32_t kStart2 = 0x0D4B1E87u;
constexpr uint32_t kMultiplier = 1025;
constexpr uint32_t kAddend = 0x3B;

constexpr uint32_t MixTableValue(uint32_t i) {
    uint32_t x = i * 0x9E3779B9u + 0x7F4A7C15u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x & 0xFFFFFu;
}

struct Table {
    uint32_t v[256];
    constexpr Table() : v() {
        for (uint32_t i = 0; i < 256; ++i) v[i] = MixTableValue(i);
    }
};

inline constexpr Table kTable{};

constexpr void Step(uint32_t& h1, uint32_t& h2, uint32_t c) {
    h1 = kTable.v[c] ^ (h1 + h2);
    h2 = c + h1 + kMultiplier * h2 + kAddend;
}

}  // namespace namehash_detail

// The whole zero-terminated name; null hashes like the empty name.
constexpr uint32_t NameHash(const char* name) {
    uint32_t h1 = namehash_detail::kStart1, h2 = namehash_detail::kStart2;
    if (name)
        for (; *name; ++name) namehash_detail::Step(h1, h2, static_cast<unsigned char>(*name));
    return h1;
}

// At most n bytes (n = 0: the whole name); the terminator still ends the name.
constexpr uint32_t NameHash(const char* name, uint32_t n) {
    if (n == 0) return NameHash(name);
    uint32_t h1 = namehash_detail::kStart1, h2 = namehash_detail::kStart2;
    if (name)
        for (uint32_t i = 0; i < n && name[i]; ++i) namehash_detail::Step(h1, h2, static_cast<unsigned char>(name[i]));
    return h1;
}

// Case-folded form for file-name extensions: every byte is masked with 0xDF, which
// maps ASCII lower case onto upper case (and also alters digits and punctuation).
constexpr uint32_t NameHashNoCase(const char* name, uint32_t n = 0) {
    uint32_t h1 = namehash_detail::kStart1, h2 = namehash_detail::kStart2;
    if (name)
        for (uint32_t i = 0; (n == 0 || i < n) && name[i]; ++i)
            namehash_detail::Step(h1, h2, static_cast<unsigned char>(name[i]) & 0xDFu);
    return h1;
}

// For the model-file reader: stops at the first byte <= 32 taken as signed (a blank,
// a control character, or any byte from 128 up) or after n bytes (n = 0: no limit).
constexpr uint32_t NameHashToBlank(const char* name, uint32_t n) {
    uint32_t h1 = namehash_detail::kStart1, h2 = namehash_detail::kStart2;
    if (name)
        for (uint32_t i = 0; (n == 0 || i < n) && static_cast<signed char>(name[i]) > 32; ++i)
            namehash_detail::Step(h1, h2, static_cast<unsigned char>(name[i]));
    return h1;
}

// For the model-file reader: stops at `delimiter`, at any byte below 32 taken as
// signed (so also at bytes from 128 up), or after n bytes (n = 0: no limit).
constexpr uint32_t NameHashToDelimiter(const char* name, char delimiter, uint32_t n) {
    uint32_t h1 = namehash_detail::kStart1, h2 = namehash_detail::kStart2;
    if (name)
        for (uint32_t i = 0; (n == 0 || i < n) && name[i] != delimiter && static_cast<signed char>(name[i]) >= 32; ++i)
            namehash_detail::Step(h1, h2, static_cast<unsigned char>(name[i]));
    return h1;
}
