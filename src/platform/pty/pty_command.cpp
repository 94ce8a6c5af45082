#include "platform/pty/pty_command.hpp"

#include <unistd.h>

#include <cstring>

namespace qm::platform {

PtyCommand::PtyCommand(std::string program) : PtyCommand(std::move(program), process_env()) {}

PtyCommand::PtyCommand(std::string program, Env env) : env_(std::move(env)) { args_.push_back(std::move(program)); }

std::optional<std::string> PtyCommand::get_env(const std::string& name) const {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

PtyCommand::Env PtyCommand::process_env() {
    Env env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq || eq == *e) continue;
        env.emplace(std::string(static_cast<const char*>(*e), eq), std::string(eq + 1));
    }
    return env;
}

}  // namespace qm::platform
