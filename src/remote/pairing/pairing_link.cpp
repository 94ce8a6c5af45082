/*
 * Joins the fields in the fixed order h, p, f, c, v, with the port as decimal text, so 8080
 * becomes "&p=8080".
 */
#include "remote/pairing/pairing_link.hpp"

#include "common/base64.hpp"
#include "remote/byte_text.hpp"

namespace qm::remote {

std::string pairing_url(std::string_view host, std::uint16_t port, const Sha256& fingerprint, std::string_view code) {
    std::string url = "quillmere://pair?h=";
    url += host;
    url += "&p=" + std::to_string(port);
    url += "&f=" + base64url_encode(fingerprint);
    url += "&c=";
    url += code;
    url += "&v=1";
    return url;
}

}  // namespace qm::remote
