#pragma once
// Plays the songs: each is opened once, streamed, looped or stopped at its end, and faded by
// the song's volume × the manager's volume × the "music" setting.
#include "engine/core/Array.h"

class Song;

class MusicManager {
public:
    MusicManager();
    ~MusicManager();

    // Makes and opens the song if it is not loaded yet (a song that cannot be opened is kept,
    // silent); returns the key.
    int LoadSong(const char* name);
    int LoadSong(int key);
    // Lists a song made elsewhere (tests, tools); takes one reference.
    int AddSong(Song* song);
    void PlaySong(int key);
    // key 0 stops every song; with rewind, also back to the start.
    void StopSong(int key, bool rewind);
    void SetVolume(float volume);
    float Volume() const { return volume_; }
    void ApplyVolume();
    void Update();
    void ResumeAll();
    // Empties the list at once; a song that is playing fades out first (Song::Stop) and is closed
    // by a later Update when its fade is over, so leaving a screen never cuts the music. Loading
    // such a song again before then takes it back where it is, and playing it calls the fade off:
    // a song that two screens both play goes on across the switch.
    void UnloadAll();

    Song* Find(int key) const;
    uint32_t LoadedCount() const { return songs_.Count(); }

private:
    void CloseLeaving(bool all);

    Array<Song*, DeletePolicy_Release> songs_;
    Array<Song*, DeletePolicy_Release> leaving_;  // unloaded, still fading out
    float volume_ = 1.0f;
};
