#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm::platform {

// What to start in a pseudo-terminal: a program, its argument list (whose
// first element is the program text itself), an environment read and
// overridden by name, and an optional working folder.
class PtyCommand {
public:
    using Env = std::map<std::string, std::string>;

    // Starts from the environment this process would pass to a new program.
    explicit PtyCommand(std::string program);
    PtyCommand(std::string program, Env env);

    const std::string& program() const { return args_.front(); }
    const std::vector<std::string>& args() const { return args_; }
    void add_arg(std::string arg) { args_.push_back(std::move(arg)); }

    const Env& env() const { return env_; }
    std::optional<std::string> get_env(const std::string& name) const;
    void set_env(std::string name, std::string value) { env_[std::move(name)] = std::move(value); }

    const std::optional<std::string>& cwd() const { return cwd_; }
    void set_cwd(std::string dir) { cwd_ = std::move(dir); }

    // The environment of this process, first definition of a name winning,
    // less the names kept from programs.
    static Env process_env();
    // `name` was set in this process for its own helper processes (e.g. the
    // web engine's tuning); programs started in a pane do not inherit it.
    static void keep_from_programs(std::string name);

private:
    std::vector<std::string> args_;
    Env env_;
    std::optional<std::string> cwd_;
};

}  // namespace qm::platform
