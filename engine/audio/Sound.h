#pragma once
// One sound effect: a PCM WAV file decoded whole into one OpenAL buffer. Made by the resource
// registry (group "sounds") with the parameters volume, loop and no_overlap.
#include "engine/core/RefCounting.h"
#include "engine/resources/ResourceParameter.h"

#include <cstddef>
#include <cstdint>

class FileData;

class Sound : public RefCounting {
public:
    explicit Sound(int key);
    ~Sound() override;

    // Reads volume ("volume", a float), looping ("loop" = "true") and no-overlap ("no_overlap").
    void SetParameters(const ResourceParameter* params, int count);
    // Fills the OpenAL buffer from a WAV file's bytes; false (and no buffer) when the bytes are not
    // a PCM WAV of the accepted shape or OpenAL refuses them. Needs a current OpenAL context.
    bool LoadFromData(const FileData& data);
    bool LoadFromBytes(const unsigned char* bytes, size_t size);
    void DeleteBuffer();
    bool IsValid() const { return buffer_ != 0; }

    int Key() const { return key_; }
    float Volume() const { return volume_; }
    bool Looping() const { return looping_; }
    bool NoOverlap() const { return noOverlap_; }
    unsigned Buffer() const { return buffer_; }
    // The OpenAL format chosen at load (AL_FORMAT_MONO8 … AL_FORMAT_STEREO16), 0 when not loaded.
    int Format() const { return format_; }

private:
    int key_;
    float volume_ = 1.0f;
    bool looping_ = false;
    bool noOverlap_ = false;
    unsigned buffer_ = 0;
    int format_ = 0;
};
