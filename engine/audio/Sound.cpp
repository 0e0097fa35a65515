/*
 * A Sound's volume, looping and no-overlap come from the registry's parameters. LoadFromBytes
 * decodes the WAV into 16-bit samples and copies them into a new OpenAL buffer. Any earlier buffer
 * is deleted first, so a failed load leaves the sound invalid.
 */
#include "engine/audio/Sound.h"

#include "engine/audio/WaveFile.h"
#include "engine/core/FileData.h"
#include "engine/core/NameHash.h"

#include <AL/al.h>
#include <cstdlib>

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
        // A zero key ends the list even before count is reached.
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
    int16_t* samples = nullptr;
    if (!DecodeEffectWave(bytes, size, info, samples)) return false;
    // Every layout arrives as 16-bit samples, OpenAL's widest base format.
    const ALenum format = info.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    // Clears any pending error, so the checks below see only errors from these calls.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR || buffer == 0) {
        std::free(samples);
        return false;
    }
    // The byte size is frames × channels × 2, so 1000 stereo frames give 4000 bytes.
    alBufferData(buffer, format, samples, ALsizei(size_t(info.frames) * info.channels * sizeof(int16_t)),
                 ALsizei(info.sampleRate));
    // The samples can be freed straight away, because alBufferData has copied them into the
    // buffer.
    std::free(samples);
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
