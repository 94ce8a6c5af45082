/*
 * Looks up arguments and words the rejections for the templates in the header. Setting error_ is
 * what stops later reads, since lookup() then returns nullptr.
 */
#include "common/command_args.hpp"

#include "common/json_read_error.hpp"

namespace qm {

const std::string& CommandArgs::error() const {
    // Gives the returned reference something that outlives the call when nothing has failed.
    static const std::string none;
    return error_ ? *error_ : none;
}

const JsonValue* CommandArgs::lookup(std::string_view key, bool required) {
    if (error_) return nullptr;
    const JsonValue* v = payload_.find(key);
    if (!v && required) error_ = "command " + command_ + " missing required key " + std::string(key);
    return v;
}

void CommandArgs::refuse(std::string_view key, const ReadError& e) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + e.text;
}

void CommandArgs::refuse_channel(std::string_view key, const JsonValue& v) {
    error_ = "invalid channel `" + std::string(key) + "` for command `" + command_ +
             "`: expected a channel reference, found " + describe_found(v);
}

std::optional<std::uint64_t> channel_reference_id(const JsonValue& v) {
    // The size test must precede front(), which needs a member. {"__qmChannel": 7} yields 7; a
    // second member yields nullopt.
    if (!v.is_object() || v.as_object().size() != 1) return std::nullopt;
    const JsonMember& m = v.as_object().front();
    if (m.key != kChannelReferenceKey) return std::nullopt;
    return m.value.to_u64();
}

}  // namespace qm
