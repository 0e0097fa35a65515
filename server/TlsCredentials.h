#pragma once
// The certificate chain and private key the server's TLS handshakes present, held so
// that a renewed pair can take over while the server runs: connections made after the
// change get the new pair, connections already open keep theirs.
//
// The handshake callback of libmicrohttpd carries no context, so the pair in use is
// one per process (a process serves HTTPS on one server).

#include <memory>
#include <string>

class TlsCredentials {
public:
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    // PEM text of a certificate chain (the server's first) and of its key. Null with a
    // reason when either does not read or the key is not the certificate's.
    static std::shared_ptr<TlsCredentials> Load(const std::string& certificate, const std::string& key,
                                                std::string& error);
    // The pair new handshakes get from now on. Every pair made current stays alive
    // until Release(): a handshake may still be using an earlier one.
    static void MakeCurrent(const std::shared_ptr<TlsCredentials>& pair);
    // Forgets every pair (when no TLS server runs any more).
    static void Release();
    // The handshake callback (a gnutls_certificate_retrieve_function2) for
    // MHD_OPTION_HTTPS_CERT_CALLBACK.
    static void* HandshakeCallback();

private:
    TlsCredentials() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    friend struct TlsHandshake;
};
