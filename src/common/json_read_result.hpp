#pragma once
#include <string>

#include "platform/value_or_error.hpp"

namespace qm {

// Why a JSON text or value was refused, as one line of text ("invalid type:
// null, expected a string", "missing field `user`").
struct ReadError {
    std::string text;
    bool operator==(const ReadError&) const = default;
};

// What a parser or reader gives: the value, or the ReadError that refused it.
template <class T>
using ReadResult = platform::ValueOrError<T, ReadError>;

}  // namespace qm
