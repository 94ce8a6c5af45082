/*
 * Holds a program, its arguments and its environment, which is copied from this process at
 * construction unless the caller supplies one. The names to leave out sit in one process-wide set
 * behind a mutex; adding a name affects later copies, not commands already built.
 */
#include "platform/pty/pty_command.hpp"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

namespace qm::platform {
namespace {

struct KeptNames {
    std::mutex mutex;
    std::set<std::string, std::less<>> names;
};

KeptNames& kept_names() {
    static KeptNames kept;
    return kept;
}

}  // namespace

PtyCommand::PtyCommand(std::string program) : PtyCommand(std::move(program), process_env()) {}

PtyCommand::PtyCommand(std::string program, Env env) : env_(std::move(env)) { args_.push_back(std::move(program)); }

std::optional<std::string> PtyCommand::get_env(const std::string& name) const {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

PtyCommand::Env PtyCommand::process_env() {
    KeptNames& kept = kept_names();
    std::lock_guard<std::mutex> lock(kept.mutex);
    Env env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Skips entries without a name. Only the first '=' splits, so A=b=c gives A the value b=c.
        if (!eq || eq == *e) continue;
        std::string name(static_cast<const char*>(*e), eq);
        if (kept.names.contains(name)) continue;
        env.emplace(std::move(name), std::string(eq + 1));
    }
    return env;
}

void PtyCommand::keep_from_programs(std::string name) {
    KeptNames& kept = kept_names();
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.names.insert(std::move(name));
}

}  // namespace qm::platform
