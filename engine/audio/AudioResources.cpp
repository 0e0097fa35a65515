#include "engine/audio/AudioResources.h"

#include "engine/core/FileData.h"

bool ResourceTraits<Sound>::Load(Sound& sound, const StringDyn& path) {
    FileData file(path.CStr(), 8);  // root 8: the registry's path is complete already
    return sound.LoadFromData(file);
}

void RegisterAudioResources() {
    Resources::RegisterType<Sound>();
    Resources::RegisterType<Song>();
    Resources::RegisterType<Movie>();
}
