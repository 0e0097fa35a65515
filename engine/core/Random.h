#pragma once
// The engine's random-number generator: a Mersenne Twister (MT19937) with its own
// seeding and word order (words are used from 623 down to 0), so a given seed
// gives the same sequence on every build. Not thread-safe; one process-wide
// instance is reached through Random::Global().

#include <cstdint>

class Random {
public:
    static const int kWords = 624;

    // Seeded from the clock.
    Random();
    explicit Random(uint32_t seed) { Seed(seed); }

    // The process-wide generator, seeded from the clock on first use.
    static Random& Global();

    void Seed(uint32_t seed);
    // Seeds with the milliseconds since system start.
    void SeedFromClock();
    uint32_t Next();
    uint32_t LastSeed() const { return m_seed; }

private:
    void Twist();

    int m_left = 0;       // state words not yet used
    uint32_t m_seed = 0;  // the last seed
    uint32_t m_state[kWords];
};
