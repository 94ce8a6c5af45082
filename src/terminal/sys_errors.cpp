/*
 * Turns a failed system step into an AppError; with code 0, the step text alone describes the
 * failure.
 */
#include "terminal/sys_errors.hpp"

namespace qm::terminal {

AppError pty_error(const platform::SysError& e) {
    return AppError::pty(e.code == 0 ? e.step : e.step + ": " + os_error_text(e.code));
}

AppError io_error(const platform::SysError& e) {
    return e.code == 0 ? AppError::io_message(e.step) : AppError::io_errno(e.code);
}

}  // namespace qm::terminal
