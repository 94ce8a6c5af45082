#pragma once
#include <string>
#include <string_view>

#include "common/app_error.hpp"

namespace qm::files {

// An MSYS drive path ("/c", "/c/rest") in its Windows form ("C:\", "C:\rest" with every
// "/" of the rest turned into "\"); any other text unchanged. Does not trim.
std::string msys_to_windows_path(std::string_view s);

// The platform's reading of a path the page sent. Drive paths only mean something to
// a Windows file system; here "/c/x" is an ordinary folder, so the hook passes every
// path through as it is.
std::string to_platform_path(std::string_view s);

// What every path-taking file command does with its "path" argument: trim Unicode
// white space, then apply the platform hook.
std::string command_path(std::string_view raw);

// A path holding a NUL byte would silently name a shorter path at the system call;
// such a path is refused as an input/output failure instead.
VoidResult check_no_nul(std::string_view path);

}  // namespace qm::files
