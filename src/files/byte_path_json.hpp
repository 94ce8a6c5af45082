#pragma once
#include <string>
#include <string_view>

#include "common/json_writer.hpp"

namespace qm::files {

// A path as the system gives it is bytes, and a name need not be UTF-8 (a file
// made under a Latin-1 locale). Shown with U+FFFD, two such names ("a\xff" and
// "a\xfe") would become one string, and "bad\xff.txt" the very string of an
// existing "bad\uFFFD.txt". So a path goes to the page with each byte that is
// not part of well-formed UTF-8 written as the lone surrogate U+DC80 + byte
// ("\udcff"), the mapping Python calls "surrogateescape": every path stays
// distinct, and the page can tell such a path (it is not well-formed UTF-16)
// and refuse to act on it. The command reader refuses lone surrogates, so the
// string can never come back as another file's name.
std::string byte_path_json(std::string_view bytes);

inline void write_byte_path(JsonWriter& w, std::string_view bytes) { w.raw(byte_path_json(bytes)); }

}  // namespace qm::files
