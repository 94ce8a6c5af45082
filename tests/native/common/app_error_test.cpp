/*
 * Pins the exact text of each error kind, and its JSON form, in which the display text becomes a
 * single escaped string.
 */
#include "common/app_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace qm {
namespace {

TEST(AppError, DisplayTexts) {
    struct Case {
        AppError error;
        std::string text;
    };
    // An errno error carries the system's text and number, while io_permission_denied has a fixed
    // lower-case text without a number. A plain message has no prefix, so an empty one displays as
    // nothing.
    const Case cases[] = {
        {AppError::pane_not_found("pane-7"), "pane not found: pane-7"},
        {AppError::pane_not_found(""), "pane not found: "},
        {AppError::pty("openpty failed"), "pty error: openpty failed"},
        {AppError::io_errno(ENOENT), "io error: No such file or directory (os error 2)"},
        {AppError::io_errno(EACCES), "io error: Permission denied (os error 13)"},
        {AppError::io_permission_denied(), "io error: permission denied"},
        {AppError::message(""), ""},
        {AppError::message("binary file"), "binary file"},
        {AppError::watch("no inotify"), "watch error: no inotify"},
        {AppError::remote("remote control is not enabled"), "remote control: remote control is not enabled"},
        {AppError::state_lock_poisoned(), "state lock poisoned"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(AppError, SerialisesAsOneEscapedJsonString) {
    EXPECT_EQ(AppError::pane_not_found("a\"b\\c\nd").to_json(), R"("pane not found: a\"b\\c\nd")");
    EXPECT_EQ(AppError::message("").to_json(), R"("")");
    EXPECT_EQ(AppError::message(std::string("\x01\x1f", 2)).to_json(), R"("\u0001\u001f")");
}

}  // namespace
}  // namespace qm
