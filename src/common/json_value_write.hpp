#pragma once
#include <string>

#include "common/json_value.hpp"

namespace qm {

// Writes a parsed value back as compact JSON text: members in their order
// (repeated keys kept), integers as integers, strings escaped by the writer.
std::string write_json(const JsonValue& value);

}  // namespace qm
