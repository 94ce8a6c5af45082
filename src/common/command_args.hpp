#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json_read.hpp"
#include "common/json_value.hpp"

namespace qm {

// Reads a command's page arguments from its payload object, one key at a
// time in the order the caller asks for them. The first failure is kept and
// every later call does nothing (its reader does not run, no channel is made),
// so a command reads all its arguments and then checks once:
//
//   CommandArgs args("write_pty", payload);
//   std::string pane_id;
//   std::vector<std::uint8_t> data;
//   args.required("paneId", pane_id, read_text).required("data", data, read_bytes);
//   if (!args) return reject(args.error());
//
// Keys are looked up in the payload object (the last occurrence of a repeated
// key counts; a payload that is no object holds no keys); keys the command
// does not ask for are ignored. Rejection texts:
//   required key absent      command <name> missing required key <key>
//   value refused            invalid args `<key>` for command `<name>`: <reader text>
//   not a channel reference  invalid channel `<key>` for command `<name>`: expected a channel reference, found <found>
class CommandArgs {
public:
    CommandArgs(std::string_view command, const JsonValue& payload) : command_(command), payload_(payload) {}

    // A value that must be given; null goes to the reader (which refuses it
    // unless null is one of its values).
    template <class T, JsonReader R>
    CommandArgs& required(std::string_view key, T& out, R reader) {
        if (const JsonValue* v = lookup(key, true)) store(key, out, reader(*v));
        return *this;
    }

    // A value that may be absent or null, both meaning "not given" (nullopt).
    template <class T, JsonReader R>
    CommandArgs& optional(std::string_view key, std::optional<T>& out, R reader) {
        const JsonValue* v = lookup(key, false);
        if (!v || v->is_null()) {
            out.reset();
            return *this;
        }
        auto r = reader(*v);
        if (!r) {
            refuse(key, r.error());
        } else {
            out = std::move(*r);
        }
        return *this;
    }

    // A channel the page passed: `to_channel` (supplied by the host) turns the
    // raw value into a channel bound to the calling view, or gives nullopt
    // when the value is not a channel reference. It is not called once an
    // earlier argument failed.
    template <class C, class F>
    CommandArgs& channel(std::string_view key, std::optional<C>& out, F&& to_channel) {
        const JsonValue* v = lookup(key, true);
        if (!v) return *this;
        std::optional<C> ch = to_channel(*v);
        if (!ch) {
            refuse_channel(key, *v);
        } else {
            out = std::move(ch);
        }
        return *this;
    }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // The rejection text of the first failure; empty while none failed.
    const std::string& error() const;

private:
    // The value under `key`, or nullptr when a failure came before or the key
    // is absent (for a required key that is itself the failure).
    const JsonValue* lookup(std::string_view key, bool required);
    template <class T, class U>
    void store(std::string_view key, T& out, ReadResult<U>&& r) {
        if (!r) {
            refuse(key, r.error());
        } else {
            out = std::move(*r);
        }
    }
    void refuse(std::string_view key, const ReadError& e);
    void refuse_channel(std::string_view key, const JsonValue& v);

    std::string command_;
    const JsonValue& payload_;
    std::optional<std::string> error_;
};

// The key of the page client's channel reference, {"__qmChannel": 7}.
inline constexpr std::string_view kChannelReferenceKey = "__qmChannel";

// The id of a channel reference: an object whose one member is
// kChannelReferenceKey with a u64; nullopt for anything else.
std::optional<std::uint64_t> channel_reference_id(const JsonValue& v);

}  // namespace qm
