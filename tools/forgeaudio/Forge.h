#pragma once
// The audio part of the resource forge: effects and jingles as mono PCM WAV, songs as stereo
// Ogg Vorbis, all synthesised from code with fixed seeds so every build writes identical files.
#include "Synth.h"

#include <string>
#include <vector>

namespace synth {

struct Effect {
    std::string name;
    std::vector<float> samples;  // mono, kRate, −1..1
};

std::vector<Effect> MakeEffects();

struct Song {
    std::string name;
    Mix mix;  // exactly one loop, from silence to silence: 20 ms fades at both ends
};

std::vector<std::string> SongNames();
Song ComposeSong(const std::string& name);

bool WriteWav(const std::string& path, const std::vector<float>& mono);
bool WriteOgg(const std::string& path, const Mix& mix, const std::string& title);

}  // namespace synth
