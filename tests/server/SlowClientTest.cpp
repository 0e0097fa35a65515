// Slow clients against the server: a deadline for each whole request, and room kept
// for new clients when the connections run out.

#include "ServerTestSupport.h"

#include "server/ConnectionGuard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// True when the other end of a socket pair was shut down (reads the end of stream).
bool SawEnd(int fd) {
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

}  // namespace

TEST(ConnectionGuard, EndsTheOldestWaitingForRoomAndLateRequests) {
    ConnectionGuard::Limits limits;
    limits.capacity = 6;
    limits.reserve = 2;  // at most 4 open
    limits.requestSeconds = 10;
    ConnectionGuard guard(limits);
    int pairs[6][2];
    for (auto& p : pairs) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
    for (int i = 0; i < 4; i++) guard.Opened(&pairs[i], pairs[i][0], double(i));
    guard.RequestArrived(&pairs[0]);  // being answered: never cut off
    EXPECT_EQ(guard.Open(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_FALSE(SawEnd(pairs[i][1])) << i;

    // A fifth: the oldest that still waits for its request (1, as 0 is busy) goes.
    guard.Opened(&pairs[4], pairs[4][0], 4);
    EXPECT_TRUE(SawEnd(pairs[1][1]));
    EXPECT_FALSE(SawEnd(pairs[0][1]));
    EXPECT_FALSE(SawEnd(pairs[2][1]));
    EXPECT_EQ(guard.Open(), 4u);
    // An ended connection still in the table until it closes is not counted twice.
    guard.Opened(&pairs[5], pairs[5][0], 5);
    EXPECT_TRUE(SawEnd(pairs[2][1]));
    EXPECT_FALSE(SawEnd(pairs[3][1]));
    EXPECT_EQ(guard.DroppedForRoom(), 2u);
    guard.Closed(&pairs[1]);
    guard.Closed(&pairs[2]);
    EXPECT_EQ(guard.Open(), 4u);

    // The whole request has requestSeconds from the opening: exactly that is still in time.
    EXPECT_EQ(guard.Sweep(13.0), 0u);  // 3 opened at 3
    EXPECT_EQ(guard.Sweep(13.001), 1u);
    EXPECT_TRUE(SawEnd(pairs[3][1]));
    EXPECT_FALSE(SawEnd(pairs[0][1]));  // busy since 0
    // A kept-alive connection: its next request's time starts when the answer is sent.
    guard.Answered(&pairs[0], 20);
    EXPECT_EQ(guard.Sweep(30.0), 2u);  // 4 and 5, opened at 4 and 5
    EXPECT_FALSE(SawEnd(pairs[0][1]));
    EXPECT_EQ(guard.Sweep(30.001), 1u);
    EXPECT_TRUE(SawEnd(pairs[0][1]));
    EXPECT_EQ(guard.DroppedLate(), 4u);
    EXPECT_EQ(guard.Open(), 0u);
    for (auto& p : pairs) {
        close(p[0]);
        close(p[1]);
    }
}

// About 520 connections from eight addresses, each trickling a header line every half
// second and coming back when dropped, while a normal client keeps asking with a
// deadline of its own. Bounded: it ends when every connection of the first wave has been
// ended by the server and the normal client made its requests, or after 40 s.
TEST(ScoreServer, SlowClientsFromManyAddressesCannotStarveOthers) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2048 && files.rlim_max >= 2048) {
        files.rlim_cur = 2048;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 2048) GTEST_SKIP() << "needs 2048 open files, the limit is " << files.rlim_cur;
    LocalServer s(0, nullptr, [](ScoreServerOptions& o) { o.requestSeconds = 2.0; });
    const std::string line = "GET /tallyscores.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";

    struct Slow {
        int fd = -1;
        int address;
        bool firstWave;
    };
    auto connectFrom = [&](Slow& slot) {
        slot.fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000000u | uint32_t(slot.address));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(s.server->Port()));
        if (bind(slot.fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
            connect(slot.fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 ||
            send(slot.fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
            close(slot.fd);
            slot.fd = -1;
            return false;
        }
        return true;
    };
    std::vector<Slow> slow;
    for (int address = 2; address <= 9; address++)
        for (int i = 0; i < 66; i++) slow.push_back(Slow{-1, address, true});
    for (Slow& slot : slow)
        if (!connectFrom(slot) && slot.address == 2 && &slot == &slow.front())
            GTEST_SKIP() << "cannot bind a client socket to 127.0.0.2";

    std::atomic<bool> done{false};
    std::atomic<int> answered{0}, failed{0};
    std::string failures;
    std::thread normal([&] {
        const std::string url =
            s.Base() + "tallyscores.php?package=" + Package("cmd=xml&leaderboard=korvane_cadet&mail=n@example.org");
        while (!done) {
            const HttpResult r = HttpGet(url, "", 3000);
            if (r.status == 200) {
                answered++;
            } else {
                failed++;
                failures += std::to_string(r.status) + " ";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    const auto start = std::chrono::steady_clock::now();
    auto nextLine = start;
    int firstWaveOpen = 0, lines = 0;
    for (;;) {
        firstWaveOpen = 0;
        for (const Slow& slot : slow) firstWaveOpen += slot.firstWave && slot.fd >= 0;
        const auto now = std::chrono::steady_clock::now();
        if ((firstWaveOpen == 0 && answered >= 20) || now - start > std::chrono::seconds(40)) break;
        if (now >= nextLine) {
            // One more header line on every open connection; dropped ones come back.
            const std::string more = "X-Slow-" + std::to_string(lines++) + ": 1\r\n";
            for (Slow& slot : slow) {
                if (slot.fd < 0 && !slot.firstWave) connectFrom(slot);
                if (slot.fd >= 0 && send(slot.fd, more.data(), more.size(), MSG_NOSIGNAL) < 0) {
                    close(slot.fd);
                    slot.fd = -1;
                }
            }
            nextLine = now + std::chrono::milliseconds(500);
        }
        // Whatever the server ended.
        std::vector<pollfd> fds;
        std::vector<Slow*> of;
        for (Slow& slot : slow)
            if (slot.fd >= 0) {
                fds.push_back(pollfd{slot.fd, POLLIN, 0});
                of.push_back(&slot);
            }
        if (poll(fds.data(), fds.size(), 100) > 0)
            for (size_t i = 0; i < fds.size(); i++)
                if (fds[i].revents != 0) {
                    close(of[i]->fd);
                    of[i]->fd = -1;
                    of[i]->firstWave = false;  // it comes back as a new connection
                }
        // Slots of the first wave that never got in come back as later connections too.
        for (Slow& slot : slow)
            if (slot.fd < 0) slot.firstWave = false;
    }
    done = true;
    normal.join();
    for (Slow& slot : slow)
        if (slot.fd >= 0) close(slot.fd);

    EXPECT_EQ(firstWaveOpen, 0) << "connections that kept trickling header lines were never ended";
    EXPECT_GE(answered.load(), 20);
    EXPECT_EQ(failed.load(), 0) << "statuses: " << failures;
    EXPECT_GT(s.server->Guard()->DroppedLate(), 0u);
    EXPECT_GT(s.server->Guard()->DroppedForRoom(), 0u);
}
