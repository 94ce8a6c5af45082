/*
 * Gives the bind mode its two spellings and reads it back from JSON, alone or as the "bind" field
 * of a whole configuration.
 */
#include "remote/remote_config.hpp"

#include "common/json_read.hpp"
#include "common/json_record.hpp"

namespace qm::remote {

std::string_view serialize_bind_mode(BindMode mode) { return mode == BindMode::Loopback ? "loopback" : "lan"; }

std::string_view bind_mode_name(BindMode mode) { return mode == BindMode::Loopback ? "Loopback" : "Lan"; }

ReadResult<BindMode> read_bind_mode(const JsonValue& v) {
    auto index = read_variant(v, {"lan", "loopback"});
    if (!index) return index.error();
    // The index is the position in the list above, so "lan" gives 0 and "loopback" 1; reordering
    // that list without changing this test would swap the two modes.
    return *index == 0 ? BindMode::Lan : BindMode::Loopback;
}

ReadResult<RemoteConfig> deserialize_remote_config(const JsonValue& v) {
    RemoteConfig config;
    return RecordReader("RemoteConfig", DuplicateKeys::Reject)
        .required("bind", config.bind, read_bind_mode)
        .required("port", config.port, read_u16)
        .required("allowResize", config.allowResize, read_bool)
        .read(v, config);
}

}  // namespace qm::remote
