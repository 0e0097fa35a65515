#pragma once
// Thin operating-system wrappers.

#include <pthread.h>

// A recursive lock (the same thread may enter it again). The engine runs on one
// thread; one global instance exists from start to end and guards nothing.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    void Leave();

    static CriticalSection& Global();

private:
    pthread_mutex_t m_mutex;
};

// Empty polymorphic base kept for the device layer's object hierarchy.
class ComClass {
public:
    virtual ~ComClass() = default;
};
