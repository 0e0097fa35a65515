#pragma once
// Decoders that turn a song file into interleaved signed 16-bit PCM, a block at a time.
// Ogg Vorbis goes through libvorbisfile, MPEG audio through libmpg123, RIFF WAVE through libsndfile.
// The format is recognised from the file's first bytes, not from its name.
// A decoder is used by one thread at a time (the stream player serialises its calls).

class StreamDecoder {
public:
    virtual ~StreamDecoder() {}
    // Opens `path` with the decoder its content calls for; null when the file cannot be read or
    // is not a supported mono or stereo stream.
    static StreamDecoder* Open(const char* path);

    // Decodes up to `frames` frames into `out` (frames × Channels() samples). Returns the frames
    // written; 0 at the end of the stream; −1 when the stream is damaged beyond recovery.
    virtual int Read(short* out, int frames) = 0;
    // Moves back to the first frame; false when the file cannot be rewound.
    virtual bool Rewind() = 0;

    int Channels() const { return channels_; }
    int SampleRate() const { return rate_; }

protected:
    int channels_ = 0;
    int rate_ = 0;
};
