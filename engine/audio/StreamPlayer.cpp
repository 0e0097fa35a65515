#include "engine/audio/StreamPlayer.h"

#include "engine/audio/AlContext.h"
#include "engine/audio/StreamDecoder.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Frames per queued buffer and buffers per source: 6 × 4096 frames hold about half a second at
// 44.1 kHz, far more than the decoding thread's 5 ms wake-up interval needs.
const int kBufferFrames = 4096;
const int kBufferCount = 6;
const int kServiceMs = 5;

typedef ALCboolean(ALC_APIENTRY* SetThreadContextFn)(ALCcontext*);
typedef ALCcontext*(ALC_APIENTRY* GetThreadContextFn)(void);

// The songs' context, shared by every open player: the context that is current when the first
// song opens (the effects'), or, when there is none, one of their own on the default device
// opened for the music alone, which goes away with the last player.
struct MusicOutput {
    std::mutex lock;
    int users = 0;
    ALCdevice* ownDevice = nullptr;
    ALCcontext* context = nullptr;
    bool borrowed = false;  // the effects' context, which they destroy
    SetThreadContextFn setThreadContext = nullptr;
    GetThreadContextFn getThreadContext = nullptr;

    ALCcontext* Acquire() {
        std::lock_guard<std::mutex> guard(lock);
        if (context == nullptr) {
            if (!alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) return nullptr;
            setThreadContext = reinterpret_cast<SetThreadContextFn>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
            getThreadContext = reinterpret_cast<GetThreadContextFn>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
            if (setThreadContext == nullptr || getThreadContext == nullptr) return nullptr;
            // Every OpenAL Soft context carries its own voices and mixing buffers (some 8 MB),
            // so the songs borrow the effects' context when there is one: their sources are
            // relative to the listener, and the effects' volume is carried by the effects'
            // own sources, never by the listener.
            ALCcontext* current = alcGetCurrentContext();
            if (current != nullptr) {
                context = current;
                borrowed = true;
                ++users;
                return context;
            }
            ALCdevice* device = ownDevice = alcOpenDevice(nullptr);
            if (device == nullptr) return nullptr;
            context = alcCreateContext(device, kContextAttributes);
            if (context == nullptr) {
                if (ownDevice != nullptr) alcCloseDevice(ownDevice);
                ownDevice = nullptr;
                return nullptr;
            }
        }
        ++users;
        return context;
    }

    void ReleaseOne() {
        std::lock_guard<std::mutex> guard(lock);
        if (--users > 0) return;
        if (getThreadContext != nullptr && getThreadContext() == context) setThreadContext(nullptr);
        if (!borrowed) alcDestroyContext(context);
        context = nullptr;
        borrowed = false;
        if (ownDevice != nullptr) alcCloseDevice(ownDevice);
        ownDevice = nullptr;
    }
};

MusicOutput& Output() {
    static MusicOutput output;
    return output;
}

// Makes the songs' context current for this thread for the lifetime of the scope.
class ContextScope {
public:
    explicit ContextScope(ALCcontext* context) {
        previous_ = Output().getThreadContext();
        Output().setThreadContext(context);
    }
    ~ContextScope() { Output().setThreadContext(previous_); }

private:
    ALCcontext* previous_;
};

}  // namespace

struct StreamPlayerState {
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool quit = false;

    ALCcontext* context = nullptr;
    StreamDecoder* decoder = nullptr;
    ALuint source = 0;
    ALuint buffers[kBufferCount] = {};
    ALenum format = 0;
    short scratch[kBufferFrames * 2];

    ALuint free[kBufferCount] = {};  // buffers not in the source's queue
    int freeCount = 0;

    // Read by the frame thread without the lock, so a poll never waits for a decode.
    std::atomic<bool> running{false};
    std::atomic<bool> completed{false};  // the end was heard; waiting for TakeCompletion
    bool looping = false;
    bool endOfData = false;  // the decoder has nothing more to give (until a rewind)
    bool damaged = false;    // the decoder failed; nothing more will come from this file
    uint64_t played = 0;     // frames of the buffers already unqueued
    float gain = 0.0f;
    // A fade-out under way: from its start over its length, then a pause (and a rewind).
    std::atomic<bool> fading{false};
    std::chrono::steady_clock::time_point fadeStart;
    double fadeSeconds = 0.0;
    bool fadeRewinds = false;

    // Decodes one buffer's worth; false when nothing was decoded (end or damage).
    bool Fill(ALuint buffer) {
        int frames = 0;
        bool rewound = false;
        while (frames < kBufferFrames && !endOfData) {
            const int n = decoder->Read(scratch + frames * decoder->Channels(), kBufferFrames - frames);
            if (n > 0) {
                frames += n;
                rewound = false;
                continue;
            }
            if (n < 0) damaged = true;
            // At its end a looping song starts over within the same buffer; a stream that gives
            // nothing even right after a rewind is over for good.
            if (n == 0 && looping && !rewound && decoder->Rewind()) {
                rewound = true;
                continue;
            }
            endOfData = true;
        }
        if (frames == 0) return false;
        alBufferData(buffer, format, scratch, frames * decoder->Channels() * 2, decoder->SampleRate());
        return alGetError() == AL_NO_ERROR;
    }

    // Queues decoded audio into every free buffer while the decoder has some.
    void Refill() {
        while (freeCount > 0 && !endOfData) {
            ALuint buffer = free[freeCount - 1];
            if (!Fill(buffer)) break;
            --freeCount;
            alSourceQueueBuffers(source, 1, &buffer);
        }
    }

    void Unqueue(bool count) {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            if (count) {
                ALint bytes = 0;
                alGetBufferi(buffer, AL_SIZE, &bytes);
                played += uint64_t(bytes) / uint64_t(decoder->Channels() * 2);
            }
            free[freeCount++] = buffer;
        }
    }

    // A looping song that had already decoded its end (before looping was asked for) goes on.
    void ResumeDecoding() {
        if (endOfData && looping && !damaged && decoder->Rewind()) endOfData = false;
    }

    // Back to the first frame (lock held, context current).
    void RewindNow() {
        alSourceStop(source);  // every queued buffer becomes processed
        Unqueue(false);
        // Back to the initial state: a stopped source would count new buffers as processed at once.
        alSourceRewind(source);
        endOfData = damaged || !decoder->Rewind();
        completed = false;
        played = 0;
        Refill();
    }

    // Steps a fade-out; at its end the player pauses, rewinds if asked, and gets its level back
    // for the next run. Lock held, context current.
    void StepFade() {
        if (!fading) return;
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - fadeStart).count() / fadeSeconds;
        if (t < 1.0) {
            // Falling along a quarter cosine: gentle at first, as a hand on a fader moves.
            alSourcef(source, AL_GAIN, gain * float(std::cos(t * 1.5707963267948966)));
            return;
        }
        fading = false;
        running = false;
        alSourcePause(source);
        if (fadeRewinds) RewindNow();
        alSourcef(source, AL_GAIN, gain);
    }

    // Calls off a fade-out: the level comes back, and a rewind it was to end with is done.
    void CancelFade() {
        if (!fading) return;
        fading = false;
        if (fadeRewinds) RewindNow();
        alSourcef(source, AL_GAIN, gain);
    }

    // Called with the lock held and the context current.
    void Service() {
        if (!running) return;
        StepFade();
        if (!running) return;
        Unqueue(true);
        Refill();
        ALint state = 0, queued = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        if (state == AL_PLAYING) return;
        if (queued > 0) {
            alSourcePlay(source);  // the queue ran dry for a moment, or was just refilled
        } else if (endOfData) {
            running = false;
            completed = true;
        }
    }

    void Loop() {
        std::unique_lock<std::mutex> guard(lock);
        while (!quit) {
            wake.wait_for(guard, std::chrono::milliseconds(kServiceMs));
            if (quit) break;
            if (!running) continue;
            ContextScope scope(context);
            Service();
        }
    }
};

StreamPlayer::StreamPlayer() : state_(nullptr) {}

StreamPlayer::~StreamPlayer() {
    Close();
}

float StreamPlayer::GainOf(long millibels) {
    if (millibels <= -10000) return 0.0f;
    if (millibels >= 0) return 1.0f;
    return float(std::pow(10.0, double(millibels) / 2000.0));
}

bool StreamPlayer::Open(const char* path) {
    Close();
    StreamDecoder* decoder = StreamDecoder::Open(path);
    if (decoder == nullptr) return false;
    ALCcontext* context = Output().Acquire();
    if (context == nullptr) {
        delete decoder;
        return false;
    }
    StreamPlayerState* s = new StreamPlayerState;
    s->context = context;
    s->decoder = decoder;
    s->format = decoder->Channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    {
        ContextScope scope(context);
        alGetError();
        alGenSources(1, &s->source);
        alGenBuffers(kBufferCount, s->buffers);
        if (alGetError() != AL_NO_ERROR) {
            if (s->source != 0) alDeleteSources(1, &s->source);
            delete decoder;
            delete s;
            Output().ReleaseOne();
            return false;
        }
        // Music is heard from the listener's position, whatever the listener does.
        alSourcei(s->source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(s->source, AL_ROLLOFF_FACTOR, 0.0f);
        alSourcef(s->source, AL_GAIN, 0.0f);
        for (ALuint buffer : s->buffers) s->free[s->freeCount++] = buffer;
        s->Refill();
    }
    state_ = s;
    s->thread = std::thread([s] { s->Loop(); });
    return true;
}

void StreamPlayer::Close() {
    StreamPlayerState* s = state_;
    if (s == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        s->quit = true;
    }
    s->wake.notify_all();
    s->thread.join();
    {
        ContextScope scope(s->context);
        alSourceStop(s->source);
        alSourcei(s->source, AL_BUFFER, 0);
        alDeleteSources(1, &s->source);
        alDeleteBuffers(kBufferCount, s->buffers);
    }
    delete s->decoder;
    delete s;
    state_ = nullptr;
    Output().ReleaseOne();
}

void StreamPlayer::Run() {
    if (state_ == nullptr) return;
    std::lock_guard<std::mutex> guard(state_->lock);
    ContextScope scope(state_->context);
    state_->CancelFade();
    state_->running = true;
    state_->Service();
}

void StreamPlayer::Pause() {
    if (state_ == nullptr) return;
    std::lock_guard<std::mutex> guard(state_->lock);
    ContextScope scope(state_->context);
    state_->fading = false;
    state_->running = false;
    alSourcePause(state_->source);
    alSourcef(state_->source, AL_GAIN, state_->gain);
}

void StreamPlayer::FadeOut(int ms, bool rewind) {
    if (state_ == nullptr) return;
    StreamPlayerState* s = state_;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->running && ms > 0) {
            if (!s->fading) s->fadeStart = std::chrono::steady_clock::now();
            s->fadeSeconds = ms / 1000.0;
            s->fadeRewinds = s->fadeRewinds && s->fading ? true : rewind;
            s->fading = true;
            return;
        }
    }
    Pause();
    if (rewind) Rewind();
}

bool StreamPlayer::IsFading() const {
    return state_ != nullptr && state_->fading.load();
}

void StreamPlayer::Rewind() {
    if (state_ == nullptr) return;
    std::lock_guard<std::mutex> guard(state_->lock);
    StreamPlayerState* s = state_;
    ContextScope scope(s->context);
    s->fading = false;
    alSourcef(s->source, AL_GAIN, s->gain);
    s->RewindNow();
    if (s->running) s->Service();
}

void StreamPlayer::SetLooping(bool looping) {
    if (state_ == nullptr) return;
    std::lock_guard<std::mutex> guard(state_->lock);
    ContextScope scope(state_->context);
    state_->looping = looping;
    state_->ResumeDecoding();
    state_->Refill();
}

void StreamPlayer::SetVolume(long millibels) {
    if (state_ == nullptr) return;
    std::lock_guard<std::mutex> guard(state_->lock);
    ContextScope scope(state_->context);
    state_->gain = GainOf(millibels);
    if (state_->fading)
        state_->StepFade();  // the fade goes on from the new level
    else
        alSourcef(state_->source, AL_GAIN, state_->gain);
}

bool StreamPlayer::TakeCompletion() {
    if (state_ == nullptr) return false;
    return state_->completed.exchange(false);
}

bool StreamPlayer::IsRunning() const {
    return state_ != nullptr && state_->running.load() && !state_->fading.load();
}

uint64_t StreamPlayer::PlayedFrames() const {
    if (state_ == nullptr) return 0;
    std::lock_guard<std::mutex> guard(state_->lock);
    ContextScope scope(state_->context);
    ALint offset = 0;
    alGetSourcei(state_->source, AL_SAMPLE_OFFSET, &offset);
    return state_->played + uint64_t(offset < 0 ? 0 : offset);
}

int StreamPlayer::SampleRate() const {
    return state_ != nullptr ? state_->decoder->SampleRate() : 0;
}

void StreamPlayer::Service() {
    if (state_ == nullptr) return;
    std::lock_guard<std::mutex> guard(state_->lock);
    ContextScope scope(state_->context);
    state_->Service();
}
