#pragma once
// A song player on OpenAL: one source fed by a short queue of buffers that a small decoding
// thread keeps full, so the frame loop never waits on a decoder and a slow frame never starves
// the output. Songs play on their own OpenAL context on the effects' device, so the listener gain
// that scales the effects does not scale the music.
//
// The player offers what a media graph offers a game: open (prepared, paused at its first
// frame, silent), run, pause, rewind to the start, a volume in hundredths of a decibel and an
// end-of-stream event that the owner polls once per frame. Looping is sample-exact: the decoding
// thread rewinds the decoder as it reaches the end, so there is no gap at the loop point.
//
// All public operations may be called from the owner's thread while the decoding thread runs.
#include <cstdint>

class StreamDecoder;
struct StreamPlayerState;

class StreamPlayer {
public:
    StreamPlayer();
    ~StreamPlayer();
    StreamPlayer(const StreamPlayer&) = delete;
    StreamPlayer& operator=(const StreamPlayer&) = delete;

    // Opens the file and queues its first buffers. False (and the player stays closed) when the
    // file cannot be decoded or there is no audio output.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return state_ != nullptr; }

    // Runs; a fade-out under way is called off (and a rewind it was to end with is done now).
    void Run();
    void Pause();
    // Lowers the level to silence over `ms` milliseconds of real time, then pauses, rewinding
    // when asked. The player counts as stopped from the call on; a player that is not running
    // pauses (and rewinds) at once.
    void FadeOut(int ms, bool rewind);
    bool IsFading() const;
    // Back to the first frame; a running player goes on playing from there.
    void Rewind();
    void SetLooping(bool looping);
    // Hundredths of a decibel: 0 is full level, −10000 or below is silence.
    void SetVolume(long millibels);
    // True once for every time a non-looping stream played out to its end.
    bool TakeCompletion();
    // Running and not fading out.
    bool IsRunning() const;
    // Frames that have been heard since the last open or rewind.
    uint64_t PlayedFrames() const;
    int SampleRate() const;

    // Refills the queue now (the decoding thread calls this every few milliseconds).
    void Service();

    // Gain of a level in hundredths of a decibel: 10^(mB / 2000), 0 at −10000 and below.
    static float GainOf(long millibels);

private:
    StreamPlayerState* state_;
};
