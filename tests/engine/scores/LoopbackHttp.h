// A small HTTP/1.0 server on 127.0.0.1 for the client tests: it records every request
// line and answers each one as the test's handler says, including the faults a real
// network produces (no answer, a cut-off answer, an oversized one, an error status).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttp {
public:
    // Status and body become an HTTP/1.0 reply. With cutOff, Content-Length still gives the full
    // size but only the first half is sent: a 10-byte body is announced as 10 and 5 bytes go out.
    // When silent is set, status, body and cutOff are ignored.
    struct Answer {
        int status = 200;
        std::string body;
        bool cutOff = false;  // announce the body's length, send half of it, close
        bool silent = false;  // read the request, then send nothing until the server stops
    };
    using Handler = std::function<Answer(const std::string& target)>;

    // Binding to port 0 on the loopback address makes the kernel choose a free port, which
    // getsockname reads back. The thread starts last, so Run sees fd_ and port_ already set.
    explicit LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;  // a free port
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(fd_, 16);
        socklen_t len = sizeof(a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // Run polls in 20 ms steps, including while it holds a silent connection, so it sees stop_
    // soon after it is set. The listening socket is closed only after the thread has ended.
    ~LoopbackHttp() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<std::string> Targets() const {
        std::lock_guard<std::mutex> g(lock_);
        return targets_;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> g(lock_);
        return targets_.size();
    }

private:
    // Connections are served one at a time: accept, read until the blank line after the headers,
    // 64 KiB, or 2 s without data, then record the target, ask the handler, reply and close.
    // Connections that arrive in the meantime wait in the listen backlog.
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0) break;
                ssize_t n = read(c, buf, sizeof(buf));
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            std::string target;
            const size_t sp = request.find(' ');
            // The target is the text between the first and the second space: "GET /a?b HTTP/1.0"
            // gives "/a?b". An empty or unreadable request gives an empty target, which is still
            // recorded.
            if (sp != std::string::npos) target = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
            {
                std::lock_guard<std::mutex> g(lock_);
                // The target is recorded before the handler runs, so Count also includes requests
                // whose answer is lost.
                targets_.push_back(target);
            }
            Answer a = handler_(target);
            if (a.silent) {
                while (!stop_) {
                    pollfd q{c, POLLIN, 0};
                    // Incoming bytes are discarded until the client closes (read returns 0 or
                    // fails) or the server stops.
                    if (poll(&q, 1, 20) > 0 && read(c, buf, sizeof(buf)) <= 0) break;  // client gave up
                }
                close(c);
                continue;
            }
            std::string head = "HTTP/1.0 " + std::to_string(a.status) + " X\r\nContent-Type: text/xml\r\n" +
                               "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n";
            std::string out = head + (a.cutOff ? a.body.substr(0, a.body.size() / 2) : a.body);
            size_t off = 0;
            while (off < out.size()) {
                // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE in the
                // test process. A failed send ends the reply.
                ssize_t n = send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += size_t(n);
            }
            close(c);
        }
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // mutable lets the const accessors lock. targets_ is written on the server thread and read on
    // the test thread.
    mutable std::mutex lock_;
    std::vector<std::string> targets_;
};
