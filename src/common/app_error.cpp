/*
 * Builds the text the front end is shown for a failure: display() sets a prefix chosen by the kind
 * before the payload, and to_json() quotes the result as one JSON string.
 */
#include "common/app_error.hpp"

#include <cstring>

#include "common/json_string.hpp"

namespace qm {

std::string os_error_text(int code) {
    char buf[256];
    // The GNU strerror_r returns the message, which may not be in buf.
    const char* msg = strerror_r(code, buf, sizeof buf);
    std::string text(msg ? msg : "");
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    text += " (os error " + std::to_string(code) + ")";
    return text;
}

// On Linux, code 2 displays as "io error: No such file or directory (os error 2)".
AppError AppError::io_errno(int code) { return {Kind::Io, os_error_text(code)}; }

std::string AppError::display() const {
    switch (kind_) {
        case Kind::PaneNotFound: return "pane not found: " + payload_;
        case Kind::Pty: return "pty error: " + payload_;
        case Kind::Io: return "io error: " + payload_;
        case Kind::Message: return payload_;
        case Kind::Watch: return "watch error: " + payload_;
        case Kind::Remote: return "remote control: " + payload_;
        // The factory leaves the payload empty for this kind, so the text is fixed.
        case Kind::StateLockPoisoned: return "state lock poisoned";
    }
    return payload_;
}

std::string AppError::to_json() const { return json_string(display()); }

}  // namespace qm
