// The game's sound effects and jingles, each made from a few synthesised voices.
#include "Forge.h"

#include "game/core/Sounds.h"

#include <algorithm>
#include <functional>

namespace synth {
namespace {

typedef std::vector<float> Mono;

Mono Silence(double seconds) {
    return Mono(size_t(seconds * kRate), 0.0f);
}

// One voice: a wave whose pitch (Hz) and level follow functions of time, through a low-pass.
void Voice(Mono& out, double start, double seconds, Wave wave, const std::function<double(double)>& hz,
           const std::function<double(double)>& level, double cutoff, uint32_t seed, double duty = 0.5) {
    Osc osc;
    Filter f;
    Rng rng(seed);
    const size_t first = size_t(start * kRate);
    const size_t count = size_t(seconds * kRate);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double v = osc.Step(wave, hz(t), duty, rng);
        out[first + i] += float(f.Low(v, cutoff, 0.8) * level(t));
    }
}

// Filtered noise burst: a band that sweeps from `from` to `to` Hz while decaying.
void Noise(Mono& out, double start, double seconds, double from, double to, double gain, double decay, uint32_t seed,
           double q = 1.2) {
    Rng rng(seed);
    Filter f;
    const size_t first = size_t(start * kRate);
    const size_t count = size_t(seconds * kRate);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = double(i) / kRate, u = t / seconds;
        const double cutoff = from * std::pow(to / from, u);
        const double env = std::exp(-t * decay) * std::fmin(1.0, t * 400.0);
        out[first + i] += float(f.Band(rng.Signed(), cutoff, q) * env * gain);
    }
}

std::function<double(double)> Const(double v) {
    return [v](double) { return v; };
}
std::function<double(double)> Decay(double gain, double rate) {
    return [gain, rate](double t) { return gain * std::exp(-t * rate) * std::fmin(1.0, t * 1000.0); };
}
std::function<double(double)> Sweep(double from, double to, double seconds) {
    return [from, to, seconds](double t) { return from * std::pow(to / from, std::fmin(t / seconds, 1.0)); };
}
// A note held for `hold` seconds with a short attack and a release of `release` seconds.
std::function<double(double)> Held(double gain, double hold, double release) {
    return [=](double t) { return gain * Adsr(t, hold, 0.004, 0.05, 0.7, release); };
}

// A short melodic figure: notes (MIDI numbers, 0 = rest) of `step` seconds on a square lead
// with a triangle an octave below; the last note rings for `tail` seconds.
Mono Figure(const std::vector<int>& notes, double step, double tail, double duty, uint32_t seed) {
    Mono out = Silence(notes.size() * step + tail + 0.05);
    for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i] == 0) continue;
        const double hold = i + 1 == notes.size() ? tail : step * 0.85;
        const double hz = MidiHz(notes[i]);
        Voice(
            out, i * step, hold + 0.08, kPulse, [hz](double t) { return hz * (1.0 + 0.004 * std::sin(t * 34.0)); },
            Held(0.30, hold, 0.07), 5000, seed + uint32_t(i), duty);
        Voice(out, i * step, hold + 0.08, kTriangle, Const(hz / 2), Held(0.35, hold, 0.07), 3000, seed);
    }
    return out;
}

Mono Explosion(double seconds, double low, double gain, uint32_t seed) {
    Mono out = Silence(seconds);
    // A crack, then a body of rumble that carries the blast's weight, decaying over the whole length.
    Noise(out, 0, seconds, 3000, low, gain, 3.2 / seconds, seed, 0.9);
    Noise(out, 0, seconds * 0.8, 900, low * 0.8, gain * 0.9, 4.0 / seconds, seed + 1, 0.7);
    Voice(out, 0, seconds * 0.7, kSine, Sweep(110, 35, seconds * 0.6), Decay(0.7 * gain, 5.0 / seconds), 400, seed);
    return out;
}


// Loudness of an effect: the RMS of its loudest 50 ms window, in dB below full scale. Short
// effects are judged by their punch rather than by their average over the whole file.
double WindowDb(const Mono& m) {
    const size_t window = kRate / 20;
    double best = 0, sum = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        sum += double(m[i]) * m[i];
        if (i >= window) sum -= double(m[i - window]) * m[i - window];
        best = std::fmax(best, sum / double(window));
    }
    return 10 * std::log10(std::fmax(best, 1e-12));
}

// Second-order low-pass (bilinear transform of the analogue prototype) at `cutoff` Hz.
void LowPass(Mono& m, double cutoff) {
    const double k = std::tan(kPi * cutoff / kRate), q = 0.7071;
    const double norm = 1 / (1 + k / q + k * k);
    const double a0 = k * k * norm, a1 = 2 * a0, b1 = 2 * (k * k - 1) * norm, b2 = (1 - k / q + k * k) * norm;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& v : m) {
        const double y = a0 * v + a1 * x1 + a0 * x2 - b1 * y1 - b2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = float(y);
    }
}

// Soft knee above 0.6: loud noise bursts keep their body without their spikes clipping.
float Knee(float v) {
    const float a = std::fabs(v);
    if (a <= 0.6f) return v;
    return std::copysign(0.6f + 0.37f * std::tanh((a - 0.6f) / 0.37f), v);
}

// Makes an effect ready to ship: band-limited to 15 kHz (what the steps of the oscillators and
// the noise leave above it only folds back as hiss), brought to its loudness, its peaks kept
// below full scale, a 2 ms fade in and a raised-cosine fade over its last fifth (8..150 ms),
// so no effect starts or stops with a click.
void Finish(Effect& fx, double target) {
    Mono& m = fx.samples;
    if (m.empty()) return;
    LowPass(m, 15000);
    HighPass(m, 20, false);
    for (int round = 0; round < 6; ++round) {
        const double g = std::pow(10.0, (target - WindowDb(m)) / 20);
        for (float& v : m) v = Knee(float(v * g));
    }
    std::vector<double> fade(m.size(), 1.0);
    const size_t in = std::min(m.size(), size_t(kRate / 500));
    for (size_t i = 0; i < in; ++i) fade[i] = double(i) / double(in);
    const size_t out = std::min(m.size(), std::clamp(m.size() / 5, size_t(kRate / 125), size_t(kRate * 3 / 20)));
    for (size_t i = 0; i < out; ++i) {
        const double u = double(i + 1) / double(out);  // 0 (fade start) .. 1 (last sample)
        fade[m.size() - out + i] *= 0.5 * (1 + std::cos(kPi * u));
    }
    // A decaying thump leaves an offset that a high-pass cannot take out of so short a sound: it
    // is taken out in the shape of the fades, so the ends stay at silence and the mean at zero.
    double sum = 0, weight = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        m[i] = float(m[i] * fade[i]);
        sum += m[i];
        weight += fade[i];
    }
    const double offset = weight > 0 ? sum / weight : 0.0;
    for (size_t i = 0; i < m.size(); ++i) m[i] = float(m[i] - offset * fade[i]);
}

// How each effect is made: one function an effect, named as the core's sound table names it.
Mono HitTick() {
    Mono m = Silence(0.09);  // metallic tick
    Voice(m, 0, 0.09, kPulse, Sweep(2400, 1500, 0.09), Decay(0.5, 55), 7000, 11, 0.3);
    Noise(m, 0, 0.05, 6000, 3000, 0.4, 70, 12);
    return m;
}

Mono HitThud() {
    Mono m = Silence(0.14);  // dull thud
    Voice(m, 0, 0.14, kSine, Sweep(220, 70, 0.1), Decay(0.9, 30), 900, 21);
    Noise(m, 0, 0.06, 1200, 400, 0.5, 60, 22);
    return m;
}

Mono HitPing() {
    Mono m = Silence(0.2);  // armour ping
    Voice(m, 0, 0.2, kTriangle, Const(1760), Decay(0.6, 22), 8000, 31);
    Voice(m, 0, 0.2, kSine, Const(2637), Decay(0.3, 30), 8000, 32);
    return m;
}

Mono HitCrunch() {
    Mono m = Silence(0.12);  // small crunch
    Noise(m, 0, 0.12, 2500, 600, 0.9, 35, 41, 0.8);
    Voice(m, 0, 0.08, kSaw, Sweep(300, 120, 0.08), Decay(0.4, 40), 1500, 42);
    return m;
}

// Air object destroyed.
Mono AirDestroyed() {
    return Explosion(0.55, 120, 1.0, 51);
}

// Ground object destroyed.
Mono GroundDestroyed() {
    return Explosion(0.8, 70, 1.1, 61);
}

Mono Dud() {
    Mono m = Silence(0.22);  // empty Nova: a low double buzz
    Voice(m, 0, 0.08, kPulse, Const(130), Held(0.4, 0.07, 0.01), 1800, 71, 0.5);
    Voice(m, 0.11, 0.08, kPulse, Const(98), Held(0.4, 0.07, 0.01), 1800, 72, 0.5);
    return m;
}

Mono Blast() {
    Mono m = Explosion(1.2, 45, 1.2, 81);  // big blast with a rumble
    Voice(m, 0, 1.2, kSaw, Sweep(80, 30, 1.2), Decay(0.35, 3.5), 300, 82);
    return m;
}

Mono Volley0() {
    Mono m = Silence(0.14);  // weapon 0: bright laser
    Voice(m, 0, 0.14, kPulse, Sweep(1800, 500, 0.12), Decay(0.5, 26), 6000, 91, 0.25);
    return m;
}

Mono Volley2() {
    Mono m = Silence(0.16);  // weapon 2: spread, three stacked sweeps
    for (int k = 0; k < 3; ++k)
        Voice(m, k * 0.012, 0.14, kSaw, Sweep(1300 + 250 * k, 420 + 60 * k, 0.13), Decay(0.22, 24), 4500, 101 + k);
    return m;
}

Mono Zap() {
    Mono m = Silence(0.2);  // zap
    Voice(
        m, 0, 0.2, kPulse, [](double t) { return 600 + 500 * std::sin(t * 140); }, Decay(0.4, 16), 5000, 111, 0.4);
    return m;
}

Mono Clang() {
    Mono m = Silence(0.3);  // clang
    Voice(m, 0, 0.3, kPulse, Const(523), Decay(0.3, 12), 3500, 121, 0.2);
    Voice(m, 0, 0.3, kPulse, Const(741), Decay(0.25, 14), 3500, 122, 0.3);
    Noise(m, 0, 0.04, 5000, 2000, 0.3, 80, 123);
    return m;
}

Mono Blip() {
    Mono m = Silence(0.08);  // blip
    Voice(m, 0, 0.08, kPulse, Const(988), Held(0.35, 0.06, 0.015), 6000, 131, 0.5);
    return m;
}

Mono EnemyShot() {
    Mono m = Silence(0.12);  // enemy shot / bonus star: short high bleep, rising
    Voice(m, 0, 0.12, kPulse, Sweep(1200, 2000, 0.05), Held(0.32, 0.08, 0.03), 7000, 141, 0.5);
    return m;
}

Mono Volley1() {
    Mono m = Silence(0.16);  // weapon 1: twin shot
    Voice(m, 0, 0.12, kPulse, Sweep(1500, 600, 0.1), Decay(0.4, 30), 6000, 151, 0.3);
    Voice(m, 0.035, 0.12, kPulse, Sweep(1500, 600, 0.1), Decay(0.3, 30), 6000, 152, 0.3);
    return m;
}

Mono Volley3() {
    Mono m = Silence(0.25);  // weapon 3: heavy pulse
    Voice(m, 0, 0.25, kSaw, Sweep(400, 90, 0.2), Decay(0.7, 14), 2200, 161);
    Noise(m, 0, 0.08, 3000, 800, 0.35, 40, 162);
    return m;
}

Mono HeavyGuns() {
    Mono m = Silence(0.35);  // heavy guns: cannon boom
    Voice(m, 0, 0.35, kSine, Sweep(160, 40, 0.25), Decay(1.0, 11), 600, 171);
    Noise(m, 0, 0.2, 1500, 200, 0.6, 20, 172, 0.8);
    return m;
}

Mono NovaMissile() {
    Mono m = Silence(1.1);  // Nova missile: rising whoosh
    Noise(m, 0, 1.1, 300, 5000, 0.9, 3.5, 181, 2.0);
    Voice(m, 0, 0.7, kSaw, Sweep(110, 880, 0.6), Decay(0.25, 3), 2500, 182);
    return m;
}

Mono CountTick() {
    Mono m = Silence(0.05);  // counting tick
    Voice(m, 0, 0.05, kPulse, Const(1568), Held(0.3, 0.025, 0.015), 7000, 191, 0.5);
    return m;
}

// World done, continue.
Mono WorldDone() {
    return Figure({60, 64, 67, 72, 0, 67, 72}, 0.09, 0.45, 0.25, 201);
}

// Last life lost.
Mono LastLife() {
    return Figure({67, 66, 65, 64, 0, 60, 55}, 0.16, 0.7, 0.5, 211);
}

// Leaving the underworld.
Mono LeaveUnderworld() {
    return Figure({57, 60, 64, 69, 72, 76}, 0.08, 0.5, 0.25, 221);
}

Mono ShipDestroyed() {
    Mono m = Explosion(1.1, 60, 1.0, 231);  // ship destroyed: blast over a falling tone
    Voice(m, 0.05, 1.0, kPulse, Sweep(880, 110, 0.9), Decay(0.3, 3), 3000, 232, 0.5);
    return m;
}

Mono NovaBox() {
    Mono m = Silence(0.6);  // Nova box: shimmering fifths
    for (int k = 0; k < 6; ++k) {
        const double hz = MidiHz(72 + (k % 2 ? 7 : 0) + 12 * (k / 4));
        Voice(m, k * 0.06, 0.3, kTriangle, Const(hz), Decay(0.3, 9), 8000, 241 + k);
    }
    return m;
}

Mono WeaponBox() {
    Mono m = Silence(0.5);  // weapon box: power-up sweep with a trill
    Voice(
        m, 0, 0.45, kPulse,
        [](double t) { return 300 * std::pow(6.0, t / 0.45) * (1 + 0.06 * (std::sin(t * 190) > 0)); },
        Held(0.3, 0.4, 0.05), 6000, 251, 0.3);
    return m;
}

// Extra life.
Mono ExtraLife() {
    return Figure({72, 76, 79, 84, 79, 84}, 0.085, 0.4, 0.5, 261);
}

// Entering the underworld.
Mono EnterUnderworld() {
    return Figure({69, 68, 64, 63, 57, 56}, 0.13, 0.6, 0.25, 271);
}

// Spare chime.
Mono SpareChime() {
    return Figure({76, 81}, 0.1, 0.3, 0.5, 281);
}

Mono Achievement() {
    Mono m = Silence(1.0);  // achievement: bright arpeggio into a held chord
    const int chord[] = {72, 76, 79, 84};
    for (int k = 0; k < 4; ++k) {
        const double hz = MidiHz(chord[k]);
        Voice(m, k * 0.07, 0.9 - k * 0.07, kTriangle, Const(hz), Decay(0.28, 3.5), 9000, 291 + k);
        Voice(m, k * 0.07, 0.9 - k * 0.07, kPulse, Const(hz * 2), Decay(0.06, 5), 9000, 295 + k, 0.25);
    }
    return m;
}

Mono TypedChar() {
    Mono m = Silence(0.04);  // typed character: soft key click
    Noise(m, 0, 0.03, 4000, 2500, 0.35, 150, 301, 1.5);
    Voice(m, 0, 0.02, kSine, Const(1200), Decay(0.15, 200), 6000, 302);
    return m;
}

Mono PageSkip() {
    Mono m = Silence(0.25);  // page skip: swish and click
    Noise(m, 0, 0.22, 800, 6000, 0.6, 10, 311, 1.5);
    Voice(m, 0.18, 0.05, kPulse, Const(1046), Held(0.3, 0.03, 0.015), 6000, 312, 0.5);
    return m;
}

// One effect: its number in the core's sound table (which names its file), how it is made, and how
// loud it sits against songs whose level is about -16 dB RMS. An effect at the centre reaches each
// speaker 3 dB under its file's level, so a file at -13 is heard at the music's loudness. The
// menu's clicks, the weapon volleys and the jingles sit there; blasts and the Nova a few dB above
// (on top, without drowning the song); the sounds that come in showers (enemy shots, hit ticks,
// typed characters) below.
struct Recipe {
    kv::SoundId id;
    Mono (*make)();
    double db;
};

const Recipe kRecipes[] = {
    // Hits that do not destroy: short, distinct, not tiring when repeated.
    {kv::sndHitTick, HitTick, -20},
    {kv::sndHitThud, HitThud, -19},
    {kv::sndHitPing, HitPing, -20},
    {kv::sndHitCrunch, HitCrunch, -19},
    // Destructions, blasts, volleys and the rest of the play's effects.
    {kv::sndAirDestroyed, AirDestroyed, -9},
    {kv::sndGroundDestroyed, GroundDestroyed, -9},
    {kv::sndDud, Dud, -14},
    {kv::sndBlast, Blast, -8},
    {kv::sndVolley0, Volley0, -15.5},
    {kv::sndVolley2, Volley2, -15.5},
    {kv::sndZap, Zap, -18},
    {kv::sndClang, Clang, -18},
    {kv::sndBlip, Blip, -12},
    {kv::sndEnemyShot, EnemyShot, -20},
    {kv::sndVolley1, Volley1, -15.5},
    {kv::sndVolley3, Volley3, -15.5},
    {kv::sndHeavyGuns, HeavyGuns, -13},
    {kv::sndNovaMissile, NovaMissile, -9},
    {kv::sndCountTick, CountTick, -15.5},
    // Jingles: short tunes in C major / A minor so they sit over any song.
    {kv::sndWorldDone, WorldDone, -13},
    {kv::sndLastLife, LastLife, -13},
    {kv::sndLeaveUnderworld, LeaveUnderworld, -13},
    {kv::sndShipDestroyed, ShipDestroyed, -8},
    {kv::sndNovaBox, NovaBox, -13},
    {kv::sndWeaponBox, WeaponBox, -13},
    {kv::sndExtraLife, ExtraLife, -13},
    {kv::sndEnterUnderworld, EnterUnderworld, -13},
    {kv::sndSpareChime, SpareChime, -13},
    {kv::sndAchievement, Achievement, -13},
    {kv::sndTypedChar, TypedChar, -22},
    {kv::sndPageSkip, PageSkip, -15},
};

}  // namespace

std::vector<Effect> MakeEffects() {
    std::vector<Effect> e;
    for (const Recipe& r : kRecipes) {
        e.push_back({kv::soundNames[r.id], r.make()});
        Finish(e.back(), r.db);
    }
    return e;
}

}  // namespace synth
