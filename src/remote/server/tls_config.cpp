/*
 * Builds the OpenSSL server context from a DER certificate and key. Protocol versions, suites,
 * groups and resumption are set first, then the certificate, the key and the check that the two
 * match. A step that reports failure ends the build with an error, and the shared_ptr frees the
 * partly configured context.
 */
#include "remote/server/tls_config.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "remote/crypto/openssl_ptr.hpp"

namespace qm::remote {
namespace {

// Gives null when the bytes do not parse. The d2i functions advance the pointer they are given, so
// they get the local p and the identity stays unchanged.
EvpPkeyPtr parse_private_key(const TlsIdentity& identity) {
    const unsigned char* p = identity.key_der.data();
    const long len = static_cast<long>(identity.key_der.size());
    switch (identity.key_kind) {
        case KeyKind::Pkcs8: {
            // PKCS#8 names its own algorithm, so it is unwrapped first and then converted; the
            // other two forms need the key type passed in.
            Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len));
            return info ? EvpPkeyPtr(EVP_PKCS82PKEY(info.get())) : nullptr;
        }
        case KeyKind::Pkcs1: return EvpPkeyPtr(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, len));
        case KeyKind::Sec1: return EvpPkeyPtr(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, len));
    }
    return nullptr;
}

AppError tls_error(const char* fallback) { return AppError::remote(openssl_error_text(fallback)); }

}  // namespace

Result<std::shared_ptr<boost::asio::ssl::context>> make_server_tls_context(const TlsIdentity& identity) {
    // OpenSSL's error queue belongs to the thread, so entries left by earlier calls could
    // otherwise be taken for the cause of a failure here.
    ERR_clear_error();
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX* ctx = context->native_handle();

    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1)
        return tls_error("cannot set the TLS versions");
    // OpenSSL keeps the TLS 1.3 suites apart from the older ciphers, so each list needs its own
    // call.
    if (SSL_CTX_set_ciphersuites(ctx, kTls13Suites) != 1 || SSL_CTX_set_cipher_list(ctx, kTls12Suites) != 1)
        return tls_error("cannot set the cipher suites");
    if (SSL_CTX_set1_groups_list(ctx, kTlsGroups) != 1) return tls_error("cannot set the key exchange groups");

    // Stateful resumption only: with tickets off, TLS 1.2 resumes by session id
    // and TLS 1.3 tickets name an entry of the cache instead of carrying the
    // session encrypted under a ticket key.
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    SSL_CTX_sess_set_cache_size(ctx, kTlsSessionCacheSize);
    SSL_CTX_set_num_tickets(ctx, kTls13TicketsPerHandshake);
    static constexpr unsigned char kSessionContext[] = "quillmere-remote";
    // A session resumes only under the context id it was made with. The length leaves out the
    // terminating NUL: 16 bytes, within OpenSSL's limit of 32.
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);

    const unsigned char* cert_p = identity.cert_der.data();
    X509Ptr cert(d2i_X509(nullptr, &cert_p, static_cast<long>(identity.cert_der.size())));
    // The context takes its own reference, so cert may be freed on return; the same holds for the
    // key below.
    if (!cert || SSL_CTX_use_certificate(ctx, cert.get()) != 1) return tls_error("cannot load the certificate");
    EvpPkeyPtr key = parse_private_key(identity);
    if (!key || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) return tls_error("cannot load the private key");
    if (SSL_CTX_check_private_key(ctx) != 1) return tls_error("the private key does not match the certificate");
    return context;
}

}  // namespace qm::remote
