#include "engine/audio/Sound.h"

#include "engine/audio/WaveFile.h"
#include "engine/core/FileData.h"
#include "engine/core/NameHash.h"

#include <AL/al.h>

Sound::Sound(int key) : key_(key) {}

Sound::~Sound() {
    DeleteBuffer();
}

void Sound::SetParameters(const ResourceParameter* params, int count) {
    static const uint32_t kVolume = NameHash("volume");
    static const uint32_t kLoop = NameHash("loop");
    static const uint32_t kNoOverlap = NameHash("no_overlap");
    static const uint32_t kTrue = NameHash("true");
    for (int i = 0; i < count && params != nullptr; ++i) {
        const ResourceParameter& p = params[i];
        if (p.key == 0) break;
        if (p.key == kVolume)
            volume_ = float(p.value.ToFloat());
        else if (p.key == kLoop)
            looping_ = p.valueHash == kTrue;
        else if (p.key == kNoOverlap)
            noOverlap_ = p.valueHash == kTrue;
    }
}

bool Sound::LoadFromData(const FileData& data) {
    return LoadFromBytes(data.Data(), data.Size());
}

bool Sound::LoadFromBytes(const unsigned char* bytes, size_t size) {
    DeleteBuffer();
    WaveInfo info;
    if (!ParseEffectWave(bytes, size, info)) return false;
    const bool stereo = info.channels == 2;
    const bool wide = info.bitsPerSample != 8;
    const ALenum format =
        stereo ? (wide ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8) : (wide ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8);
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR || buffer == 0) return false;
    alBufferData(buffer, format, bytes + info.dataOffset, ALsizei(info.dataLength), ALsizei(info.sampleRate));
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return false;
    }
    buffer_ = buffer;
    format_ = format;
    return true;
}

void Sound::DeleteBuffer() {
    if (buffer_ != 0) alDeleteBuffers(1, &buffer_);
    buffer_ = 0;
    format_ = 0;
}
