/*
 * Tracks open connections by id under one mutex, ending those whose request runs late or, when the
 * pool nears capacity, those that have waited longest. Ending only shuts a socket down and counts
 * it in m_ended until Closed erases the entry, so Open and the room check count live connections
 * only.
 */
#include "server/ConnectionGuard.h"

#include <sys/socket.h>

void ConnectionGuard::End(Entry& e) {
    e.ended = true;
    m_ended++;
    shutdown(e.fd, SHUT_RDWR);
}

void ConnectionGuard::Opened(const void* id, int fd, double now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[id] = Entry{fd, now, false, false};
    // Room for new clients: while more than capacity - reserve are open, the connection
    // that has waited longest for its request goes. A client whose request is already
    // being answered is never cut off.
    const size_t most = m_limits.capacity > m_limits.reserve ? m_limits.capacity - m_limits.reserve : 1;
    // With the default limits, 512 - 32 leaves room for 480; a 481st live connection ends the idle
    // one with the oldest since, never the one just opened. A capacity not above reserve leaves
    // room for one.
    while (m_entries.size() - m_ended > most) {
        Entry* oldest = nullptr;
        for (auto& kv : m_entries) {
            Entry& e = kv.second;
            if (!e.busy && !e.ended && kv.first != id && (!oldest || e.since < oldest->since)) oldest = &e;
        }
        if (!oldest) break;
        End(*oldest);
        m_droppedForRoom++;
    }
}

void ConnectionGuard::RequestArrived(const void* id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it != m_entries.end()) it->second.busy = true;
}

void ConnectionGuard::Answered(const void* id, double now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    it->second.busy = false;
    it->second.since = now;
}

void ConnectionGuard::Closed(const void* id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    if (it->second.ended) m_ended--;
    m_entries.erase(it);
}

size_t ConnectionGuard::Sweep(double now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (auto& kv : m_entries) {
        Entry& e = kv.second;
        // Only a wait strictly longer than requestSeconds ends a connection; busy ones carry no
        // deadline.
        if (e.busy || e.ended || now - e.since <= m_limits.requestSeconds) continue;
        End(e);
        n++;
    }
    m_droppedLate += n;
    return n;
}

size_t ConnectionGuard::Open() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size() - m_ended;
}
