#pragma once
#include <utility>
#include <variant>

namespace qm::platform {

// A value or the error that stands in its place: the one result template of the
// code base. Each layer names its own error type and an alias: SysResult
// (platform/sys_result.hpp), Result (common/app_error.hpp), ReadResult
// (common/json_read_result.hpp), PaneFrameResult (remote/server/pane_frame.hpp).
template <class T, class E>
class ValueOrError {
public:
    using value_type = T;

    ValueOrError(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    ValueOrError(E e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

}  // namespace qm::platform
