// korvane-scores started as a child process on 127.0.0.1 with a port of its choosing, for the
// tests that talk to the real program (the server's end-to-end tests, the game's online pages).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// korvane-scores as a child process; its port is read from its first log line.
class ServerProcess {
public:
    ServerProcess(const std::string& db, const std::vector<std::string>& extra = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 2);
            close(fds[0]);
            // Without a database file the extra arguments say everything.
            std::vector<std::string> args = {KORVANE_BIN_DIR "/korvane-scores"};
            if (!db.empty()) args.insert(args.end(), {"--listen", "127.0.0.1:0", "--db", db});
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        err_ = fds[0];
        // Wait (with a deadline) for "korvane-scores: serving 127.0.0.1:PORT".
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
            if (!ReadSome(200)) break;
            const size_t at = log_.find("serving 127.0.0.1:");
            if (at != std::string::npos && log_.find(' ', at + 18) != std::string::npos)
                port_ = std::atoi(log_.c_str() + at + 18);
        }
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
    }
    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Sends a signal and waits for the exit; returns the wait status.
    int Stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        while (ReadSome(100)) {}
        return status;
    }
    const std::string& Log() const { return log_; }
    void Signal(int signal) { kill(pid_, signal); }
    // Waits (with a deadline) until the log holds `text` after its first `from` bytes.
    bool WaitForLog(const std::string& text, size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (log_.find(text, from) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            if (!ReadSome(200)) break;
        return log_.find(text, from) != std::string::npos;
    }

private:
    bool ReadSome(int ms) {
        pollfd p{err_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return p.revents != 0 ? false : true;
        char buf[4096];
        const ssize_t n = read(err_, buf, sizeof(buf));
        if (n <= 0) return false;
        log_.append(buf, size_t(n));
        return true;
    }
    pid_t pid_ = -1;
    int err_ = -1;
    int port_ = 0;
    std::string log_;
};
