/*
 * Supplies a TLS certificate with its private key: loads the pair from the remote folder, or makes
 * a P-256 key and a self-signed certificate and stores both. A loaded pair counts only once both
 * files have been decoded, parsed and matched with each other; a failure there leads to a new pair
 * rather than an error. Failing to open the folder, to generate or to write does reach the caller.
 * Both paths hash the certificate's DER bytes, so a stored pair keeps its fingerprint between
 * loads.
 */
#include "remote/crypto/identity.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <optional>

#include "common/unicode_text.hpp"
#include "platform/random.hpp"
#include "remote/byte_text.hpp"
#include "remote/crypto/openssl_ptr.hpp"
#include "remote/crypto/pem.hpp"
#include "remote/crypto/sha256.hpp"
#include "remote/host_info.hpp"
#include "remote/remote_dir.hpp"
#include "remote/remote_files.hpp"

namespace qm::remote {
namespace {

constexpr const char* kCommonName = "Quillmere Remote";
constexpr long kDaysBefore = 1;     // covers a phone whose clock is a little behind
constexpr long kDaysAfter = 3650;

// Each d2i call moves p past what it parsed, so comparing p with the end of the buffer refuses
// trailing bytes after a well-formed key.
EvpPkeyPtr parse_key(KeyKind kind, const Bytes& der) {
    const unsigned char* p = der.data();
    long len = static_cast<long>(der.size());
    switch (kind) {
        case KeyKind::Pkcs8: {
            Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len));
            if (!info || p != der.data() + len) return nullptr;
            return EvpPkeyPtr(EVP_PKCS82PKEY(info.get()));
        }
        case KeyKind::Pkcs1: {
            EvpPkeyPtr k(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, len));
            return p == der.data() + len ? std::move(k) : nullptr;
        }
        case KeyKind::Sec1: {
            EvpPkeyPtr k(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, len));
            return p == der.data() + len ? std::move(k) : nullptr;
        }
    }
    return nullptr;
}

// The pair on disk, when both files read as text, hold the blocks we need and
// make a certificate and a key that belongs to it.
std::optional<TlsIdentity> load_identity(const platform::OwnedFd& dir) {
    auto cert_file = read_private_file(dir, kCertFile);
    auto key_file = read_private_file(dir, kKeyFile);
    if (!cert_file || !key_file || !is_valid_utf8(cert_file->bytes) || !is_valid_utf8(key_file->bytes))
        return std::nullopt;
    auto cert_block = first_pem_block(cert_file->bytes, {"CERTIFICATE"});
    if (!cert_block) return std::nullopt;
    auto key_block = first_pem_block(key_file->bytes, {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"});
    if (!key_block) return std::nullopt;

    TlsIdentity id;
    id.cert_der = std::move(cert_block->der);
    // Anything but the first two labels is taken as Sec1, so a label added to the list above needs
    // its own case here.
    id.key_kind = key_block->label == "PRIVATE KEY"       ? KeyKind::Pkcs8
                      : key_block->label == "RSA PRIVATE KEY" ? KeyKind::Pkcs1
                                                              : KeyKind::Sec1;
    id.key_der = std::move(key_block->der);

    // A pair the TLS library would refuse later would make every switch-on fail
    // for good; treat it like a missing pair instead.
    const unsigned char* p = id.cert_der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(id.cert_der.size())));
    EvpPkeyPtr key = parse_key(id.key_kind, id.key_der);
    bool usable = cert && p == id.cert_der.data() + id.cert_der.size() && key && X509_check_private_key(cert.get(), key.get()) == 1;
    // Parses that failed leave entries in OpenSSL's error queue for this thread, which a later
    // message could report by mistake.
    ERR_clear_error();
    if (!usable) return std::nullopt;

    // Our private key must not stay readable by other accounts.
    if (key_file->owned_by_us && (key_file->mode & 0077) != 0) restrict_to_owner(dir, kKeyFile);
    id.fingerprint = sha256_digest(id.cert_der);
    return id;
}

bool all_ascii(const std::string& s) {
    // Read as unsigned char, because a signed char would make bytes from 0x80 up negative and let
    // them pass.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool add_dns(GENERAL_NAMES* names, const std::string& dns) {
    GeneralNamePtr gn(GENERAL_NAME_new());
    ASN1_IA5STRING* ia5 = ASN1_IA5STRING_new();
    if (!gn || !ia5 || !ASN1_STRING_set(ia5, dns.data(), static_cast<int>(dns.size()))) {
        // Nothing owns the string yet, so it is freed by hand; a null one is ignored.
        ASN1_IA5STRING_free(ia5);
        return false;
    }
    // From here gn owns the string, and a separate free would free it twice.
    GENERAL_NAME_set0_value(gn.get(), GEN_DNS, ia5);
    return sk_GENERAL_NAME_push(names, gn.release()) > 0;
}

bool add_ip(GENERAL_NAMES* names, const Ipv4Address& ip) {
    GeneralNamePtr gn(GENERAL_NAME_new());
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    if (!gn || !os || !ASN1_OCTET_STRING_set(os, ip.octets.data(), 4)) {
        ASN1_OCTET_STRING_free(os);
        return false;
    }
    GENERAL_NAME_set0_value(gn.get(), GEN_IPADD, os);
    return sk_GENERAL_NAME_push(names, gn.release()) > 0;
}

// The subject alternative names, in this order: localhost, 127.0.0.1, the host
// name when it is plain ASCII, the network address when there is one.
GeneralNamesPtr alt_names() {
    GeneralNamesPtr names(sk_GENERAL_NAME_new_null());
    if (!names) return nullptr;
    bool ok = add_dns(names.get(), "localhost") && add_ip(names.get(), Ipv4Address{{127, 0, 0, 1}});
    std::string host = host_name();
    if (ok && all_ascii(host)) ok = add_dns(names.get(), host);
    if (auto lan = local_lan_ipv4(); ok && lan) ok = add_ip(names.get(), *lan);
    return ok ? std::move(names) : nullptr;
}

Result<TlsIdentity> generate_identity(std::chrono::system_clock::time_point now) {
    auto fail = [](const char* what) { return AppError::remote(openssl_error_text(what)); };
    // Starts from an empty error queue, so that a failure below is not described by an older,
    // unrelated error.
    ERR_clear_error();
    EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) return fail("cannot generate the P-256 key");

    X509Ptr cert(X509_new());
    if (!cert || !X509_set_version(cert.get(), X509_VERSION_3)) return fail("cannot make the certificate");

    // A random positive serial of 16 bytes, as certificate generators do.
    std::uint8_t serial_bytes[16];
    if (!platform::fill_random(serial_bytes)) return AppError::remote("the random generator failed");
    // Clears the sign bit, so DER needs no extra leading zero byte: a first byte of F3 becomes 73
    // and the number still fits in 16 bytes.
    serial_bytes[0] &= 0x7F;
    BignumPtr serial_bn(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
    Asn1IntegerPtr serial(serial_bn ? BN_to_ASN1_INTEGER(serial_bn.get(), nullptr) : nullptr);
    if (!serial || !X509_set_serialNumber(cert.get(), serial.get())) return fail("cannot set the serial number");

    // The pointer refers to the name inside the certificate, so the entry is added in place and
    // nothing is freed here. Using it as the issuer too fits a certificate signed with its own
    // key.
    X509_NAME* subject = X509_get_subject_name(cert.get());
    if (!X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(kCommonName), -1, -1, 0) ||
        !X509_set_issuer_name(cert.get(), subject))
        return fail("cannot set the certificate's name");

    time_t t = std::chrono::system_clock::to_time_t(now);
    // Both ends count from the same t, giving a span of 3651 days.
    if (!X509_time_adj_ex(X509_getm_notBefore(cert.get()), -kDaysBefore, 0, &t) ||
        !X509_time_adj_ex(X509_getm_notAfter(cert.get()), kDaysAfter, 0, &t))
        return fail("cannot set the validity period");

    GeneralNamesPtr names = alt_names();
    if (!names || X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1)
        return fail("cannot add the subject alternative names");

    // Signing comes after the other fields are set, because the signature covers them. X509_sign
    // returns the signature's length, hence the test for a positive number.
    if (!X509_set_pubkey(cert.get(), key.get()) || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return fail("cannot sign the certificate");

    TlsIdentity id;
    unsigned char* der = nullptr;
    int n = i2d_X509(cert.get(), &der);
    if (n <= 0) return fail("cannot encode the certificate");
    id.cert_der.assign(der, der + n);
    OPENSSL_free(der);

    Pkcs8Ptr p8(EVP_PKEY2PKCS8(key.get()));
    // Back to null so that OpenSSL allocates a new buffer; otherwise it would write through the
    // pointer just freed.
    der = nullptr;
    n = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &der) : 0;
    if (n <= 0) return fail("cannot encode the private key");
    id.key_der.assign(der, der + n);
    id.key_kind = KeyKind::Pkcs8;
    // This buffer held the private key, so it is wiped as well as freed.
    OPENSSL_clear_free(der, static_cast<std::size_t>(n));

    id.fingerprint = sha256_digest(id.cert_der);
    return id;
}

}  // namespace

Result<std::shared_ptr<const TlsIdentity>> load_or_create_identity(const std::optional<std::string>& remote_dir,
                                                                   std::chrono::system_clock::time_point now) {
    auto dir = open_remote_dir(remote_dir);
    if (!dir) return dir.error();
    if (auto loaded = load_identity(*dir)) return std::make_shared<const TlsIdentity>(std::move(*loaded));

    auto made = generate_identity(now);
    if (!made) return made.error();
    // The certificate first: a failure between the two writes leaves a pair that
    // does not match, which the next switch-on replaces.
    if (auto r = write_private_file(*dir, kCertFile, pem_encode("CERTIFICATE", made->cert_der)); !r) return r.error();
    std::string key_pem = pem_encode("PRIVATE KEY", made->key_der);
    auto written = write_private_file(*dir, kKeyFile, key_pem);
    // Wiped before the write's outcome is checked, so the key text is cleared on the failure path
    // too.
    OPENSSL_cleanse(key_pem.data(), key_pem.size());
    if (!written) return written.error();
    return std::make_shared<const TlsIdentity>(std::move(*made));
}

}  // namespace qm::remote
