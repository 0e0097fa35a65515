// Frame timing: where the time comes from, and the clocks that measure frames.
//
// The game manager reads time only through a TimeSource, so tests (and a recorded session) can
// drive it; the system source reads the monotonic clock and really sleeps.
#pragma once

class TimeSource {
public:
    virtual ~TimeSource() {}
    // Seconds on a monotonic clock with a high resolution; only differences matter.
    virtual double Seconds() = 0;
    // Pauses for the given number of milliseconds; 0 gives up the rest of the time slice.
    virtual void Sleep(int milliseconds) = 0;
    // Pauses for a time given in seconds, to the clock's resolution. By default in whole
    // milliseconds (the rest is dropped); the system source sleeps to the microsecond.
    virtual void SleepSeconds(double seconds) { Sleep(static_cast<int>(seconds * 1000.0)); }
};

// The process's real clock.
TimeSource& SystemTimeSource();

// Measures the interval between successive ticks and keeps a frames-per-second estimate.
class FrameClock {
public:
    enum { FramesPerEstimate = 61 };

    FrameClock();

    // The interval becomes 1/60 s and the estimate's running sum restarts; the next interval is
    // measured from `now`.
    void Reset(double now);
    // One frame: the interval since the last reading becomes the last interval.
    void Tick(double now);

    double LastSeconds() const { return m_lastSeconds; }
    double LastMilliseconds() const { return m_lastMilliseconds; }
    // 1 / (average interval) + 0.05, recomputed every 61 ticks.
    double FramesPerSecond() const { return m_fps; }

private:
    double m_reading;
    double m_lastSeconds;
    double m_lastMilliseconds;
    double m_sum;
    int m_count;
    double m_fps;
};
