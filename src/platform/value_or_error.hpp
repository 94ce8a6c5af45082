#pragma once
#include <utility>
#include <variant>

namespace qm::platform {

// A value or the error that stands in its place. Each layer names its own error
// type: SysResult (platform/sys_result.hpp) and Result (common/app_error.hpp).
template <class T, class E>
class ValueOrError {
public:
    ValueOrError(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    ValueOrError(E e) : v_(std::in_place_index<1>, std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

}  // namespace qm::platform
