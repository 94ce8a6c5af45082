/*
 * Writes PEM text by hand and reads it back with OpenSSL's PEM reader over an in-memory BIO.
 */
#include "remote/crypto/pem.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <climits>

#include "common/base64.hpp"
#include "remote/crypto/openssl_ptr.hpp"

namespace qm::remote {

std::string pem_encode(std::string_view label, std::span<const std::uint8_t> bytes) {
    std::string b64 = base64_encode(bytes);
    std::string out = "-----BEGIN " + std::string(label) + "-----\n";
    // 48 bytes encode to 64 characters, one full line; 50 bytes give 68, so lines of 64 and 4.
    for (std::size_t i = 0; i < b64.size(); i += 64) {
        out.append(b64, i, 64);
        out.push_back('\n');
    }
    out += "-----END " + std::string(label) + "-----\n";
    return out;
}

std::optional<PemBlock> first_pem_block(std::string_view text, std::initializer_list<std::string_view> labels) {
    // The BIO takes its length as an int, so a longer text is refused before the cast could change
    // its size.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) return std::nullopt;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        // Fails at the end of the text and on any malformed block alike.
        if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) {
            // Reaching the end also queues an OpenSSL error, which openssl_error_text would
            // otherwise report for a later failure.
            ERR_clear_error();
            return std::nullopt;
        }
        std::string label(name);
        Bytes der(data, data + len);
        // The reader allocates all three anew for each block, so skipped blocks are freed too.
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (std::find(labels.begin(), labels.end(), label) != labels.end()) return PemBlock{std::move(label), std::move(der)};
    }
}

}  // namespace qm::remote
