#pragma once
// One song (res.xml group "music"): a file streamed by the song player, looped or stopped at its
// end, its level given on the music scale. A song whose file cannot be opened stays silent and
// all its operations do nothing.
#include "engine/audio/StreamPlayer.h"
#include "engine/core/RefCounting.h"
#include "engine/resources/ResourceParameter.h"

class Song : public RefCounting {
public:
    explicit Song(int key);
    ~Song() override;

    // Reads "loop" (default true; any value other than "true" turns looping off).
    void SetParameters(const ResourceParameter* params, int count);
    // Opens the registered path of the song's key.
    bool Open();
    // Opens a file directly (the registry calls Open; tests and tools may use this).
    bool OpenPath(const char* path);
    void Close();
    void Run();
    // Fades the song out (kStopFadeMs) before it pauses, so a song never stops on a hard cut; it
    // counts as stopped at once. A later Run calls the fade off.
    void Stop(bool rewind);
    static const int kStopFadeMs = 400;
    void SetLevel(float level);
    // Handles the end of the stream: a looping song goes on from the start, another one stops
    // where it is (a later Run does not rewind it).
    void PollEvents();

    int Key() const { return key_; }
    bool IsOpen() const { return player_.IsOpen(); }
    bool IsLooping() const { return looping_; }
    float Volume() const { return volume_; }
    void SetVolume(float v) { volume_ = v; }
    bool IsRunning() const { return player_.IsRunning(); }
    bool IsFading() const { return player_.IsFading(); }
    // The level in hundredths of a decibel last handed to the player.
    long Millibels() const { return millibels_; }
    StreamPlayer& Player() { return player_; }

    // The music scale: v = the "music" setting × level; −10000 for v ≤ 0, 0 for v ≥ 1, otherwise
    // ⌈5000 × log10(100·v)⌉ − 10000.
    static long LevelToMillibels(float v);

private:
    int key_;
    float volume_ = 1.0f;
    bool looping_ = true;
    long millibels_ = -10000;
    StreamPlayer player_;
};
