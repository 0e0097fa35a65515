/*
 * MusicManager keeps loaded songs in songs_ and unloaded songs that are still fading in leaving_,
 * each list holding one reference per song. LoadSong tries, in order, a listed song, a song taken
 * back from leaving_, and then a new song built from the registry's parameters and path. UnloadAll
 * moves fading songs into leaving_, Update closes each one once its fade is over, and the
 * destructor closes them all at once.
 */
#include "engine/audio/MusicManager.h"

#include "engine/audio/Song.h"
#include "engine/core/NameHash.h"
#include "engine/audio/AudioResources.h"

MusicManager::MusicManager() {
    RegisterAudioResources();
}

MusicManager::~MusicManager() {
    UnloadAll();
    CloseLeaving(true);
}

Song* MusicManager::Find(int key) const {
    for (uint32_t i = 0; i < songs_.Count(); ++i)
        if (songs_.Get(i)->Key() == key) return songs_.Get(i);
    return nullptr;
}

int MusicManager::LoadSong(const char* name) {
    return name != nullptr ? LoadSong(int(NameHash(name))) : 0;
}

int MusicManager::LoadSong(int key) {
    if (Find(key) != nullptr) return key;
    for (uint32_t i = 0; i < leaving_.Count(); ++i) {
        Song* song = leaving_.Get(i);
        if (song->Key() != key) continue;
        // If songs_ cannot take it, the song stays in leaving_, still fading, and 0 is returned.
        if (songs_.Add(song) == 0) return 0;
        leaving_.DetachAt(i);  // its reference moves along
        return key;
    }
    Song* song = new Song(key);
    // Parameters such as loop must be applied before Open, because OpenPath passes looping_ to the
    // player.
    Resources::Get().ApplyParametersTo(song, uint32_t(key));
    song->Open();  // a song that cannot be opened stays listed, and silent
    if (songs_.Add(song) == 0) {
        song->Release();
        return 0;
    }
    return key;
}

int MusicManager::AddSong(Song* song) {
    if (song == nullptr) return 0;
    if (Find(song->Key()) != nullptr) return song->Key();
    song->AddRef();
    if (songs_.Add(song) == 0) {
        song->Release();
        return 0;
    }
    return song->Key();
}

void MusicManager::PlaySong(int key) {
    Song* song = Find(key);
    if (song == nullptr) return;
    // The song's own volume times the manager's, for example 0.5 × 0.8 = 0.4; SetLevel then
    // multiplies in the music setting.
    song->SetLevel(song->Volume() * volume_);
    song->Run();
}

void MusicManager::StopSong(int key, bool rewind) {
    for (uint32_t i = 0; i < songs_.Count(); ++i)
        if (key == 0 || songs_.Get(i)->Key() == key) songs_.Get(i)->Stop(rewind);
}

void MusicManager::SetVolume(float volume) {
    volume_ = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    ApplyVolume();
}

void MusicManager::ApplyVolume() {
    for (uint32_t i = 0; i < songs_.Count(); ++i) songs_.Get(i)->SetLevel(songs_.Get(i)->Volume() * volume_);
}

void MusicManager::Update() {
    for (uint32_t i = 0; i < songs_.Count(); ++i) songs_.Get(i)->PollEvents();
    CloseLeaving(false);
}

void MusicManager::CloseLeaving(bool all) {
    // Counting down means RemoveAt never shifts a song that has not been visited yet.
    for (uint32_t i = leaving_.Count(); i-- > 0;) {
        Song* song = leaving_.Get(i);
        if (!all && song->IsFading()) continue;
        song->Close();
        leaving_.RemoveAt(i);
    }
}

void MusicManager::ResumeAll() {
    for (uint32_t i = 0; i < songs_.Count(); ++i) songs_.Get(i)->Run();
}

void MusicManager::UnloadAll() {
    for (uint32_t i = 0; i < songs_.Count(); ++i) {
        Song* song = songs_.Get(i);
        if (song->IsRunning()) song->Stop(false);
        if (!song->IsFading()) {
            song->Close();
            continue;
        }
        // leaving_ needs a reference of its own, because songs_.Clear below drops the list's
        // reference.
        song->AddRef();
        if (leaving_.Add(song) == 0) {
            song->Release();
            song->Close();
        }
    }
    songs_.Clear();
}
