#pragma once
#include <string>
#include <utility>
#include <variant>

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
class SysResult {
public:
    SysResult(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    SysResult(SysError e) : v_(std::in_place_index<1>, std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const SysError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, SysError> v_;
};

}  // namespace qm::platform
