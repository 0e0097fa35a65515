#include "engine/audio/SoundManager.h"

#include "engine/audio/Sound.h"
#include "engine/core/NameHash.h"
#include "engine/core/Settings.h"
#include "engine/audio/AlContext.h"
#include "engine/audio/AudioResources.h"

#include <AL/al.h>
#include <AL/alc.h>

SoundManager::SoundManager() {
    RegisterAudioResources();
}

SoundManager::~SoundManager() {
    UnloadAll();
    if (lines_ != nullptr) {
        for (int i = 0; i < kLines; ++i)
            if (lines_[i].source != 0) alDeleteSources(1, &lines_[i].source);
        delete[] lines_;
        lines_ = nullptr;
    }
    if (context_ != nullptr) {
        if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
    }
    if (device_ != nullptr) alcCloseDevice(device_);
}

bool SoundManager::Init() {
    if (lines_ != nullptr) return true;
    device_ = alcOpenDevice(nullptr);
    if (device_ == nullptr) return false;
    context_ = alcCreateContext(device_, kContextAttributes);
    if (context_ == nullptr || !alcMakeContextCurrent(context_)) {
        if (context_ != nullptr) alcDestroyContext(context_);
        alcCloseDevice(device_);
        context_ = nullptr;
        device_ = nullptr;
        return false;
    }
    lines_ = new SoundLine[kLines];
    alGetError();
    for (int i = 0; i < kLines; ++i) {
        alGenSources(1, &lines_[i].source);
        alSourcef(lines_[i].source, AL_PITCH, 1.0f);
        alSourcef(lines_[i].source, AL_GAIN, 1.0f);
        alSourcef(lines_[i].source, AL_REFERENCE_DISTANCE, 1.0f);
    }
    if (alGetError() != AL_NO_ERROR) {
        // Fewer sources than the pool needs: run silently rather than with a broken pool.
        for (int i = 0; i < kLines; ++i)
            if (lines_[i].source != 0) alDeleteSources(1, &lines_[i].source);
        delete[] lines_;
        lines_ = nullptr;
        return false;
    }
    // Headroom for the whole mix (the songs play in this context too): a song's peaks with a
    // blast on top stay under full scale, and only a pile of blasts reaches the output limiter.
    alListenerf(AL_GAIN, kMixHeadroom);
    ApplyVolume();
    return true;
}

void SoundManager::Resume() {
    if (context_ == nullptr) return;
    alcMakeContextCurrent(context_);
    alcProcessContext(context_);
}

void SoundManager::StopAll() {
    if (lines_ == nullptr) return;
    for (int i = 0; i < kLines; ++i) {
        alSourceStop(lines_[i].source);
        lines_[i].sound = nullptr;
    }
}

void SoundManager::UnloadAll() {
    StopAll();
    if (lines_ != nullptr)
        for (int i = 0; i < kLines; ++i)
            alSourcei(lines_[i].source, AL_BUFFER, 0);  // a buffer in use cannot be deleted
    for (uint32_t i = 0; i < sounds_.Count(); ++i) sounds_.Get(i)->DeleteBuffer();
    sounds_.Clear();
}

Sound* SoundManager::Find(int key) const {
    for (uint32_t i = 0; i < sounds_.Count(); ++i)
        if (sounds_.Get(i)->Key() == key) return sounds_.Get(i);
    return nullptr;
}

int SoundManager::LoadSound(const char* name) {
    return name != nullptr ? LoadSound(int(NameHash(name))) : 0;
}

int SoundManager::LoadSound(int key) {
    if (Find(key) != nullptr) return key;
    Sound* sound = Resources::Get().GetSound(uint32_t(key));
    if (sound == nullptr) return 0;
    return AddSound(sound);
}

int SoundManager::AddSound(Sound* sound) {
    if (sound == nullptr || !sound->IsValid()) return 0;
    if (Find(sound->Key()) != nullptr) return sound->Key();
    sound->AddRef();
    if (sounds_.Add(sound) == 0) {
        sound->Release();
        return 0;
    }
    return sound->Key();
}

void SoundManager::PlaySound(int key) {
    Play(key, nullptr);
}

void SoundManager::PlaySound(int key, float x, float y, float z) {
    const float position[3] = {x, y, z};
    Play(key, position);
}

void SoundManager::Play(int key, const float* position) {
    Sound* sound = Find(key);
    if (sound == nullptr || lines_ == nullptr) return;
    if (sound->NoOverlap()) {
        for (int n = 0; n < kLines; ++n) {
            SoundLine& line = lines_[cursor_];
            cursor_ = (cursor_ + 1) % kLines;
            if (line.key != key) continue;
            ALint state = 0;
            alGetSourcei(line.source, AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING) return;
        }
    }
    // The first idle line from the cursor on; when all 32 are busy, the line at the cursor,
    // which holds the oldest sound of the round, is cut.
    const int start = cursor_;
    int chosen = start;
    for (int n = 0; n < kLines; ++n) {
        const int index = (start + n) % kLines;
        ALint state = 0;
        alGetSourcei(lines_[index].source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) {
            chosen = index;
            break;
        }
    }
    cursor_ = (chosen + 1) % kLines;
    SoundLine* line = &lines_[chosen];
    line->sound = sound;
    alSourceStop(line->source);
    if (position != nullptr)
        alSource3f(line->source, AL_POSITION, position[0], position[1], position[2]);
    else
        alSource3f(line->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcei(line->source, AL_BUFFER, ALint(sound->Buffer()));
    alSourcei(line->source, AL_LOOPING, sound->Looping() ? AL_TRUE : AL_FALSE);
    line->gain = sound->Volume() < 0.0f ? 0.0f : sound->Volume();
    SetLineGain(*line);
    alSourcePlay(line->source);
    line->key = sound->Key();
}

void SoundManager::SetVolume(float volume) {
    volume_ = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    ApplyVolume();
}

// The effects' volume is carried by each source rather than by the listener: the songs play on
// sources of the same context (StreamPlayer shares it to spare a second mixer), and the listener
// would scale them too.
float SoundManager::EffectsVolume() const {
    const float v = Settings::Instance().SoundVolume() * volume_;
    return v < 0.0f ? 0.0f : v;
}

// OpenAL cuts a source's attenuated gain to its maximum before the listener's gain scales it; a
// maximum scaled by the same volume keeps that order: the level heard is volume * min(gain, 1).
void SoundManager::SetLineGain(const SoundLine& line) const {
    const float volume = EffectsVolume();
    alSourcef(line.source, AL_MAX_GAIN, volume);
    alSourcef(line.source, AL_GAIN, line.gain * volume);
}

void SoundManager::ApplyVolume() {
    if (context_ == nullptr || lines_ == nullptr) return;
    for (int i = 0; i < kLines; ++i) SetLineGain(lines_[i]);
}
