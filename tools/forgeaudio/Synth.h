#pragma once
// Small deterministic synthesiser used to make the game's effects and songs: band-limited
// oscillators, envelopes, a state-variable filter, noise, and a stereo mix buffer.
#include <cmath>
#include <cstdint>
#include <vector>

namespace synth {

const int kRate = 44100;
const double kPi = 3.14159265358979323846;

// xorshift32: the same sequence on every machine, so every build writes the same bytes.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    double Uniform() { return (Next() >> 8) / double(1 << 24); }         // 0..1
    double Signed() { return Uniform() * 2.0 - 1.0; }                    // −1..1
    int Range(int n) { return n <= 0 ? 0 : int(Next() % uint32_t(n)); }  // 0..n−1
};

inline double MidiHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// PolyBLEP residual that removes most aliasing from the steps of saw and pulse waves.
inline double Blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

enum Wave { kSine, kTriangle, kSaw, kPulse, kNoise };

struct Osc {
    double phase = 0.0;
    double Step(Wave w, double hz, double duty, Rng& rng) {
        const double dt = hz / kRate;
        double v = 0.0;
        switch (w) {
        case kSine: v = std::sin(2 * kPi * phase); break;
        case kTriangle: v = 1.0 - 4.0 * std::fabs(phase - 0.5); break;
        case kSaw: v = 2.0 * phase - 1.0 - Blep(phase, dt); break;
        case kPulse: {
            double p2 = phase + (1.0 - duty);
            if (p2 >= 1.0) p2 -= 1.0;
            v = (phase < duty ? 1.0 : -1.0) + Blep(phase, dt) - Blep(p2, dt);
            break;
        }
        case kNoise: v = rng.Signed(); break;
        }
        phase += dt;
        while (phase >= 1.0) phase -= 1.0;
        return v;
    }
};

// Chamberlin state-variable filter; cutoff in Hz, q from 0.5 (soft) to ~10 (ringing).
struct Filter {
    double low = 0, band = 0;
    double Low(double in, double cutoff, double q) {
        Run(in, cutoff, q);
        return low;
    }
    double High(double in, double cutoff, double q) { return in - Run(in, cutoff, q) - band / q; }
    double Band(double in, double cutoff, double q) {
        Run(in, cutoff, q);
        return band;
    }

private:
    double Run(double in, double cutoff, double q) {
        double f = 2.0 * std::sin(kPi * std::fmin(cutoff, kRate / 6.0) / kRate);
        low += f * band;
        double high = in - low - band / q;
        band += f * high;
        return low;
    }
};

// Attack/decay/sustain/release envelope evaluated at time t (s) of a note lasting `length` s.
inline double Adsr(double t, double length, double a, double d, double s, double r) {
    double level;
    if (t < a)
        level = t / a;
    else if (t < a + d)
        level = 1.0 - (1.0 - s) * (t - a) / d;
    else
        level = s;
    if (t > length) {
        const double rel = (t - length) / r;
        if (rel >= 1.0) return 0.0;
        double atRelease = length < a ? length / a : (length < a + d ? 1.0 - (1.0 - s) * (length - a) / d : s);
        return atRelease * (1.0 - rel);
    }
    return level;
}

// A stereo float mix; Add places one sample at a frame with an equal-power pan (−1 .. 1).
struct Mix {
    std::vector<float> l, r;
    explicit Mix(size_t frames) : l(frames, 0.0f), r(frames, 0.0f) {}
    size_t Frames() const { return l.size(); }
    void Add(size_t frame, double v, double pan) {
        if (frame >= l.size()) return;
        const double a = (pan + 1.0) * kPi / 4.0;
        l[frame] += float(v * std::cos(a));
        r[frame] += float(v * std::sin(a));
    }
    // Adds a sample, wrapping past the end back to the start (for seamless song loops).
    void AddWrapped(size_t frame, double v, double pan) { Add(frame % l.size(), v, pan); }
};

// Scales the mix so that its peak sits at `peak` (0..1).
void Normalise(Mix& m, double peak);
// A soft-knee limiter that keeps loud passages from clipping without pumping.
void SoftClip(Mix& m);
// One-pole high-pass (a DC blocker): y[n] = x[n] - x[n-1] + r * y[n-1], r = 1 - 2 pi fc / rate.
// With `loop` the samples are taken as one turn of a loop and the filter is run round it twice,
// keeping the second turn, so the start carries on from the end without a step.
void HighPass(std::vector<float>& x, double cutoff, bool loop);
// Takes out what sits below hearing and only costs headroom and thumps at starts and stops: a
// high-pass at 15 Hz round the loop, then whatever mean is left.
void RemoveDc(Mix& m);
// Raised-cosine fades over the first and the last `seconds`, so the song starts from silence and
// stops at silence wherever a player starts or leaves it.
void FadeEnds(Mix& m, double seconds);

}  // namespace synth
