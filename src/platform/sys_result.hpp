#pragma once
#include <string>

#include "platform/value_or_error.hpp"

namespace qm::platform {

// A failed operating-system step: what was being done and the errno it gave.
// A code of 0 means no system error: `step` is then the whole description
// (a refusal the program made itself).
struct SysError {
    std::string step;
    int code = 0;

    bool operator==(const SysError&) const = default;
};

struct Done {
    bool operator==(const Done&) const = default;
};

// The platform layer's result: a value or a SysError. The layers above turn
// the error into their own error type with its display text.
template <class T = Done>
using SysResult = ValueOrError<T, SysError>;

}  // namespace qm::platform
