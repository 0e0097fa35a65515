#pragma once
// The score service's worker: one thread that sends queued requests (WebAccess) one
// after the other and keeps their answers until the user-interface thread collects
// them. Nothing here touches the leaderboards: answers are applied by the owner, on
// its own thread, when it calls Collect.

#include <cstdint>
#include <string>

class ScoreRequests {
public:
    struct Job {
        std::string url;
        std::string post;  // a POST's body (a replay); empty: a GET
        bool answerWanted = false;
        int kind = 0;
        int table = -1;
        uint32_t outboxId = 0;  // the owner's mark, handed back unchanged
        // Filled by the worker.
        bool ok = false;  // opened, and (with an answer wanted) read completely
        std::string body;
    };

    static constexpr uint32_t kMaxQueued = 64;

    ScoreRequests();
    // Ends a running transfer at once and joins the thread.
    ~ScoreRequests();
    ScoreRequests(const ScoreRequests&) = delete;
    ScoreRequests& operator=(const ScoreRequests&) = delete;

    // Queues a request; false when the queue is full. The thread starts on first use.
    bool Post(const Job& job);
    // Takes the next finished request; false when none is finished.
    bool Collect(Job& job);
    // Requests queued or running (not yet collectable).
    uint32_t Busy() const;
    // Waits until nothing is queued or running, at most `timeoutMs`; true when idle.
    bool WaitIdle(int timeoutMs) const;

private:
    struct Shared;
    void Run();
    Shared* m_shared;
};
