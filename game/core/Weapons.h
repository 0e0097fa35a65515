#pragma once
// The 24 player weapons (4 types x 6 levels) and the Nova missile volley.
#include <cstdint>

namespace kv {

struct VolleyEntry {
    int16_t x, y, dx, dy;  // offset from the ship and velocity per step
    uint8_t image;         // 64..80 player missile images, 84..87 Nova images
    uint8_t delay;         // start delay in steps
    int8_t damage;         // negative: piercing
};

struct Weapon {
    uint16_t reload;
    uint8_t forward, rear;
    int8_t slots[12];  // 1 previous volley, 0 newest volley, -1 unused
    uint16_t hitWidth, hitHeight;
    VolleyEntry volley[6];
};

extern const Weapon weapons[24];
extern const VolleyEntry novaVolley[12];
const Weapon& weaponFor(int type, int level);
// Height of a missile image (64..80 and the Nova images 84..87).
int missileImageHeight(int image);

}  // namespace kv
