#pragma once
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "remote/byte_text.hpp"

namespace qm::remote {

// One RFC 7468 block: BEGIN line, base64 in lines of 64 characters, END line,
// every line ended by "\n" and nothing before or after.
std::string pem_encode(std::string_view label, std::span<const std::uint8_t> bytes);

struct PemBlock {
    std::string label;
    Bytes der;
};

// The first block of `text` whose label is one of `labels`; blocks with other
// labels before it are skipped. Nothing when there is none or when the text
// stops being well-formed PEM before one is found (a BEGIN without its END).
std::optional<PemBlock> first_pem_block(std::string_view text, std::initializer_list<std::string_view> labels);

}  // namespace qm::remote
