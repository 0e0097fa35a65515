// The song composer: a chord progression per section, a lead melody built from short motifs
// that are repeated and fitted to the chords, bass, arpeggio or pad, and drums, rendered into
// one loop (notes that ring past the end continue at the start), which starts and ends at silence.
#include "Forge.h"

#include <algorithm>

namespace synth {
namespace {

const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};

struct Style {
    std::string name;
    uint32_t seed;
    double bpm;
    int root;  // MIDI note of the key's tonic in the bass octave
    bool minor;
    std::vector<std::vector<int>> progressions;  // per section: scale degree of each bar's chord
    std::vector<int> form;                       // sections in order (8 bars each)
    int drums;                                   // 0 none, 1 half-time, 2 rock, 3 driving
    bool arpeggio;                               // 16th arpeggio (else a held pad)
    double leadDuty;
    int rhythm;  // 0 stately, 1 busy, 2 slow, 3 bouncy
    // The arrangement: one part per section of `form` (see Part below); empty means all full.
    std::vector<int> parts;
    int timbre = 0;  // the lead's colour: 0 chip pulse, 1 brass saws, 2 soft flute, 3 glass bell
};

// What a section does in the arrangement. An intro thins the band out and lets the tune enter
// halfway, a build adds the band, a breakdown drops to pad, bass and a quiet tune, and the
// climax brings everything back with the harmony voice and busier drums.
enum Part { kIntro, kBuild, kBreakdown, kClimax };

struct Note {
    int step;    // 16th-note index from the start of the loop
    int length;  // in 16ths
    int pitch;   // MIDI
};

class Composer {
public:
    explicit Composer(const Style& s) : style_(s), rng_(s.seed) {
        scale_ = s.minor ? kMinor : kMajor;
        bars_ = int(s.form.size()) * 8;
        stepFrames_ = 60.0 / s.bpm / 4.0 * kRate;
    }

    Mix Render() {
        const size_t frames = size_t(std::llround(bars_ * 16 * stepFrames_));
        Mix mix(frames);
        Mix lead(frames);
        std::vector<std::vector<Note>> motifs;
        for (int k = 0; k < 4; ++k) motifs.push_back(MakeMotif());
        for (size_t sec = 0; sec < style_.form.size(); ++sec) {
            const int kind = style_.form[sec];
            part_ = sec < style_.parts.size() ? style_.parts[sec] : kBuild;
            static const double levels[4] = {0.72, 0.9, 0.62, 1.0};
            level_ = levels[part_];
            const std::vector<int>& prog = style_.progressions[size_t(kind) % style_.progressions.size()];
            const int bar0 = int(sec) * 8;
            const bool last = sec + 1 == style_.form.size();
            // Phrase: motif, motif again over the next chords, a second motif, then the cadence.
            const int m1 = (kind * 2) % 4, m2 = (kind * 2 + 1) % 4;
            harmony_ = false;
            if (part_ != kIntro) {
                PlaceMotif(lead, motifs[size_t(m1)], bar0 + 0, prog, 0);
                PlaceMotif(lead, motifs[size_t(m1)], bar0 + 2, prog, 0);
            }
            PlaceMotif(lead, motifs[size_t(m2)], bar0 + 4, prog, 0);
            Cadence(lead, motifs[size_t(m1)], bar0 + 6, prog);
            // When a section comes back at full strength, a second voice follows the tune a third below.
            bool seen = false;
            for (size_t k = 0; k < sec; ++k) seen = seen || style_.form[k] == kind;
            if ((seen && part_ != kBreakdown && part_ != kIntro) || part_ == kClimax) {
                harmony_ = true;
                PlaceMotif(lead, motifs[size_t(m1)], bar0 + 0, prog, -2);
                PlaceMotif(lead, motifs[size_t(m1)], bar0 + 2, prog, -2);
                PlaceMotif(lead, motifs[size_t(m2)], bar0 + 4, prog, -2);
                harmony_ = false;
            }
            for (int b = 0; b < 8; ++b) {
                const int degree = prog[size_t(b) % prog.size()];
                Bass(mix, bar0 + b, degree);
                // The breakdown trades the arpeggio for the pad; the climax layers both.
                if (style_.arpeggio && part_ != kBreakdown) Arpeggio(mix, bar0 + b, degree);
                if (!style_.arpeggio || part_ == kBreakdown || part_ == kClimax) Pad(mix, bar0 + b, degree);
                Drums(mix, bar0 + b, b, last && b == 7);
            }
        }
        Echo(lead, 3, 0.28);
        for (size_t i = 0; i < frames; ++i) {
            mix.l[i] += lead.l[i];
            mix.r[i] += lead.r[i];
        }
        RemoveDc(mix);
        Normalise(mix, 1.1);
        SoftClip(mix);
        // The limiter bends loud peaks of one sign more than the other's: what it leaves as an
        // offset goes too, before the ends are faded, so they stay at silence.
        RemoveDc(mix);
        FadeEnds(mix, 0.02);
        Normalise(mix, 0.89);
        return mix;
    }

private:
    // Pitch of a scale position: 0 is the tonic in the lead's octave, 7 the tonic above.
    int ScalePitch(int pos, int octaveBase) const {
        const int oct = pos >= 0 ? pos / 7 : -((-pos + 6) / 7);
        const int idx = pos - oct * 7;
        return style_.root + octaveBase + oct * 12 + scale_[idx];
    }
    bool IsChordTone(int pos, int degree) const {
        const int rel = ((pos - degree) % 7 + 7) % 7;
        return rel == 0 || rel == 2 || rel == 4;
    }
    size_t Frame(double step) const { return size_t(std::llround(step * stepFrames_)); }

    // A two-bar melodic idea: a rhythm from a set of figures, pitches as scale positions that move
    // mostly by step, relative to the chord root (fitted to the real chord when placed).
    std::vector<Note> MakeMotif() {
        // Two-bar rhythms (in 16ths, 32 in all), grouped by the character of the song.
        static const std::vector<std::vector<int>> pools[4] = {
            {{4, 2, 2, 4, 4, 6, 2, 8}, {6, 2, 4, 4, 2, 2, 4, 8}, {4, 4, 2, 2, 2, 2, 8, 8}, {2, 2, 4, 2, 2, 4, 4, 4, 8}},
            {{2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 8},
             {3, 3, 2, 3, 3, 2, 2, 2, 4, 8},
             {2, 2, 2, 2, 4, 2, 2, 2, 2, 4, 8},
             {1, 1, 2, 2, 2, 4, 2, 2, 4, 4, 8}},
            {{8, 4, 4, 8, 8}, {6, 2, 8, 12, 4}, {4, 4, 8, 4, 4, 8}},
            {{3, 3, 2, 4, 4, 3, 3, 2, 8}, {2, 2, 4, 2, 2, 4, 4, 4, 8}, {3, 1, 2, 2, 4, 3, 1, 4, 4, 8}}};
        const std::vector<std::vector<int>>& pool = pools[style_.rhythm & 3];
        const std::vector<int>& r = pool[size_t(rng_.Range(int(pool.size())))];
        std::vector<Note> out;
        int pos = 7 + 2 * rng_.Range(3);  // start on a chord tone in the middle of the range
        int step = 0;
        int direction = rng_.Range(2) ? 1 : -1;
        for (size_t i = 0; i < r.size(); ++i) {
            out.push_back({step, r[i], pos});
            step += r[i];
            int move = rng_.Range(10) < 7 ? 1 : 2 + rng_.Range(2);
            if (rng_.Range(10) < 3) direction = -direction;
            pos += direction * move;
            if (pos > 13) {
                pos = 13;
                direction = -1;
            }
            if (pos < 4) {
                pos = 4;
                direction = 1;
            }
        }
        return out;
    }

    // Places a motif at a bar, snapping the notes that fall on beats to tones of their chord.
    void PlaceMotif(Mix& lead, const std::vector<Note>& motif, int bar, const std::vector<int>& prog, int shift) {
        for (const Note& n : motif) {
            const int b = bar + n.step / 16;
            const int degree = prog[size_t(b % 8) % prog.size()];
            int pos = n.pitch + degree;
            if (n.step % 4 == 0)
                while (!IsChordTone(pos, degree)) --pos;
            pos += shift;
            if (shift != 0 && n.step % 4 == 0)
                while (!IsChordTone(pos, degree)) --pos;
            while (pos > 15) pos -= 7;
            LeadNote(lead, bar * 16 + n.step, n.length, ScalePitch(pos, 12));
        }
    }

    // The phrase ending: the motif's first bar, then the tonic (or the chord root) held.
    void Cadence(Mix& lead, const std::vector<Note>& motif, int bar, const std::vector<int>& prog) {
        std::vector<Note> head;
        for (const Note& n : motif)
            if (n.step < 16) head.push_back(n);
        PlaceMotif(lead, head, bar, prog, 0);
        const int degree = prog[size_t(7) % prog.size()];
        LeadNote(lead, (bar + 1) * 16, 12, ScalePitch(7 + degree, 12));
    }

    void LeadNote(Mix& lead, int step, int length, int pitch) {
        const double hz = MidiHz(pitch);
        const double hold = length * stepFrames_ / kRate * 0.9;
        const double release = 0.09;
        const size_t start = Frame(step);
        const size_t count = size_t((hold + release) * kRate);
        Osc a, b;
        Filter f;
        Rng rng(uint32_t(step * 7919 + pitch));
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / kRate;
            const double vib = 1.0 + 0.005 * std::sin(2 * kPi * 5.5 * t) * std::fmin(1.0, t / 0.25);
            double v, cutoff, env;
            switch (style_.timbre) {
            case 1:  // brass: two detuned saws opening with the note
                v = 0.5 * a.Step(kSaw, hz * vib * 1.004, 0.5, rng) + 0.5 * b.Step(kSaw, hz * vib * 0.996, 0.5, rng);
                cutoff = 900 + 2600 * std::fmin(1.0, t / 0.05) * std::exp(-t * 3.0);
                env = Adsr(t, hold, 0.02, 0.2, 0.75, release);
                break;
            case 2:  // flute: triangle and a breath of its octave, slow vibrato
                v = 0.8 * a.Step(kTriangle, hz * (1.0 + 0.009 * std::sin(2 * kPi * 4.2 * t) * std::fmin(1.0, t / 0.4)),
                                 0.5, rng) +
                    0.2 * b.Step(kSine, hz * 2.0, 0.5, rng);
                cutoff = 2600;
                env = Adsr(t, hold, 0.06, 0.2, 0.85, release * 2);
                break;
            case 3:  // glass bell: a sine with an inharmonic partial that dies away first
                v = 0.75 * a.Step(kSine, hz * vib, 0.5, rng) +
                    0.45 * b.Step(kSine, hz * 3.5, 0.5, rng) * std::exp(-t * 9.0);
                cutoff = 7000;
                env = Adsr(t, hold, 0.003, 0.35, 0.45, release * 2);
                break;
            default:  // chip pulse with a triangle an octave up
                v = 0.7 * a.Step(kPulse, hz * vib, style_.leadDuty, rng) +
                    0.3 * b.Step(kTriangle, hz * 2.0 * vib, 0.5, rng);
                cutoff = 1800 + 3500 * std::exp(-t * 6.0);
                env = Adsr(t, hold, 0.008, 0.12, 0.65, release);
                break;
            }
            // The harmony voice is softer and sits on the other side.
            lead.AddWrapped(start + i, f.Low(v, cutoff, 0.9) * env * level_ * (harmony_ ? 0.11 : 0.2),
                            harmony_ ? -0.35 : 0.12);
        }
    }

    void Bass(Mix& mix, int bar, int degree) {
        // Driving styles pump eighths with octave jumps; the others walk root, fifth and octave.
        std::vector<std::pair<int, int>> pattern;  // (step, scale offset from the chord root)
        if (style_.drums >= 2) {
            for (int s = 0; s < 16; s += 2) pattern.push_back({s, (s % 8 == 6) ? 7 : 0});
        } else {
            pattern = {{0, 0}, {6, 4}, {8, 7}, {12, 4}};
        }
        for (size_t k = 0; k < pattern.size(); ++k) {
            const int step = bar * 16 + pattern[k].first;
            const int next = k + 1 < pattern.size() ? pattern[k + 1].first : 16;
            const int pitch = ScalePitch(degree + pattern[k].second, -12);
            const double hz = MidiHz(pitch);
            const double hold = (next - pattern[k].first) * stepFrames_ / kRate * 0.8;
            const size_t start = Frame(step);
            const size_t count = size_t((hold + 0.05) * kRate);
            Osc o, sub;
            Filter f;
            Rng rng{uint32_t(step)};
            for (size_t i = 0; i < count; ++i) {
                const double t = double(i) / kRate;
                const double v = 0.6 * o.Step(kSaw, hz, 0.5, rng) + 0.5 * sub.Step(kSine, hz / 2.0, 0.5, rng);
                const double env = Adsr(t, hold, 0.004, 0.15, 0.6, 0.05);
                mix.AddWrapped(start + i, f.Low(v, 350 + 900 * std::exp(-t * 14.0), 1.1) * env * 0.33 * level_, 0.0);
            }
        }
    }

    void Arpeggio(Mix& mix, int bar, int degree) {
        static const int order[8] = {0, 2, 4, 7, 4, 2, 0, 4};
        for (int s = 0; s < 16; ++s) {
            const int pitch = ScalePitch(degree + order[(s + (bar % 2) * 3) % 8], 0);
            const double hz = MidiHz(pitch);
            const size_t start = Frame(bar * 16 + s);
            const size_t count = size_t(stepFrames_ * 1.6);
            Osc o;
            Filter f;
            Rng rng{uint32_t(s)};
            const double pan = (s % 2) ? 0.45 : -0.45;
            for (size_t i = 0; i < count; ++i) {
                const double t = double(i) / kRate;
                const double v = o.Step(kPulse, hz, 0.125, rng) * std::exp(-t * 16.0) * std::fmin(1.0, t * 400);
                mix.AddWrapped(start + i, f.Low(v, 3200, 0.8) * 0.075 * level_, pan);
            }
        }
    }

    void Pad(Mix& mix, int bar, int degree) {
        const int tones[3] = {0, 2, 4};
        const double hold = 16 * stepFrames_ / kRate;
        for (int k = 0; k < 3; ++k) {
            const double hz = MidiHz(ScalePitch(degree + tones[k], 0));
            const size_t start = Frame(bar * 16);
            const size_t count = size_t((hold + 0.4) * kRate);
            Osc a, b;
            Filter f;
            Rng rng{uint32_t(k)};
            const double pan = (k - 1) * 0.5;
            for (size_t i = 0; i < count; ++i) {
                const double t = double(i) / kRate;
                const double v = a.Step(kSaw, hz * 1.003, 0.5, rng) + b.Step(kSaw, hz * 0.997, 0.5, rng);
                const double env = Adsr(t, hold, 0.25, 0.3, 0.8, 0.4);
                mix.AddWrapped(start + i, f.Low(v, 1100, 0.7) * env * 0.05 * level_, pan);
            }
        }
    }

    void Kick(Mix& mix, double step, double gain) {
        const size_t start = Frame(step);
        double phase = 0;
        for (size_t i = 0; i < size_t(0.3 * kRate); ++i) {
            const double t = double(i) / kRate;
            phase += (45.0 + 110.0 * std::exp(-t * 30.0)) / kRate;
            mix.AddWrapped(start + i, std::sin(2 * kPi * phase) * std::exp(-t * 11.0) * gain * level_ * 0.55, 0.0);
        }
    }
    void Snare(Mix& mix, double step, double gain) {
        const size_t start = Frame(step);
        Rng rng(uint32_t(step * 31));
        Filter f;
        double phase = 0;
        for (size_t i = 0; i < size_t(0.22 * kRate); ++i) {
            const double t = double(i) / kRate;
            phase += 185.0 / kRate;
            const double v = f.Band(rng.Signed(), 2200, 0.8) * 0.8 * std::exp(-t * 16.0) +
                             std::sin(2 * kPi * phase) * 0.4 * std::exp(-t * 30.0);
            mix.AddWrapped(start + i, v * gain * level_ * 0.3, -0.1);
        }
    }
    void Hat(Mix& mix, double step, double gain) {
        const size_t start = Frame(step);
        Rng rng(uint32_t(step * 17 + 3));
        Filter f;
        for (size_t i = 0; i < size_t(0.06 * kRate); ++i) {
            const double t = double(i) / kRate;
            mix.AddWrapped(start + i, f.High(rng.Signed(), 7000, 0.7) * std::exp(-t * 70.0) * gain * level_ * 0.09,
                           0.3);
        }
    }

    // A swell of noise whose pitch and level climb until `to`, where it meets the next downbeat and
    // dies away within a few milliseconds (wrapping over the loop point, so the join has no edge).
    void Riser(Mix& mix, int from, int to) {
        const size_t start = Frame(from), end = Frame(to), tail = kRate / 40;
        Rng rng(uint32_t(from * 13 + 5));
        Filter f;
        for (size_t i = start; i < end + tail; ++i) {
            const double u = std::fmin(1.0, double(i - start) / double(end - start));
            const double gain = i < end ? u * u : std::exp(-double(i - end) / (kRate / 200.0));
            const double v = f.Band(rng.Signed(), 450 * std::pow(3.0, u), 1.4);
            mix.AddWrapped(i, v * gain * 0.25 * level_, 0.0);
        }
    }

    void Drums(Mix& mix, int bar, int barInSection, bool lastBar) {
        const int s0 = bar * 16;
        if (style_.drums == 0) return;
        const bool fill = barInSection == 7;
        if (part_ == kIntro && barInSection < 4) {
            // The intro: only the hats and a kick on the downbeat until the tune enters.
            Kick(mix, s0, 0.8);
            for (int s = 0; s < 16; s += 4) Hat(mix, s0 + s, 0.6);
        } else if (part_ == kBreakdown) {
            // The breakdown: a heartbeat kick every other bar and soft offbeat hats.
            if (barInSection % 2 == 0) Kick(mix, s0, 0.9);
            for (int s = 2; s < 16; s += 4) Hat(mix, s0 + s, 0.5);
        } else {
            const int style = part_ == kClimax ? std::min(3, style_.drums + 1) : style_.drums;
            switch (style) {
            case 1:  // half time: kick on 1, snare on 3, soft quarter hats
                Kick(mix, s0, 1.0);
                Snare(mix, s0 + 8, 0.9);
                for (int s = 0; s < 16; s += 4) Hat(mix, s0 + s, 0.7);
                break;
            case 2:  // rock beat
                Kick(mix, s0, 1.0);
                Kick(mix, s0 + 10, 0.8);
                Snare(mix, s0 + 4, 1.0);
                Snare(mix, s0 + 12, 1.0);
                for (int s = 0; s < 16; s += 2) Hat(mix, s0 + s, s % 4 ? 0.6 : 1.0);
                break;
            default:  // driving: four on the floor, backbeat, sixteenth hats
                for (int s = 0; s < 16; s += 4) Kick(mix, s0 + s, 1.0);
                Snare(mix, s0 + 4, 1.0);
                Snare(mix, s0 + 12, 1.0);
                for (int s = 0; s < 16; ++s) Hat(mix, s0 + s, s % 2 ? 0.45 : 0.9);
                break;
            }
        }
        if (fill) {
            // A snare run into the next phrase. On the loop's last bar it swells right up to the
            // restart, so the song joins its first downbeat at the level it left off.
            if (lastBar) {
                for (int s = 8; s < 16; ++s) Snare(mix, s0 + s, 0.5 + 0.05 * (s - 8));
                // Kicks on the last beat and a pickup just before the restart carry the weight
                // across the join.
                Kick(mix, s0 + 14, 0.9);
                Kick(mix, s0 + 15.5, 0.9);
                Riser(mix, s0 + 8, s0 + 16);
            } else {
                for (int s = 12; s < 16; ++s) Snare(mix, s0 + s, 0.5 + 0.1 * (s % 4));
            }
        }
    }

    // Circular feedback echo over the loop: two passes so the repeats wrap across the seam.
    void Echo(Mix& m, int steps, double feedback) {
        const size_t delay = Frame(steps);
        const size_t n = m.Frames();
        if (delay == 0 || delay >= n) return;
        std::vector<float> l(m.l), r(m.r);
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < n; ++i) {
                const size_t j = (i + n - delay) % n;
                l[i] = m.l[i] + float(feedback) * r[j];  // ping-pong between the sides
                r[i] = m.r[i] + float(feedback) * l[j];
            }
        m.l.swap(l);
        m.r.swap(r);
    }

    const Style& style_;
    Rng rng_;
    bool harmony_ = false;
    int part_ = kBuild;
    double level_ = 1.0;
    const int* scale_;
    int bars_;
    double stepFrames_;
};

std::vector<Style> Styles() {
    return {
        // Title: heroic A minor, arpeggios over a rock beat; i VI III VII, then iv VI VII i.
        {"music0",
         0x4B560001,
         124,
         45,
         true,
         {{0, 5, 2, 6}, {3, 5, 6, 0}},
         {0, 0, 1, 0, 1, 0},
         2,
         true,
         0.25,
         0,
         {kIntro, kBuild, kBuild, kBreakdown, kClimax, kClimax},
         0},
        // In play: driving E minor on a brass lead.
        {"music1",
         0x4B560002,
         150,
         40,
         true,
         {{0, 0, 5, 6}, {3, 4, 0, 0}, {5, 6, 4, 4}},
         {0, 1, 0, 2, 0, 1, 2, 0, 1, 0},
         3,
         true,
         0.5,
         1,
         {kIntro, kBuild, kBuild, kClimax, kBreakdown, kBuild, kBuild, kClimax, kClimax, kClimax},
         1},
        // Game over: slow D minor, a flute over a pad and a half-time beat.
        {"music2",
         0x4B560003,
         84,
         38,
         true,
         {{0, 5, 3, 4}, {5, 3, 0, 4}},
         {0, 1, 0, 1},
         1,
         false,
         0.5,
         2,
         {kIntro, kBuild, kBreakdown, kClimax},
         2},
        // Ending: bright C major on glass bells.
        {"music3",
         0x4B560004,
         116,
         36,
         false,
         {{0, 4, 5, 3}, {3, 4, 2, 5}, {0, 3, 4, 0}},
         {0, 1, 0, 2, 0, 1},
         2,
         true,
         0.25,
         3,
         {kIntro, kBuild, kBuild, kBreakdown, kClimax, kClimax},
         3},
    };
}

}  // namespace

std::vector<std::string> SongNames() {
    std::vector<std::string> names;
    for (const Style& s : Styles()) names.push_back(s.name);
    return names;
}

Song ComposeSong(const std::string& name) {
    for (const Style& s : Styles())
        if (s.name == name) return Song{name, Composer(s).Render()};
    return Song{name, Mix(0)};
}

}  // namespace synth
