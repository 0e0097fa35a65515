#include "engine/scores/WebAccess.h"

#include "engine/scores/ScoreCatalog.h"

// Only libcurl's declarations: the library itself is loaded on first use (dlopen), so a
// game that never talks to a score service does not load it, nor the TLS, Kerberos, LDAP
// and SSH libraries it brings with it.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The libcurl entry points this file calls, resolved from the loaded library.
struct CurlApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

const char kDefaultLibrary[] = "libcurl.so.4";

struct Loader {
    std::mutex lock;
    std::string library = kDefaultLibrary;
    bool tried = false;
    void* handle = nullptr;
    CurlApi api{};
    std::string failure;
};

Loader& TheLoader() {
    static Loader l;
    return l;
}

template <typename F>
bool Resolve(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

// Loads the library and initialises it, once; later calls give the same answer. The
// handle is never closed: curl keeps global state (TLS back end) for the process' life.
// Null when the library or one of its functions is missing; the reason is printed once.
const CurlApi* Api() {
    Loader& l = TheLoader();
    std::lock_guard<std::mutex> g(l.lock);
    if (l.tried) return l.handle ? &l.api : nullptr;
    l.tried = true;
    void* h = dlopen(l.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        l.failure = why ? why : l.library + " could not be loaded";
    } else {
        CurlApi a{};
        const bool all =
            Resolve(h, "curl_global_init", a.global_init) && Resolve(h, "curl_easy_init", a.easy_init) &&
            Resolve(h, "curl_easy_setopt", a.easy_setopt) && Resolve(h, "curl_easy_perform", a.easy_perform) &&
            Resolve(h, "curl_easy_getinfo", a.easy_getinfo) && Resolve(h, "curl_easy_cleanup", a.easy_cleanup) &&
            Resolve(h, "curl_slist_append", a.slist_append) && Resolve(h, "curl_slist_free_all", a.slist_free_all);
        // curl_global_init is not thread-safe: it runs here, under the loader's lock,
        // before the first handle.
        if (!all)
            l.failure = l.library + " lacks a function the score service needs";
        else if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            l.failure = l.library + " failed to initialise";
        if (l.failure.empty()) {
            l.handle = h;
            l.api = a;
        } else {
            dlclose(h);
        }
    }
    if (!l.handle) std::fprintf(stderr, "Online scores unavailable: %s\n", l.failure.c_str());
    return l.handle ? &l.api : nullptr;
}

std::mutex& CaLock() {
    static std::mutex m;
    return m;
}
std::string& CaFile() {
    static std::string f;
    return f;
}

}  // namespace

bool WebAccess::Available() {
    return Api() != nullptr;
}

void WebAccess::UseLibrary(const char* soname) {
    Loader& l = TheLoader();
    std::lock_guard<std::mutex> g(l.lock);
    const std::string wanted = soname && *soname ? soname : kDefaultLibrary;
    if (wanted == l.library) return;
    // A library already loaded stays mapped (curl cannot be shut down safely while another
    // thread may still use it); only the next answers change.
    l.library = wanted;
    l.tried = false;
    l.handle = nullptr;
    l.failure.clear();
}

void WebAccess::SetTrustedCertificates(const char* pemFile) {
    std::lock_guard<std::mutex> g(CaLock());
    CaFile() = pemFile ? pemFile : "";
}

WebAccess::WebAccess(const std::atomic<bool>* abort) : m_abort(abort) {
    m_api = Api();
    if (!m_api) return;
    const CurlApi& api = *static_cast<const CurlApi*>(m_api);
    CURL* c = api.easy_init();
    m_session = c;
    if (!c) return;
    api.easy_setopt(c, CURLOPT_USERAGENT, "Daemon");
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    // Receive time-out: fail when no byte arrives for 4 s (and never let a trickle
    // hold a request for longer than a few time-outs).
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000);
    api.easy_setopt(c, CURLOPT_TIMEOUT_MS, 4 * kTimeoutMs);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // safe off the main thread
#if LIBCURL_VERSION_NUM >= 0x075500
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    api.easy_setopt(c, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard<std::mutex> g(CaLock());
        if (!CaFile().empty()) api.easy_setopt(c, CURLOPT_CAINFO, CaFile().c_str());  // copied by curl
    }
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &WebAccess::OnData);
    api.easy_setopt(c, CURLOPT_WRITEDATA, this);
    api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &WebAccess::OnProgress);
    api.easy_setopt(c, CURLOPT_XFERINFODATA, this);
    api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

WebAccess::~WebAccess() {
    if (m_session) static_cast<const CurlApi*>(m_api)->easy_cleanup(static_cast<CURL*>(m_session));
}

size_t WebAccess::OnData(char* data, size_t size, size_t count, void* self) {
    WebAccess* w = static_cast<WebAccess*>(self);
    const size_t n = size * count;
    if (n > kMaxAnswer || w->m_body.Length() + n > kMaxAnswer) {
        w->m_tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    const uint32_t before = w->m_body.Length();
    w->m_body.Append(data, uint32_t(n));
    if (w->m_body.Length() != before + n) return 0;  // out of memory
    return n;
}

int WebAccess::OnProgress(void* self, long long, long long, long long, long long) {
    const WebAccess* w = static_cast<const WebAccess*>(self);
    return (w->m_abort && w->m_abort->load()) ? 1 : 0;
}

bool WebAccess::Open(const char* url) {
    return Open(url, std::string());
}

bool WebAccess::Open(const char* url, const std::string& body) {
    CURL* c = static_cast<CURL*>(m_session);
    if (!c) return false;
    const CurlApi& api = *static_cast<const CurlApi*>(m_api);
    m_body.Clear();
    m_complete = m_tooLarge = false;
    m_status = 0;
    if (!url || !*url) return false;
    if (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0) return false;
    api.easy_setopt(c, CURLOPT_URL, url);
    // Always ask the server, never a cache on the way.
    struct curl_slist* headers = nullptr;
    headers = api.slist_append(headers, "Cache-Control: no-cache");
    headers = api.slist_append(headers, "Pragma: no-cache");
    if (!body.empty()) {
        headers = api.slist_append(headers, (std::string("Content-Type: ") + ScoreCatalog::kReplayContentType).c_str());
        api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        api.easy_setopt(c, CURLOPT_POSTFIELDS, body.data());  // not copied: lives until perform ends
    }
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = api.easy_perform(c);
    api.easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    if (!body.empty()) api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    api.slist_free_all(headers);
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &m_status);
    if (m_status == 0) return false;    // nothing came back
    if (m_status >= 400) return false;  // an error page is no answer
    m_complete = rc == CURLE_OK && !m_tooLarge;
    return true;
}

bool WebAccess::ReadAll() {
    return m_complete;
}
