// Two runner programs play one online game through a UDP proxy on 127.0.0.1 that delays,
// jitters, loses, doubles and reorders the datagrams both ways. Both must print the same last
// line, the replay either keeps must play back alone to that line, a flipped byte must be
// found and repaired, and a side whose peer is killed must finish alone.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string binDir() {
    return std::string(KORVANE_BIN_DIR);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int udpSocket(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd;
}

uint16_t portOf(int fd) {
    sockaddr_in a = {};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// A free UDP port on 127.0.0.1 for the host (taken and given back at once).
uint16_t freePort() {
    const int fd = udpSocket(0);
    const uint16_t p = portOf(fd);
    close(fd);
    return p;
}

struct Weather {
    int delayMs = 0;  // each way
    int jitterMs = 0;
    int lossPercent = 0;
    int duplicatePercent = 0;
};

// The guest talks to the proxy's front port; the proxy talks to the host from its back socket.
class Proxy {
public:
    Proxy(uint16_t hostPort, const Weather& w) : m_w(w), m_dice(12345) {
        m_front = udpSocket(0);
        m_back = udpSocket(0);
        m_host.sin_family = AF_INET;
        m_host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_host.sin_port = htons(hostPort);
        m_thread = std::thread([this] { run(); });
    }
    ~Proxy() {
        m_stop = true;
        m_thread.join();
        close(m_front);
        close(m_back);
    }
    uint16_t port() const { return portOf(m_front); }
    long forwarded() const { return m_forwarded; }
    long dropped() const { return m_dropped; }

private:
    struct Datagram {
        Clock::time_point at;
        bool toHost;
        std::vector<uint8_t> bytes;
    };
    void schedule(bool toHost, const uint8_t* p, size_t n) {
        if (int(m_dice() % 100) < m_w.lossPercent) {
            m_dropped++;
            return;
        }
        const int copies = int(m_dice() % 100) < m_w.duplicatePercent ? 2 : 1;
        for (int i = 0; i < copies; i++) {
            const int ms = m_w.delayMs + (m_w.jitterMs ? int(m_dice() % uint32_t(m_w.jitterMs + 1)) : 0);
            m_queue.push_back({Clock::now() + std::chrono::milliseconds(ms), toHost, std::vector<uint8_t>(p, p + n)});
        }
    }
    void run() {
        uint8_t buf[65536];
        while (!m_stop) {
            pollfd fds[2] = {{m_front, POLLIN, 0}, {m_back, POLLIN, 0}};
            poll(fds, 2, 1);
            sockaddr_in from = {};
            socklen_t n = sizeof from;
            ssize_t got;
            while ((got = recvfrom(m_front, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &n)) > 0) {
                m_guest = from;
                m_haveGuest = true;
                schedule(true, buf, size_t(got));
                n = sizeof from;
            }
            while ((got = recv(m_back, buf, sizeof buf, 0)) > 0) schedule(false, buf, size_t(got));
            // Whatever is due goes, in the order of its time: jitter reorders.
            const auto now = Clock::now();
            for (size_t i = 0; i < m_queue.size();) {
                Datagram& d = m_queue[i];
                if (d.at > now) {
                    i++;
                    continue;
                }
                if (d.toHost)
                    sendto(m_back, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&m_host),
                           sizeof m_host);
                else if (m_haveGuest)
                    sendto(m_front, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&m_guest),
                           sizeof m_guest);
                m_forwarded++;
                m_queue.erase(m_queue.begin() + long(i));
            }
        }
    }

    Weather m_w;
    std::minstd_rand m_dice;
    int m_front = -1, m_back = -1;
    sockaddr_in m_host = {}, m_guest = {};
    bool m_haveGuest = false;
    std::vector<Datagram> m_queue;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_forwarded{0}, m_dropped{0};
    std::thread m_thread;
};

// A runner program with its output in files.
struct Runner {
    pid_t pid = -1;
    std::string out, err;
    int status = -1;

    void start(const std::vector<std::string>& args, const std::string& name) {
        out = ::testing::TempDir() + name + ".out";
        err = ::testing::TempDir() + name + ".err";
        pid = fork();
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<std::string> all = {binDir() + "/runner", "--res", binDir() + "/res/"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // Waits for the program to end, up to the deadline; kills it past that.
    bool wait(Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) return true;
            usleep(20000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    bool exitedOk() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    std::string line() const {
        std::string s = readFile(out);
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    std::string log() const { return readFile(err); }
};

// "replay OK: ... last picture HASH" for a kept replay, or the failure.
std::string replayReport(const std::string& path) {
    Runner r;
    r.start({"--replay", path}, "replay-check");
    r.wait(Clock::now() + std::chrono::seconds(60));
    return r.line();
}

std::string hashOf(const std::string& line) {
    const size_t at = line.rfind("hash=");
    return at == std::string::npos ? "" : line.substr(at + 5);
}

struct Game {
    Runner host, guest;
};

// Host and guest through the proxy; the extra arguments go to both, then to each.
void play(Game& g, const Weather& w, const std::vector<std::string>& both, const std::vector<std::string>& hostOnly,
          const std::vector<std::string>& guestOnly, int seconds, const std::string& name) {
    const uint16_t port = freePort();
    Proxy proxy(port, w);
    std::vector<std::string> h = {"--net-host", std::to_string(port), "--net-bind", "127.0.0.1", "--autopilot"};
    std::vector<std::string> j = {"--net-join", "127.0.0.1:" + std::to_string(proxy.port()), "--autopilot"};
    h.insert(h.end(), both.begin(), both.end());
    j.insert(j.end(), both.begin(), both.end());
    h.insert(h.end(), hostOnly.begin(), hostOnly.end());
    j.insert(j.end(), guestOnly.begin(), guestOnly.end());
    g.host.start(h, name + "-host");
    g.guest.start(j, name + "-guest");
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    EXPECT_TRUE(g.host.wait(deadline)) << "the host did not end in time\n" << g.host.log();
    EXPECT_TRUE(g.guest.wait(deadline)) << "the guest did not end in time\n" << g.guest.log();
    if (w.lossPercent > 0) {
        EXPECT_GT(proxy.dropped(), 0);
    }
}

// 12,000 steps through a proxy that loses one datagram in ten, doubles and reorders them (the
// delay is short: the point is the loss).
TEST(NetGame, LossyNetworkBothSidesAndTheReplayAgree) {
    Weather w;
    w.delayMs = 1;
    w.jitterMs = 3;
    w.lossPercent = 10;
    w.duplicatePercent = 5;
    Game g;
    const std::string replay = ::testing::TempDir() + "net-lossy.kvr";
    play(g, w, {"--steps", "12000", "--net-rate", "0", "--difficulty", "1"}, {"--record-replay", replay}, {}, 110,
         "lossy");
    ASSERT_TRUE(g.host.exitedOk()) << g.host.log();
    ASSERT_TRUE(g.guest.exitedOk()) << g.guest.log();
    EXPECT_EQ(g.host.line().substr(0, 6), "11999 ") << g.host.line();
    EXPECT_EQ(g.host.line(), g.guest.line());
    EXPECT_NE(g.host.log().find("checks agreed, 0 repairs"), std::string::npos) << g.host.log();
    const std::string report = replayReport(replay);
    EXPECT_EQ(report.rfind("replay OK: 12000 steps, 2 player(s)", 0), 0u) << report;
    EXPECT_EQ(report.substr(report.size() - 16), hashOf(g.host.line())) << report;
}

// Up to 150 ms each way, at the game's 50 steps a second: the input delay rises, the sides
// still agree, and the guest's replay plays back to the line.
TEST(NetGame, LongDelayBothSidesAgree) {
    Weather w;
    w.delayMs = 100;
    w.jitterMs = 50;
    w.lossPercent = 5;
    w.duplicatePercent = 5;
    Game g;
    const std::string replay = ::testing::TempDir() + "net-slow.kvr";
    play(g, w, {"--steps", "500", "--net-rate", "50"}, {}, {"--record-replay", replay}, 60, "slow");
    ASSERT_TRUE(g.host.exitedOk()) << g.host.log();
    ASSERT_TRUE(g.guest.exitedOk()) << g.guest.log();
    EXPECT_EQ(g.host.line(), g.guest.line());
    EXPECT_EQ(g.guest.line().substr(0, 4), "499 ");
    EXPECT_EQ(g.guest.log().find("input delay 0\n"), std::string::npos) << "a long trip delays the input\n"
                                                                        << g.guest.log();
    const std::string report = replayReport(replay);
    EXPECT_EQ(report.substr(report.size() - 16), hashOf(g.guest.line())) << report;
}

// A byte of the guest's state flipped at step 400: both logs say so, the host's state repairs
// the guest's, and both end on the line the replay gives.
TEST(NetGame, ForcedDesyncIsRepaired) {
    Weather w;
    w.delayMs = 1;
    w.jitterMs = 2;
    w.lossPercent = 3;
    Game g;
    const std::string replay = ::testing::TempDir() + "net-desync.kvr";
    play(g, w, {"--steps", "1500", "--net-rate", "0"}, {"--record-replay", replay}, {"--net-corrupt-at", "400"}, 60,
         "desync");
    ASSERT_TRUE(g.host.exitedOk()) << g.host.log();
    ASSERT_TRUE(g.guest.exitedOk()) << g.guest.log();
    EXPECT_NE(g.host.log().find("differ at step 425; sending ours"), std::string::npos) << g.host.log();
    EXPECT_NE(g.guest.log().find("restored the host's state of step 425"), std::string::npos) << g.guest.log();
    EXPECT_NE(g.host.log().find("1 repairs"), std::string::npos) << g.host.log();
    EXPECT_EQ(g.host.line(), g.guest.line());
    const std::string report = replayReport(replay);
    EXPECT_EQ(report.substr(report.size() - 16), hashOf(g.host.line())) << report;
}

// The guest is killed mid-game: the host hears nothing for 5 s, plays on alone with player 2
// out of the game, and ends with its line and status 0.
TEST(NetGame, KilledPeerLeavesTheOtherToFinishAlone) {
    const uint16_t port = freePort();
    Weather w;
    Proxy proxy(port, w);
    Game g;
    g.host.start({"--net-host", std::to_string(port), "--net-bind", "127.0.0.1", "--autopilot", "--steps", "2500",
                  "--net-rate", "250"},
                 "killed-host");
    g.guest.start({"--net-join", "127.0.0.1:" + std::to_string(proxy.port()), "--autopilot", "--steps", "2500",
                   "--net-rate", "250"},
                  "killed-guest");
    // Until the game runs (the guest's log says so), then a little more.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (g.guest.log().find("playing as player 2") == std::string::npos && Clock::now() < deadline) usleep(20000);
    ASSERT_NE(g.guest.log().find("playing as player 2"), std::string::npos) << g.guest.log();
    while (proxy.forwarded() < 400 && Clock::now() < deadline) usleep(20000);
    kill(g.guest.pid, SIGKILL);
    g.guest.wait(Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(g.host.wait(Clock::now() + std::chrono::seconds(60))) << g.host.log();
    EXPECT_TRUE(g.host.exitedOk()) << g.host.log();
    EXPECT_EQ(g.host.line().substr(0, 5), "2499 ") << g.host.line();
    EXPECT_NE(g.host.log().find("player 2 is out of the game"), std::string::npos) << g.host.log();
}

// Another difficulty on one side: both refuse, each saying what differs, and exit 1.
TEST(NetGame, DifferentSettingsAreRefusedOnBothSides) {
    Weather w;
    Game g;
    play(g, w, {"--steps", "100"}, {"--difficulty", "1"}, {"--difficulty", "2"}, 30, "refused");
    EXPECT_FALSE(g.host.exitedOk());
    EXPECT_FALSE(g.guest.exitedOk());
    for (const Runner* r : {&g.host, &g.guest}) {
        EXPECT_NE(r->log().find("other settings"), std::string::npos) << r->log();
        EXPECT_NE(r->log().find("difficulty 1"), std::string::npos) << r->log();
        EXPECT_NE(r->log().find("difficulty 2"), std::string::npos) << r->log();
        EXPECT_EQ(r->line(), "");
    }
}

}  // namespace
