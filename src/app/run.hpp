#pragma once
#include <pthread.h>

#include <functional>
#include <optional>
#include <span>

#include "app/app_context.hpp"
#include "host/builder.hpp"

namespace qm::app {

// The process: assembles the application and runs the event loop. Never returns;
// a failed start-up ends the process with exit code 101 and a report on
// standard error.
[[noreturn]] void run(int argc, char** argv);

// Registers, in order, the native-dialog plug-in, the two managed states, the
// window-event hook and the command dispatch.
void assemble(host::Builder& builder);

// Builds the context, builds the application and runs it, ending the process
// with 101 when any of it fails.
[[noreturn]] void build_and_run(host::Builder& builder, int argc, char** argv);

// Seams for the start-up failure paths; the program itself uses the defaults.
struct StartupHooks {
    std::function<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)> create_thread;
    std::function<host::AppContext(std::span<const EmbeddedEntry>)> build_context;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
// Reports and ends the process with 101 when the thread cannot be made or
// delivers no context.
host::AppContext build_context_on_thread(std::span<const EmbeddedEntry> files, const StartupHooks& hooks = {});

// Reopens any of the standard descriptors 0-2 that is closed onto /dev/null, so a
// later report can never land in a file the program opened.
void reopen_standard_fds();

// Writes one report line to standard error; silently nothing when it is gone.
void report(std::string_view line);

inline constexpr int kStartupFailureExit = 101;
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

}  // namespace qm::app
