#include "engine/audio/Song.h"

#include "engine/core/NameHash.h"
#include "engine/core/Settings.h"
#include "engine/resources/Resources.h"

#include <cmath>

Song::Song(int key) : key_(key) {}

Song::~Song() {
    Close();
}

void Song::SetParameters(const ResourceParameter* params, int count) {
    static const uint32_t kLoop = NameHash("loop");
    static const uint32_t kTrue = NameHash("true");
    for (int i = 0; i < count && params != nullptr; ++i) {
        if (params[i].key == 0) break;
        if (params[i].key == kLoop) looping_ = params[i].valueHash == kTrue;
    }
}

long Song::LevelToMillibels(float v) {
    if (v <= 0.0f) return -10000;
    if (v >= 1.0f) return 0;
    // The small allowance keeps a level that is exact in decimal (0.1 → −5000) from rounding up
    // because its binary float is a hair above it.
    return long(std::ceil(5000.0 * std::log10(100.0 * double(v)) - 1e-3)) - 10000;
}

bool Song::Open() {
    const StringDyn& path = Resources::Get().GetPathOf(uint32_t(key_));
    if (path.Length() == 0) return false;
    return OpenPath(path.CStr());
}

bool Song::OpenPath(const char* path) {
    Close();
    if (!player_.Open(path)) return false;
    // Prepared at its first frame, silent until a level is set.
    player_.SetLooping(looping_);
    millibels_ = -10000;
    player_.SetVolume(millibels_);
    return true;
}

void Song::Close() {
    player_.Close();
}

void Song::Run() {
    player_.SetLooping(looping_);
    player_.Run();
}

void Song::Stop(bool rewind) {
    player_.FadeOut(kStopFadeMs, rewind);
}

void Song::SetLevel(float level) {
    millibels_ = LevelToMillibels(Settings::Instance().MusicVolume() * level);
    player_.SetVolume(millibels_);
}

void Song::PollEvents() {
    while (player_.TakeCompletion()) {
        if (looping_) {
            player_.Rewind();
            player_.Run();
        } else {
            player_.Pause();
        }
    }
}
