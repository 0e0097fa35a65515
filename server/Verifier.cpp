#include "server/Verifier.h"

#include "engine/core/Files.h"
#include "engine/scores/ScoreCatalog.h"
#include "game/replay/Verify.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

// The pipe's messages. A game: "KVJB", steps allowed (u32), size (u32), the replay's bytes.
// An answer: "KVVD", verdict (u8), the two scores (8 bytes each), steps played (u32), the
// reason's length (u16) and its text. Numbers in the machine's order: both ends are one program.
constexpr char kJobMagic[4] = {'K', 'V', 'J', 'B'};
constexpr char kAnswerMagic[4] = {'K', 'V', 'V', 'D'};
constexpr size_t kAnswerHead = 4 + 1 + 16 + 4 + 2;
constexpr size_t kMaxReason = 240;

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time the process has used, in seconds; negative when it cannot be read.
double CpuSeconds(int pid) {
    clockid_t clock;
    timespec ts;
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

VerifierOutcome Outcome(VerifierOutcome::Kind kind, const std::string& reason) {
    VerifierOutcome o;
    o.kind = kind;
    o.reason = reason;
    return o;
}

}  // namespace

// ---- the claim ----

int JudgeClaim(const std::string& bytes, const std::string& tableId, uint32_t score, const VerifierOptions& limits,
               std::string& message) {
    auto refuse = [&](int code, const std::string& text) {
        message = text;
        return code;
    };
    if (bytes.size() > limits.maxBytes) return refuse(ScoreCatalog::Code_ReplayTooLong, "The replay is too large.");
    replay::Replay head;
    std::string why;
    if (!replay::DecodeHead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), head, &why))
        return refuse(ScoreCatalog::Code_ReplayDamaged, "The replay cannot be read: " + why + ".");
    const ScoreCatalog::Table* table = ScoreCatalog::TableByStoreId(tableId.c_str());
    if (!table || head.players != ScoreCatalog::TablePlayers(table->index) ||
        head.difficulty != ScoreCatalog::TableDifficulty(table->index))
        return refuse(ScoreCatalog::Code_ReplayMismatch, "The replay is a game of another table.");
    // One player's score, or both players' added, as the game enters a two-player game.
    uint32_t made = 0;
    for (const char* digits : {static_cast<const char*>(head.score1), head.players == 2 ? head.score2 : ""}) {
        uint32_t v = 0;
        for (int i = 0; i < 8 && digits[i]; i++) v = v * 10 + uint32_t(digits[i] - '0');
        made += v;
    }
    if (made != score) return refuse(ScoreCatalog::Code_ReplayMismatch, "The replay did not make this score.");
    if (head.steps > limits.maxSteps) return refuse(ScoreCatalog::Code_ReplayTooLong, "The replay is too long.");
    message.clear();
    return ScoreCatalog::Code_Table;
}

// ---- the worker ----

int RunVerifyWorker(int in, int out, const std::string& dataFolder) {
    // The server blocks its stop signals in every thread; its children take them again.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    std::vector<uint8_t> bytes;
    for (;;) {
        char head[12];
        if (!ReadAll(in, head, sizeof(head))) return 0;  // the server closed the pipe
        uint32_t maxSteps = 0, size = 0;
        std::memcpy(&maxSteps, head + 4, 4);
        std::memcpy(&size, head + 8, 4);
        // The server never sends more than its own limit; a larger claim is a broken pipe.
        if (std::memcmp(head, kJobMagic, 4) != 0 || size > (64u << 20)) return 1;
        bytes.resize(size);
        if (!ReadAll(in, bytes.data(), size)) return 1;
        replay::VerifyLimits limits;
        limits.maxBytes = size;
        limits.maxSteps = maxSteps;
        const replay::VerifyResult r = replay::VerifyBytes(bytes.data(), bytes.size(), dataFolder, limits);
        uint8_t verdict = VerifierOutcome::failed;
        switch (r.verdict) {
        case replay::Verdict::matches: verdict = VerifierOutcome::matches; break;
        case replay::Verdict::differs: verdict = VerifierOutcome::differs; break;
        case replay::Verdict::damaged: verdict = VerifierOutcome::damaged; break;
        case replay::Verdict::tooLong: verdict = VerifierOutcome::tooLong; break;
        case replay::Verdict::noData: verdict = VerifierOutcome::failed; break;
        }
        const uint16_t reasonSize = uint16_t(r.reason.size() < kMaxReason ? r.reason.size() : kMaxReason);
        std::vector<char> answer(kAnswerHead + reasonSize);
        std::memcpy(answer.data(), kAnswerMagic, 4);
        answer[4] = char(verdict);
        std::memcpy(answer.data() + 5, r.score1, 8);
        std::memcpy(answer.data() + 13, r.score2, 8);
        std::memcpy(answer.data() + 21, &r.steps, 4);
        std::memcpy(answer.data() + 25, &reasonSize, 2);
        std::memcpy(answer.data() + kAnswerHead, r.reason.data(), reasonSize);
        if (!WriteAll(out, answer.data(), answer.size())) return 1;
    }
}

// ---- the pool ----

VerifierPool::VerifierPool(const VerifierOptions& options, Done done) : m_options(options), m_done(std::move(done)) {
    if (m_options.workers < 1) m_options.workers = 1;
}

VerifierPool::~VerifierPool() {
    Stop();
}

int VerifierPool::DefaultWorkers() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 1 ? int(cores - 1) : 1;
}

void VerifierPool::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_threads.empty()) return;
    m_stopping = false;
    for (int i = 0; i < m_options.workers; i++) m_threads.emplace_back([this] { Run(); });
}

void VerifierPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
}

bool VerifierPool::Submit(VerifierJob job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_threads.empty() || m_queue.size() >= m_options.maxQueue) return false;
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

size_t VerifierPool::Waiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

size_t VerifierPool::Running() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

uint64_t VerifierPool::Killed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_killed;
}

bool VerifierPool::Spawn(Child& child) {
    if (m_options.command.empty()) return false;
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    // Everything the child needs is made before the fork: after it, only calls that are safe
    // in a copy of a threaded process.
    std::vector<char*> argv;
    for (const std::string& a : m_options.command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        // The child goes with the server, however the server ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }
    child.pid = pid;
    child.in = toChild[1];
    child.out = fromChild[0];
    return true;
}

void VerifierPool::Kill(Child& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
    if (child.in >= 0) close(child.in);
    if (child.out >= 0) close(child.out);
    child = Child();
}

VerifierOutcome VerifierPool::Play(Child& child, const VerifierJob& job) {
    if (job.replay.size() > m_options.maxBytes)
        return Outcome(VerifierOutcome::tooLong,
                       "the replay is larger than " + std::to_string(m_options.maxBytes) + " bytes");
    if (child.pid < 0 && !Spawn(child)) return Outcome(VerifierOutcome::failed, "cannot start a verifier");
    const double cpuAtStart = CpuSeconds(child.pid);
    const double started = Seconds();
    // A child that does not even take its input is as stuck as one that computes forever.
    const double wallLimit = m_options.cpuSeconds * 4 + 10;
    char head[12];
    const uint32_t size = uint32_t(job.replay.size());
    std::memcpy(head, kJobMagic, 4);
    std::memcpy(head + 4, &m_options.maxSteps, 4);
    std::memcpy(head + 8, &size, 4);
    // The pipe takes the whole game before the child starts to play, and the child reads it
    // at once: a write that fails means the child is gone.
    if (!WriteAll(child.in, head, sizeof(head)) || !WriteAll(child.in, job.replay.data(), job.replay.size())) {
        Kill(child);
        return Outcome(VerifierOutcome::failed, "the verifier stopped taking input");
    }
    std::string answer;
    for (;;) {
        pollfd p{child.out, POLLIN, 0};
        const int ready = poll(&p, 1, 50);
        if (ready > 0) {
            char buffer[512];
            const ssize_t n = read(child.out, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                Kill(child);
                return Outcome(VerifierOutcome::failed, "the verifier ended without an answer");
            }
            answer.append(buffer, size_t(n));
            uint16_t reasonSize = 0;
            if (answer.size() >= kAnswerHead) std::memcpy(&reasonSize, answer.data() + 25, 2);
            if (answer.size() >= kAnswerHead && (std::memcmp(answer.data(), kAnswerMagic, 4) != 0 ||
                                                 reasonSize > kMaxReason || answer.size() > kAnswerHead + reasonSize)) {
                Kill(child);
                return Outcome(VerifierOutcome::failed, "the verifier's answer is not readable");
            }
            if (answer.size() == kAnswerHead + reasonSize && answer.size() >= kAnswerHead) break;
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) {
                Kill(child);
                return Outcome(VerifierOutcome::failed, "the server is stopping");
            }
        }
        const double cpu = CpuSeconds(child.pid) - cpuAtStart;
        if (cpu > m_options.cpuSeconds) {
            Kill(child);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_killed++;
            char text[96];
            std::snprintf(text, sizeof(text), "cut by the watchdog after %.1f s of CPU time", cpu);
            return Outcome(VerifierOutcome::tooLong, text);
        }
        if (Seconds() - started > wallLimit) {
            Kill(child);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_killed++;
            return Outcome(VerifierOutcome::failed, "the verifier did not answer in time");
        }
    }
    VerifierOutcome o;
    const uint8_t kind = uint8_t(answer[4]);
    o.kind = kind <= VerifierOutcome::failed ? VerifierOutcome::Kind(kind) : VerifierOutcome::failed;
    std::memcpy(o.score1, answer.data() + 5, 8);
    std::memcpy(o.score2, answer.data() + 13, 8);
    std::memcpy(&o.steps, answer.data() + 21, 4);
    o.reason.assign(answer.data() + kAnswerHead, answer.size() - kAnswerHead);
    return o;
}

void VerifierPool::Run() {
    // A child that dies while it is handed a game must not take the server with it: the write
    // fails instead (SIGPIPE for a pipe goes to the thread that wrote).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Child child;
    for (;;) {
        VerifierJob job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_running++;
        }
        const VerifierOutcome outcome = Play(child, job);
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stopping = m_stopping;
        }
        // A game cut short by the server's own stop is not judged.
        if (m_done && !stopping) m_done(job, outcome);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running--;
    }
    Kill(child);
}
