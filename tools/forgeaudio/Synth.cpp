/*
 * Post-processing passes that each change a finished stereo Mix in place, running the same
 * arithmetic over the left and right channels. One pass rescales the loudness, one bends samples
 * through tanh, one strips low frequencies and the remaining mean, and one fades both ends.
 */
#include "Synth.h"

#include <algorithm>

namespace synth {

void Normalise(Mix& m, double peak) {
    // Starting just above zero keeps the division finite for a silent mix, which stays silent
    // because all its samples are zero.
    double top = 1e-9;
    for (size_t i = 0; i < m.Frames(); ++i) top = std::fmax(top, std::fmax(std::fabs(m.l[i]), std::fabs(m.r[i])));
    // With a peak of 0.9 and a loudest sample of 0.45, k is 2.
    const float k = float(peak / top);
    for (size_t i = 0; i < m.Frames(); ++i) {
        m.l[i] *= k;
        m.r[i] *= k;
    }
}

void SoftClip(Mix& m) {
    for (size_t i = 0; i < m.Frames(); ++i) {
        // tanh maps any input into (−1, 1) and is close to linear for small values.
        m.l[i] = float(std::tanh(m.l[i]));
        m.r[i] = float(std::tanh(m.r[i]));
    }
}

void HighPass(std::vector<float>& x, double cutoff, bool loop) {
    const double r = 1.0 - 2.0 * kPi * cutoff / kRate;
    // With `loop`, the previous input starts at the last sample, so the first difference wraps
    // round the loop.
    double prevIn = loop && !x.empty() ? x.back() : 0.0, prevOut = 0.0;
    std::vector<float> out(x.size());
    // Round a loop the first round only settles the filter on the loop's end; the second is kept.
    for (int round = loop ? 0 : 1; round < 2; ++round)
        for (size_t i = 0; i < x.size(); ++i) {
            const double y = double(x[i]) - prevIn + r * prevOut;
            prevIn = x[i];
            prevOut = y;
            out[i] = float(y);
        }
    x.swap(out);
}

void RemoveDc(Mix& m) {
    for (std::vector<float>* x : {&m.l, &m.r}) {
        HighPass(*x, 15.0, true);
        double sum = 0;
        for (float v : *x) sum += v;
        const float mean = x->empty() ? 0.0f : float(sum / double(x->size()));
        for (float& v : *x) v -= mean;
    }
}

void FadeEnds(Mix& m, double seconds) {
    // The fade is capped at half the frames so the two fades never overlap; an empty or one-frame
    // mix gives n = 0, so j is never computed.
    const size_t n = std::min(m.Frames() / 2, size_t(seconds * kRate));
    for (size_t i = 0; i < n; ++i) {
        // g rises from 0 at i = 0 towards 1; at i = n/2 it is 0.5.
        const float g = float(0.5 * (1.0 - std::cos(kPi * double(i) / double(n))));
        const size_t j = m.Frames() - 1 - i;
        m.l[i] *= g;
        m.r[i] *= g;
        m.l[j] *= g;
        m.r[j] *= g;
    }
}

}  // namespace synth
