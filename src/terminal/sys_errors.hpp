#pragma once
#include "common/app_error.hpp"
#include "platform/sys_result.hpp"

namespace qm::terminal {

// A pseudo-terminal failure: "pty error: " with the step and the system error.
AppError pty_error(const platform::SysError& e);

// A failure writing generated files: "io error: " with the system's
// description, or the refusal's own text when the program refused.
AppError io_error(const platform::SysError& e);

}  // namespace qm::terminal
