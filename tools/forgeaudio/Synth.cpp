#include "Synth.h"

namespace synth {

void Normalise(Mix& m, double peak) {
    double top = 1e-9;
    for (size_t i = 0; i < m.Frames(); ++i) top = std::fmax(top, std::fmax(std::fabs(m.l[i]), std::fabs(m.r[i])));
    const float k = float(peak / top);
    for (size_t i = 0; i < m.Frames(); ++i) {
        m.l[i] *= k;
        m.r[i] *= k;
    }
}

void SoftClip(Mix& m) {
    for (size_t i = 0; i < m.Frames(); ++i) {
        m.l[i] = float(std::tanh(m.l[i]));
        m.r[i] = float(std::tanh(m.r[i]));
    }
}

}  // namespace synth
