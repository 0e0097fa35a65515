/*
 * Supplies the process's monotonic clock and its sleeps as a TimeSource, and the FrameClock that
 * turns successive time readings into a last interval and a frames-per-second estimate. Readings
 * come from the caller on each Tick, so any TimeSource can drive a FrameClock.
 */
#include "engine/manager/FrameClock.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace {
class SystemTime : public TimeSource {
public:
    double Seconds() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // The nanoseconds are scaled to a fraction: 3 s and 500000000 ns give 3.5.
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }

    void Sleep(int milliseconds) override {
        if (milliseconds <= 0) {
            sched_yield();
            return;
        }
        timespec ts;
        ts.tv_sec = milliseconds / 1000;
        // 1500 ms splits into tv_sec 1 and tv_nsec 500000000.
        ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
        // Resume after a signal for the rest of the pause.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
    }

    void SleepSeconds(double seconds) override {
        if (seconds < 1e-6) {
            sched_yield();
            return;
        }
        timespec ts;
        ts.tv_sec = static_cast<time_t>(seconds);
        // Only the fraction goes to nanoseconds, truncated: 0.0125 s gives 0 s and 12500000 ns.
        ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
    }
};
}  // namespace

TimeSource& SystemTimeSource() {
    // A function-local static, made on the first call and shared by every caller.
    static SystemTime source;
    return source;
}

FrameClock::FrameClock()
    : m_reading(0.0),
      m_lastSeconds(1.0 / 60.0),
      m_lastMilliseconds(1000.0 / 60.0),
      m_sum(0.0),
      m_count(0),
      m_fps(60.0) {}

void FrameClock::Reset(double now) {
    m_reading = now;
    m_lastSeconds = 1.0 / 60.0;
    m_lastMilliseconds = 1000.0 / 60.0;
    m_sum = 0.0;
    m_count = 0;
}

void FrameClock::Tick(double now) {
    double interval = now - m_reading;
    // A reading earlier than the last counts as a zero interval, never a negative one.
    if (interval < 0.0) interval = 0.0;
    m_reading = now;
    m_lastSeconds = interval;
    m_lastMilliseconds = interval * 1000.0;
    m_sum += interval;
    m_count++;
    if (m_count >= FramesPerEstimate) {
        // After 61 ticks summing to 1.0167 s, the average is 1/60 s and the estimate becomes
        // 60.05. A zero sum keeps the old estimate, but the sum still restarts.
        if (m_sum > 0.0) m_fps = 1.0 / (m_sum / m_count) + 0.05;
        m_sum = 0.0;
        m_count = 0;
    }
}
