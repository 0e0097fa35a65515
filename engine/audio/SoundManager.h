#pragma once
// Plays the short effects: each effect is one OpenAL buffer; a fixed pool of 32 sources is
// shared round-robin. Without an audio device Init fails and every play request is ignored.
#include "engine/core/Array.h"

#include <cstdint>

class Sound;
struct ALCdevice_struct;
struct ALCcontext_struct;

struct SoundLine {
    int key = 0;             // the effect last started on this line
    Sound* sound = nullptr;  // that effect (not owned)
    unsigned source = 0;     // OpenAL source name
    float gain = 1.0f;       // that effect's own level, before the effects' volume
};

class SoundManager {
public:
    enum { kLines = 32 };
    // The gain of the whole mix, effects and songs (-4 dB).
    static constexpr float kMixHeadroom = 0.63f;

    SoundManager();
    ~SoundManager();

    // Opens the default device and makes the pool; false without a usable device.
    bool Init();
    bool HasPool() const { return lines_ != nullptr; }
    void Resume();
    void StopAll();
    void UnloadAll();

    // Loads an effect through the resource registry; returns its key, or 0 when the name is not
    // registered or its file is not a usable WAV.
    int LoadSound(const char* name);
    int LoadSound(int key);
    // Takes one reference to an effect made elsewhere (tests, tools) and lists it as loaded.
    int AddSound(Sound* sound);

    void PlaySound(int key);
    void PlaySound(int key, float x, float y, float z);

    void SetVolume(float volume);
    float Volume() const { return volume_; }
    void ApplyVolume();

    // Inspection for tests and tools.
    const SoundLine* Line(int index) const {
        return lines_ != nullptr && index >= 0 && index < kLines ? &lines_[index] : nullptr;
    }
    int Cursor() const { return cursor_; }
    uint32_t LoadedCount() const { return sounds_.Count(); }

private:
    Sound* Find(int key) const;
    void Play(int key, const float* position);
    float EffectsVolume() const;
    void SetLineGain(const SoundLine& line) const;

    SoundLine* lines_ = nullptr;
    int cursor_ = 0;
    Array<Sound*, DeletePolicy_Release> sounds_;
    float volume_ = 1.0f;
    ALCcontext_struct* context_ = nullptr;  // OpenAL's ALCcontext and ALCdevice
    ALCdevice_struct* device_ = nullptr;
};
