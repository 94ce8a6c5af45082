#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "platform/owned_fd.hpp"

namespace qm::remote {

// Reads one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The folder of the remote-control files: "quillmere/remote" inside the user's
// configuration folder, which is $XDG_CONFIG_HOME when absolute, else
// $HOME/.config when $HOME is absolute, else <passwd home>/.config. None when
// no such folder can be named: there is deliberately no fallback to a shared
// temporary folder, where another local user could plant devices.json or keys.
std::optional<std::string> derive_remote_dir(const EnvLookup& env, const std::optional<std::string>& passwd_home);

// derive_remote_dir over this process's environment and passwd entry.
std::optional<std::string> remote_dir_from_environment();

// Creates the folder and its missing parents (0700), opens it without following
// a link, and checks that it is a directory owned by us that no other user may
// write to. Fails with "remote control: ..." when there is no folder or it is
// not safe, with "io error: ..." when it cannot be created or opened. Once it
// is open, temporary files that a killed write_private_file left behind are
// removed, and devices.json, audit.log and key.pem are made readable by us
// alone when they were not.
Result<platform::OwnedFd> open_remote_dir(const std::optional<std::string>& dir);

// Replaces `name` inside the opened folder with `bytes`: written to a private
// temporary file (0600) beside it, flushed to disk, then renamed over the
// target, so a reader sees the old file or the new one, never a torn one.
VoidResult write_private_file(const platform::OwnedFd& dir, std::string_view name, std::string_view bytes);

}  // namespace qm::remote
