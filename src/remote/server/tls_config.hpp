#pragma once
#include <boost/asio/ssl/context.hpp>
#include <memory>

#include "common/app_error.hpp"
#include "remote/crypto/tls_identity.hpp"

namespace qm::remote {

// TLS 1.3 suites in order of preference.
inline constexpr const char* kTls13Suites = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
// TLS 1.2 suites: forward-secret AEAD only. With our ECDSA certificate only the
// first three can be agreed; the RSA ones serve an RSA key from a "key.pem"
// the user put there.
inline constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
inline constexpr const char* kTlsGroups = "X25519:P-256:P-384";
// Sessions a server keeps for resumption; tickets refer to this cache, so no
// key that could decrypt old sessions ever leaves the process's memory.
inline constexpr long kTlsSessionCacheSize = 256;
inline constexpr std::size_t kTls13TicketsPerHandshake = 2;

// The server's TLS configuration for one switch-on, shared by every connection:
// TLS 1.2 and 1.3, the suites and groups above, the identity's certificate for
// any server name, no client certificate, no ALPN, resumption from the cache
// only. Fails with "remote control: " and OpenSSL's message when the certificate
// or key cannot be loaded or do not belong together.
Result<std::shared_ptr<boost::asio::ssl::context>> make_server_tls_context(const TlsIdentity& identity);

}  // namespace qm::remote
