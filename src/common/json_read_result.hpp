#pragma once
#include <string>
#include <utility>
#include <variant>

namespace qm {

// Why a JSON text or value was refused, as one line of text ("invalid type:
// null, expected a string", "missing field `user`").
struct ReadError {
    std::string text;
    bool operator==(const ReadError&) const = default;
};

// What a parser or reader gives: the value, or the ReadError that refused it.
template <class T>
class ReadResult {
public:
    using value_type = T;

    ReadResult(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    ReadResult(ReadError e) : v_(std::in_place_index<1>, std::move(e)) {}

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
    const ReadError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, ReadError> v_;
};

}  // namespace qm
