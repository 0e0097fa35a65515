#pragma once
// Checking the games sent with scores. Each game's replay is played on the shooter core, which
// keeps its state process-wide and trusts its input: so every worker of the pool is a child
// process (korvane-scores --verify-worker) fed over a pipe, one game at a time. A thread per
// worker hands it the game and watches it: a game that takes more CPU time than allowed, or a
// child that stops answering, is killed and the next game gets a fresh child. Nothing here
// touches the store: a finished game goes to the owner's callback, from a worker thread.

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct VerifierOptions {
    // The worker program and its arguments (korvane-scores --verify-worker --data-dir DIR).
    std::vector<std::string> command;
    int workers = 1;
    size_t maxQueue = 256;         // games waiting (not yet on a worker)
    size_t maxBytes = 256 * 1024;  // a replay's encoded size
    uint32_t maxSteps = 1000000;   // steps a replay may claim
    double cpuSeconds = 20.0;      // CPU time one game may take on its worker
};

// What became of one game.
struct VerifierOutcome {
    enum Kind {
        matches,  // played to its end as claimed
        differs,  // played, with another outcome than the file claims
        damaged,  // not a readable replay
        tooLong,  // over the limits, or cut by the watchdog
        failed,   // the server could not judge it (no data files, the worker died)
    };
    Kind kind = failed;
    char score1[9] = {0};
    char score2[9] = {0};
    uint32_t steps = 0;
    std::string reason;
};

struct VerifierJob {
    uint64_t ticket = 0;
    std::string replay;  // encoded bytes
    // The claim, handed back unchanged.
    std::string table, mail;
    uint32_t score = 0;
    uint32_t date = 0;
};

class VerifierPool {
public:
    using Done = std::function<void(const VerifierJob&, const VerifierOutcome&)>;
    VerifierPool(const VerifierOptions& options, Done done);
    ~VerifierPool();
    VerifierPool(const VerifierPool&) = delete;
    VerifierPool& operator=(const VerifierPool&) = delete;

    // Starts the worker threads (children start with their first game).
    void Start();
    // Drops the games still waiting, kills the children and joins the threads.
    void Stop();
    // Queues a game; false when the queue is full.
    bool Submit(VerifierJob job);
    size_t Waiting() const;
    size_t Running() const;
    // Children killed for taking too long.
    uint64_t Killed() const;
    const VerifierOptions& Options() const { return m_options; }

    // Workers by default: one core is left to the server itself, at least one.
    static int DefaultWorkers();

private:
    struct Child {
        int pid = -1;
        int in = -1;   // the child's standard input
        int out = -1;  // its standard output
    };
    void Run();
    bool Spawn(Child& child);
    void Kill(Child& child);
    VerifierOutcome Play(Child& child, const VerifierJob& job);

    VerifierOptions m_options;
    Done m_done;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<VerifierJob> m_queue;
    std::vector<std::thread> m_threads;
    size_t m_running = 0;
    uint64_t m_killed = 0;
    bool m_stopping = false;
};

// Whether a claim (a score in a table) may be played from `replay`, judged from its header
// alone: Code_Table (0) when it may, else the refusal's code (ScoreCatalog::Code) and the
// message for the player.
int JudgeClaim(const std::string& replay, const std::string& table, uint32_t score, const VerifierOptions& limits,
               std::string& message);

// The worker's side: reads games from `in` and answers on `out` until `in` ends. Returns the
// program's exit status.
int RunVerifyWorker(int in, int out, const std::string& dataFolder);
