#include "engine/scores/WebAccess.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

// curl_global_init is not thread-safe: do it once, before the first handle.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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

void WebAccess::SetTrustedCertificates(const char* pemFile) {
    std::lock_guard<std::mutex> g(CaLock());
    CaFile() = pemFile ? pemFile : "";
}

WebAccess::WebAccess(const std::atomic<bool>* abort) : m_abort(abort) {
    GlobalInit();
    CURL* c = curl_easy_init();
    m_session = c;
    if (!c) return;
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Daemon");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    // Receive time-out: fail when no byte arrives for 4 s (and never let a trickle
    // hold a request for longer than a few time-outs).
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 4 * kTimeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // safe off the main thread
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(c, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard<std::mutex> g(CaLock());
        if (!CaFile().empty()) curl_easy_setopt(c, CURLOPT_CAINFO, CaFile().c_str());  // copied by curl
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WebAccess::OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &WebAccess::OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

WebAccess::~WebAccess() {
    if (m_session) curl_easy_cleanup(static_cast<CURL*>(m_session));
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
    CURL* c = static_cast<CURL*>(m_session);
    if (!c) return false;
    m_body.Clear();
    m_complete = m_tooLarge = false;
    m_status = 0;
    if (!url || !*url) return false;
    if (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0) return false;
    curl_easy_setopt(c, CURLOPT_URL, url);
    // Always ask the server, never a cache on the way.
    struct curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &m_status);
    if (m_status == 0) return false;    // nothing came back
    if (m_status >= 400) return false;  // an error page is no answer
    m_complete = rc == CURLE_OK && !m_tooLarge;
    return true;
}

bool WebAccess::ReadAll() {
    return m_complete;
}
