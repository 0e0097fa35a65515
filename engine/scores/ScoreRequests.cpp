/*
 * Runs queued web requests on one worker thread that starts on the first Post. Each job moves from
 * the queued list to running and then to the finished list, where Collect takes it. All of this is
 * guarded by one mutex. The destructor sets stop, which also cuts short a transfer in progress and
 * leaves queued jobs unsent.
 */
#include "engine/scores/ScoreRequests.h"

#include "engine/scores/WebAccess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct ScoreRequests::Shared {
    mutable std::mutex lock;
    mutable std::condition_variable wake;  // new work, or stop
    mutable std::condition_variable done;  // a request finished
    std::deque<Job> queued;
    std::deque<Job> finished;
    uint32_t running = 0;
    // Atomic because WebAccess polls it during a transfer without holding the lock.
    std::atomic<bool> stop{false};
    std::thread thread;
};

ScoreRequests::ScoreRequests() : m_shared(new Shared) {}

ScoreRequests::~ScoreRequests() {
    {
        std::lock_guard<std::mutex> g(m_shared->lock);
        // Set under the lock so Run's wait predicate cannot miss it between check and sleep.
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
    if (m_shared->thread.joinable()) m_shared->thread.join();
    delete m_shared;
}

bool ScoreRequests::Post(const Job& job) {
    std::lock_guard<std::mutex> g(m_shared->lock);
    // Only waiting jobs count toward the limit, not the running or finished ones.
    if (m_shared->queued.size() >= kMaxQueued) return false;
    m_shared->queued.push_back(job);
    if (!m_shared->thread.joinable()) m_shared->thread = std::thread(&ScoreRequests::Run, this);
    m_shared->wake.notify_one();
    return true;
}

bool ScoreRequests::Collect(Job& job) {
    std::lock_guard<std::mutex> g(m_shared->lock);
    if (m_shared->finished.empty()) return false;
    job = std::move(m_shared->finished.front());
    m_shared->finished.pop_front();
    return true;
}

uint32_t ScoreRequests::Busy() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return uint32_t(m_shared->queued.size()) + m_shared->running;
}

bool ScoreRequests::WaitIdle(int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_shared->lock);
    return m_shared->done.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                   [this] { return m_shared->queued.empty() && m_shared->running == 0; });
}

void ScoreRequests::Run() {
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> g(s.lock);
    for (;;) {
        s.wake.wait(g, [&s] { return s.stop || !s.queued.empty(); });
        if (s.stop) break;
        Job job = std::move(s.queued.front());
        s.queued.pop_front();
        // Counted before unlocking, so Busy and WaitIdle never see the job as neither queued nor
        // running.
        s.running++;
        g.unlock();
        {
            // Scoped so the curl session is freed before relocking.
            WebAccess web(&s.stop);
            job.ok = web.Open(job.url.c_str(), job.post);
            if (job.ok && job.answerWanted) {
                job.ok = web.ReadAll();
                if (job.ok) job.body.assign(web.Body().CStr(), web.Body().Length());
            }
        }
        g.lock();
        s.running--;
        s.finished.push_back(std::move(job));
        s.done.notify_all();
    }
    // Wakes any WaitIdle caller when the thread ends on stop.
    s.done.notify_all();
}
