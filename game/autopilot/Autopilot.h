#pragma once
// An autopilot for the shooter core: reads the core's records and chooses each
// ship's input bits for the next step. It dodges enemy shots and flyers by
// looking a few steps ahead, lines up under targets, picks up bonus boxes, fires
// the Nova when cornered or at a boss, and steers into underworld entrances.
#include <cstdint>

namespace runner {

class Autopilot {
public:
    // Input bits (up 1, right 2, down 4, left 8, fire 16, Nova 32) for player p.
    uint8_t decide(int p);
    // Call once per core step after the step, to follow the objects' motion.
    void observe();

    // Flies as a new player does instead: what it does at a step is what it chose from what it
    // saw `reactionSteps` steps earlier (15 steps: 300 ms at 50 steps a second, a human's
    // reaction time); it overlooks half of the shots fired at it, aims a few pixels off
    // a point that wanders every second or so, and now and then its hand slips in a wrong
    // direction for a moment. The same seed flies the same.
    // decide must then be called once per step for each player.
    void makeClumsy(uint32_t seed, int reactionSteps = 15);

private:
    uint8_t decideSharp(int p);
    uint8_t clumsy(int p, uint8_t sharp);
    uint32_t roll();

    int prevX[24] = {}, prevY[24] = {};
    int velX[24] = {}, velY[24] = {};
    int novaWait[2] = {};
    int lastMove[2] = {4, 4};
    long decisions[2] = {};
    long steps = 0;

    // The clumsy pilot's state: its reaction delay (0: sharp), the choices waiting out that delay,
    // its aim's offset and how long it holds, and a slip under way.
    enum { kMaxDelay = 64 };
    int delay = 0;
    uint32_t dice = 0;
    uint8_t pending[2][kMaxDelay] = {};
    int pendingAt[2] = {};
    int aimX[2] = {}, aimY[2] = {}, aimHold[2] = {};
    int slipSteps[2] = {};
    uint8_t slipBits[2] = {};
    enum { kOverlookedPercent = 50 };
    bool shotKnown[32] = {};
    bool overlooked[32] = {};
};

}  // namespace runner
