/*
 * Builds a JSON string literal in one pass over the bytes: well-formed UTF-8 gathers into runs
 * that json_string escapes, and each stray byte ends the run and gets an escape of its own.
 */
#include "files/byte_path_json.hpp"

#include "common/json_string.hpp"

namespace qm::files {

std::string byte_path_json(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = json_string(std::string_view());
    out.pop_back();  // reopen the literal; runs of text are appended without their quotes
    std::size_t run = 0;
    auto flush = [&](std::size_t end) {
        if (end > run) {
            std::string piece = json_string(bytes.substr(run, end - run));
            out.append(piece, 1, piece.size() - 2);
        }
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = c < 0x80 ? 1 : utf8_sequence_length(bytes, i);
        if (len != 0) {
            i += len;
            continue;
        }
        flush(i);
        out.append("\\udc");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
        run = ++i;
    }
    flush(bytes.size());
    out.push_back('"');
    return out;
}

}  // namespace qm::files
