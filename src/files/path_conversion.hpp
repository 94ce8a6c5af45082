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

// What every path-taking file command does with its "path" argument. A path that
// names an existing entry as given, or a name in a folder that exists as given, is
// used exactly: names may begin or end with blanks ("trail "), and the strings a
// listing returns must come back to the same file, also once it is gone (a save of
// a removed "dir/trail " recreates it and never writes "dir/trail"; its stamp is
// "missing", not that of "dir/trail"). Only text that names nothing even in its
// folder part is trimmed of Unicode white space: a pasted " /home/u\n". The
// platform hook applies to the result.
std::string command_path(std::string_view raw);

// A path holding a NUL byte would silently name a shorter path at the system call;
// such a path is refused as an input/output failure instead.
VoidResult check_no_nul(std::string_view path);

}  // namespace qm::files
