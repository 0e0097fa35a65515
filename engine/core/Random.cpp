/*
 * Seed fills the state from the seed, and Next twists the whole state each time its words run out.
 * It then tempers one word per call.
 */
#include "engine/core/Random.h"

#include <ctime>

Random::Random() {
    SeedFromClock();
}

Random& Random::Global() {
    static Random instance;
    return instance;
}

void Random::Seed(uint32_t seed) {
    m_seed = seed;
    // Forcing the seed odd keeps every word odd, so none is zero; seeds 0 and 1 give the same
    // sequence.
    uint32_t x = seed | 1u;
    m_state[kWords - 1] = x;
    for (int i = kWords - 2; i >= 0; --i) {
        x *= 69069u;
        m_state[i] = x;
    }
    m_left = 0;
    // The first word after seeding is thrown away.
    Next();
}

void Random::SeedFromClock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Only the low 32 bits of the milliseconds reach Seed.
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    Seed(uint32_t(ms));
}

void Random::Twist() {
    for (int i = 0; i < kWords; ++i) {
        // The indices wrap modulo kWords. The update is in place, so late words mix with words
        // already twisted this pass.
        const uint32_t y = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % kWords] & 0x7FFFFFFFu);
        m_state[i] = m_state[(i + 397) % kWords] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
}

uint32_t Random::Next() {
    if (m_left == 0) {
        Twist();
        m_left = kWords;
    }
    // Pre-decrement reads words from index 623 down to 0.
    uint32_t y = m_state[--m_left];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}
