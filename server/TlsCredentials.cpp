/*
 * Loads a PEM certificate chain and its private key into GnuTLS objects and checks that the key's
 * public part equals that of the first certificate. It then publishes one pair as the process-wide
 * current pair behind a mutex. The handshake callback reads the current pair under the same mutex
 * and hands GnuTLS raw pointers into it. For that reason, every pair ever made current also stays
 * in g_kept until Release, keeping those pointers valid for handshakes that received them earlier.
 */
#include "server/TlsCredentials.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <cstring>
#include <mutex>
#include <vector>

struct TlsCredentials::Impl {
    // Load imports at most this many certificates of a chain; length holds how many were imported,
    // and the destructor frees only those.
    static constexpr unsigned kMaxChain = 16;
    gnutls_pcert_st chain[kMaxChain];
    unsigned length = 0;
    gnutls_privkey_t key = nullptr;
};

namespace {

std::mutex g_mutex;
std::shared_ptr<TlsCredentials> g_current;
std::vector<std::shared_ptr<TlsCredentials>> g_kept;

gnutls_datum_t Datum(const std::string& text) {
    // Points into the string without copying, so the string must outlive the datum; the const_cast
    // is needed because the datum's data field is not const.
    return gnutls_datum_t{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), unsigned(text.size())};
}

// The public key in DER form, to see whether a key belongs to a certificate.
bool PublicDer(gnutls_pubkey_t key, std::string& out) {
    gnutls_datum_t d{nullptr, 0};
    // GnuTLS allocates the DER buffer; it is copied into `out` before gnutls_free releases it.
    if (gnutls_pubkey_export2(key, GNUTLS_X509_FMT_DER, &d) < 0) return false;
    out.assign(reinterpret_cast<const char*>(d.data), d.size);
    gnutls_free(d.data);
    return true;
}

}  // namespace

TlsCredentials::~TlsCredentials() {
    for (unsigned i = 0; i < m_impl->length; i++) gnutls_pcert_deinit(&m_impl->chain[i]);
    if (m_impl->key) gnutls_privkey_deinit(m_impl->key);
}

std::shared_ptr<TlsCredentials> TlsCredentials::Load(const std::string& certificate, const std::string& key,
                                                     std::string& error) {
    // On any failure, returning null drops the only reference, and the destructor frees whatever
    // was imported so far.
    std::shared_ptr<TlsCredentials> pair(new TlsCredentials);
    pair->m_impl.reset(new Impl);
    Impl& p = *pair->m_impl;
    gnutls_datum_t c = Datum(certificate), k = Datum(key);
    // On input, the capacity of chain; on output, how many certificates were imported.
    unsigned length = Impl::kMaxChain;
    if (certificate.empty() || gnutls_pcert_list_import_x509_raw(p.chain, &length, &c, GNUTLS_X509_FMT_PEM, 0) < 0 ||
        length == 0) {
        error = "the certificate does not read as PEM";
        return nullptr;
    }
    p.length = length;
    if (gnutls_privkey_init(&p.key) < 0 ||
        gnutls_privkey_import_x509_raw(p.key, &k, GNUTLS_X509_FMT_PEM, nullptr, 0) < 0) {
        error = "the private key does not read as PEM";
        return nullptr;
    }
    gnutls_pubkey_t fromKey = nullptr;
    std::string a, b;
    const bool same = gnutls_pubkey_init(&fromKey) >= 0 && gnutls_pubkey_import_privkey(fromKey, p.key, 0, 0) >= 0 &&
                      PublicDer(fromKey, a) && PublicDer(p.chain[0].pubkey, b) && a == b;
    if (fromKey) gnutls_pubkey_deinit(fromKey);
    if (!same) {
        error = "the private key is not the certificate's";
        return nullptr;
    }
    return pair;
}

void TlsCredentials::MakeCurrent(const std::shared_ptr<TlsCredentials>& pair) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_current = pair;
    // A pair stays in g_kept after another pair replaces it, and a pair made current twice is kept
    // twice.
    g_kept.push_back(pair);
}

void TlsCredentials::Release() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_current.reset();
    g_kept.clear();
}

struct TlsHandshake {
    static int Retrieve(gnutls_session_t, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                        gnutls_pcert_st** chain, unsigned int* length, gnutls_privkey_t* key) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // With no current pair the callback returns -1, and the handshake fails.
        if (!g_current) return -1;
        TlsCredentials::Impl& p = *g_current->m_impl;
        *chain = p.chain;
        *length = p.length;
        *key = p.key;
        return 0;
    }
};

void* TlsCredentials::HandshakeCallback() {
    // Assigning to the typedef first makes the compiler check that Retrieve matches
    // gnutls_certificate_retrieve_function2 before it is cast to a void pointer.
    gnutls_certificate_retrieve_function2* f = &TlsHandshake::Retrieve;
    return reinterpret_cast<void*>(f);
}
