#pragma once
#include <optional>
#include <string>

namespace qm::platform {

// The user's home folder: $HOME when set and non-empty, else the passwd entry.
std::optional<std::string> home_dir();
// The home folder of the passwd entry of the real user, ignoring $HOME.
std::optional<std::string> passwd_home_dir();

// $XDG_DATA_HOME when absolute, else <home>/.local/share.
std::optional<std::string> xdg_data_home();
// $XDG_CACHE_HOME when absolute, else <home>/.cache.
std::optional<std::string> xdg_cache_home();
// $XDG_CONFIG_HOME when absolute, else <home>/.config.
std::optional<std::string> xdg_config_home();

// $TMPDIR when absolute, else /tmp.
std::string temp_dir();

}  // namespace qm::platform
