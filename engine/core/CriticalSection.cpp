/*
 * Implements the recursive lock on a POSIX mutex, whose attribute sets the recursive type before
 * initialisation so the holding thread may lock it again. Global creates its single instance on
 * the first call.
 */
#include "engine/core/CriticalSection.h"

CriticalSection::CriticalSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
    pthread_mutex_destroy(&m_mutex);
}

void CriticalSection::Enter() {
    pthread_mutex_lock(&m_mutex);
}

void CriticalSection::Leave() {
    pthread_mutex_unlock(&m_mutex);
}

CriticalSection& CriticalSection::Global() {
    static CriticalSection instance;
    return instance;
}
