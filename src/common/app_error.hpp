#pragma once
#include <string>
#include <utility>

#include "platform/value_or_error.hpp"

namespace qm {

// The one error of every front-end command. It leaves the core only as its
// display text, serialised as a JSON string.
class AppError {
public:
    enum class Kind { PaneNotFound, Pty, Io, Message, Watch, Remote, StateLockPoisoned };

    static AppError pane_not_found(std::string id) { return {Kind::PaneNotFound, std::move(id)}; }
    static AppError pty(std::string msg) { return {Kind::Pty, std::move(msg)}; }
    // An input/output failure described by an operating-system error code.
    static AppError io_errno(int code);
    // An input/output failure of the "permission denied" kind, made by the program itself.
    static AppError io_permission_denied() { return {Kind::Io, "permission denied"}; }
    // An input/output failure with a description of its own.
    static AppError io_message(std::string msg) { return {Kind::Io, std::move(msg)}; }
    static AppError message(std::string msg) { return {Kind::Message, std::move(msg)}; }
    static AppError watch(std::string msg) { return {Kind::Watch, std::move(msg)}; }
    static AppError remote(std::string msg) { return {Kind::Remote, std::move(msg)}; }
    static AppError state_lock_poisoned() { return {Kind::StateLockPoisoned, {}}; }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }

    std::string display() const;
    // The JSON form: one string holding the display text.
    std::string to_json() const;

    bool operator==(const AppError&) const = default;

private:
    AppError(Kind k, std::string p) : kind_(k), payload_(std::move(p)) {}
    Kind kind_;
    std::string payload_;
};

// The system's message for an error code, trailing white space removed, then
// " (os error N)".
std::string os_error_text(int code);

// A command's result: a value or an AppError.
template <class T>
using Result = platform::ValueOrError<T, AppError>;

struct Unit {
    bool operator==(const Unit&) const = default;
};
using VoidResult = Result<Unit>;

}  // namespace qm
