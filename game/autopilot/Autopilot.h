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

private:
    int prevX[24] = {}, prevY[24] = {};
    int velX[24] = {}, velY[24] = {};
    int novaWait[2] = {};
    int lastMove[2] = {4, 4};
    long decisions[2] = {};
    long steps = 0;
};

}  // namespace runner
