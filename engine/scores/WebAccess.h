#pragma once
// One HTTP(S) GET (or a POST of a replay) on libcurl, as the score service needs it: agent "Daemon", no
// caching, connect and receive time-outs of 4000 ms, answers capped at 1 MiB.
// libcurl is loaded when the first request is made (or Available is asked); without
// it every request fails at once and the service counts as not available.
// A WebAccess lives for one request. It is used from the score worker thread; one
// object must not be shared between threads.

#include "engine/core/StringDyn.h"

#include <atomic>
#include <cstdint>
#include <string>

class WebAccess {
public:
    static constexpr uint32_t kMaxAnswer = 1u << 20;
    static constexpr long kTimeoutMs = 4000;

    // `abort` (may be null), when it becomes true, ends a running transfer early.
    explicit WebAccess(const std::atomic<bool>* abort = nullptr);
    ~WebAccess();
    WebAccess(const WebAccess&) = delete;
    WebAccess& operator=(const WebAccess&) = delete;

    // Sends the request and receives the answer. False when there is no session, the
    // URL is empty or not http/https, the server cannot be reached in time, or it
    // answers with an HTTP error status. A body that failed half-way still opens
    // (ReadAll then says so).
    bool Open(const char* url);
    // The same as a POST of `body` (a finished game's replay, sent as
    // application/octet-stream); an empty body is a GET.
    bool Open(const char* url, const std::string& body);
    // Whether the whole body arrived: false when it was cut off (time-out, closed
    // connection) or larger than kMaxAnswer.
    bool ReadAll();
    const StringDyn& Body() const { return m_body; }

    // Whether libcurl could be loaded. The first call loads it (and prints why, once,
    // when it cannot); later calls are cheap.
    static bool Available();
    // The library file to load instead of the system's libcurl (null or empty: the
    // system's). Takes effect on the next Available or request; for tests that need
    // the library to be missing.
    static void UseLibrary(const char* soname);

    // Certificates (a PEM file) trusted for HTTPS instead of the system's authorities;
    // null or empty restores the system's. For a service with a private authority (and
    // the tests). Servers are always verified.
    static void SetTrustedCertificates(const char* pemFile);
    long Status() const { return m_status; }

private:
    static size_t OnData(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, long long, long long, long long, long long);

    const void* m_api = nullptr;  // the loaded library's functions, null without it
    void* m_session = nullptr;    // CURL*
    const std::atomic<bool>* m_abort;
    StringDyn m_body;
    bool m_complete = false;
    bool m_tooLarge = false;
    long m_status = 0;
};
