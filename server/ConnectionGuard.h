#pragma once
// Keeps slow clients from holding the server's connections. Every connection has one
// deadline for its whole request (from its opening, or from the end of its previous
// answer on a kept-alive connection) rather than an idle time-out that each trickled
// header line would restart; and when the pool is nearly full, the connections that
// have waited longest for their request make room for new ones.
//
// A connection is ended by shutting its socket down: the HTTP layer then sees the end
// of the stream and closes it as it would any other. The guard never closes a socket
// itself, and Closed() must be called before the socket is closed, so that a socket
// number in the table is always still the connection's own. All calls are thread-safe
// (the event thread reports connections, a sweeper calls Sweep).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

class ConnectionGuard {
public:
    struct Limits {
        size_t capacity = 512;         // connections the HTTP layer accepts in all
        size_t reserve = 32;           // kept free for new clients
        double requestSeconds = 10.0;  // time a whole request may take to arrive
    };
    explicit ConnectionGuard(const Limits& limits) : m_limits(limits) {}

    // A connection opened (its socket `fd`): connections may be ended to make room.
    void Opened(const void* id, int fd, double now);
    // The whole request is in: no deadline while it is answered.
    void RequestArrived(const void* id);
    // Its answer is sent: a kept-alive connection waits for its next request from now.
    void Answered(const void* id, double now);
    // Called before the socket is closed.
    void Closed(const void* id);
    // Ends the connections whose request is late; returns how many.
    size_t Sweep(double now);

    size_t Open() const;
    uint64_t DroppedLate() const { return m_droppedLate; }
    uint64_t DroppedForRoom() const { return m_droppedForRoom; }

private:
    struct Entry {
        int fd;
        double since;  // opened, or previous answer sent
        bool busy;     // request in, answer not yet sent
        bool ended;    // shut down, waiting for its close
    };
    void End(Entry& e);

    Limits m_limits;
    mutable std::mutex m_mutex;
    std::map<const void*, Entry> m_entries;
    size_t m_ended = 0;
    std::atomic<uint64_t> m_droppedLate{0}, m_droppedForRoom{0};
};
