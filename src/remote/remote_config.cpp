#include "remote/remote_config.hpp"

namespace qm::remote {

std::string_view serialize_bind_mode(BindMode mode) { return mode == BindMode::Loopback ? "loopback" : "lan"; }

std::string_view bind_mode_name(BindMode mode) { return mode == BindMode::Loopback ? "Loopback" : "Lan"; }

}  // namespace qm::remote
