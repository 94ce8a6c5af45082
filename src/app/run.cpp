/*
 * Takes the process from its first call to the event loop. run repairs the standard descriptors,
 * registers plug-ins, states and handlers on a builder, then builds the context on a separate
 * thread and starts the application. Start-up failures end in a report on standard error and an
 * immediate exit.
 */
#include "app/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/app_state.hpp"
#include "app/dispatch.hpp"
#include "app/window_cleanup.hpp"
#include "common/app_error.hpp"
#include "host/builder.hpp"
#include "remote/remote_state.hpp"

namespace qm::app {
namespace {

// Linux allows thread names of at most 15 characters and refuses longer ones; this one has 14.
constexpr const char* kContextThreadName = "qm-gen-context";

// Shared by the starting thread and the context thread. A result still empty after the join is the
// only sign of failure.
struct ContextJob {
    std::span<const EmbeddedEntry> files;
    const StartupHooks* hooks;
    std::optional<host::AppContext> result;
};

// Catches everything, because an exception that left a thread's entry function would terminate the
// process before the starting thread could report it.
void* context_thread_main(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    pthread_setname_np(pthread_self(), kContextThreadName);
    try {
        job->result = job->hooks->build_context ? job->hooks->build_context(job->files) : build_app_context(job->files);
    } catch (const ContextError& e) {
        report(std::string("thread '") + kContextThreadName + "' failed at " + e.where().file_name() + ":" +
               std::to_string(e.where().line()) + ": " + e.what());
    } catch (const std::exception& e) {
        report(std::string("thread '") + kContextThreadName + "' failed: " + e.what());
    } catch (...) {
        report(std::string("thread '") + kContextThreadName + "' failed");
    }
    return nullptr;
}

[[noreturn]] void fail_startup(std::string_view line) {
    report(line);
    // _exit runs no static destructors or atexit handlers.
    _exit(kStartupFailureExit);
}

}  // namespace

void report(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write may take only part of the text, so the loop goes on from where it stopped.
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // no standard error: the report is skipped
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void reopen_standard_fds() {
    // open returns the lowest free number, so going upwards a closed 0 is normally filled by the
    // open itself.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd < 0) continue;
        // When the numbers match, the descriptor is already in place and closing it would undo the
        // repair.
        if (null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

host::AppContext build_context_on_thread(std::span<const EmbeddedEntry> files, const StartupHooks& hooks) {
    // The job lives on this stack frame, so the join below must come before any return.
    ContextJob job{files, &hooks, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    int rc = hooks.create_thread ? hooks.create_thread(&thread, &attr, &context_thread_main, &job)
                                 : pthread_create(&thread, &attr, &context_thread_main, &job);
    pthread_attr_destroy(&attr);
    // pthread functions return their error code and need not set errno, hence rc.
    if (rc != 0) fail_startup("unable to create thread with 8MiB stack: " + os_error_text(rc));
    pthread_join(thread, nullptr);
    if (!job.result) fail_startup("the generated application context failed during its creation");
    return std::move(*job.result);
}

void assemble(host::Builder& builder) {
    builder.plugin(host::dialog_plugin());
    builder.plugin(host::selection_plugin());
    // Commands and the window hook look both states up through the host.
    builder.manage(std::make_unique<AppState>());
    builder.manage(remote::remote_state_new());
    builder.on_window_event(&on_window_destroyed);
    builder.invoke_handler(&invoke_handler);
}

void build_and_run(host::Builder& builder, int argc, char** argv) {
    try {
        host::HostOptions options;
        // Starts at 1 to skip the program name; other arguments are ignored.
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;

        host::AppContext context = build_context_on_thread(embedded_table());

        auto built = builder.build(std::move(context), options);
        if (auto* error = std::get_if<std::string>(&built)) fail_startup("error while running application: " + *error);
        std::get<std::unique_ptr<host::App>>(built)->run();
    } catch (const std::exception& e) {
        fail_startup(std::string("error while running application: ") + e.what());
    } catch (...) {
        fail_startup("error while running application");
    }
    _exit(kStartupFailureExit);  // the event loop never hands control back
}

void run(int argc, char** argv) {
    // Must come first: a file opened earlier could be given a closed standard descriptor's number.
    reopen_standard_fds();
    host::Builder builder;
    assemble(builder);
    build_and_run(builder, argc, argv);
}

}  // namespace qm::app
