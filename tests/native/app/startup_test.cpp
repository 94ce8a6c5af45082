/*
 * Exercises program start at three levels: the constants held in the application context, the
 * thread that builds it, and the real binary run with no display. The thread tests replace one
 * step of build_context_on_thread through StartupHooks, then either read values back or, as death
 * tests, match exit code 101 and the whole standard error text. The last two tests share
 * run_without_display, which forks, executes the program and returns its exit code with what
 * arrived on a pipe.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/app_context.hpp"
#include "app/app_state.hpp"
#include "app/run.hpp"

namespace qm::app {
namespace {

TEST(AppStateTest, MapsStartEmpty) {
    AppState state;
    EXPECT_TRUE(state.panes.panes.lock()->empty());
    EXPECT_TRUE(state.panes.handoff.lock()->empty());
    EXPECT_TRUE(state.watches.watchers.lock()->empty());
}

TEST(AppContextTest, Constants) {
    host::AppContext ctx = build_app_context(embedded_table());
    EXPECT_EQ(ctx.config.product_name, "Quillmere");
    EXPECT_EQ(ctx.config.version, "0.2.0");
    EXPECT_EQ(ctx.config.identifier, "com.quillmere.app");
    ASSERT_EQ(ctx.config.windows.size(), 1u);
    const host::WindowConfig& w = ctx.config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Quillmere");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.width, 1024);
    EXPECT_EQ(w.height, 680);
    EXPECT_EQ(w.min_width, 480);
    EXPECT_EQ(w.min_height, 320);
    EXPECT_FALSE(w.max_width.has_value());
    EXPECT_FALSE(ctx.config.security.csp.has_value());
    EXPECT_EQ(ctx.config.dev_url.port, 1420);
    EXPECT_EQ(ctx.package_info.version.major, 0u);
    EXPECT_EQ(ctx.package_info.version.minor, 2u);
    EXPECT_EQ(ctx.package_info.version.patch, 0u);
    EXPECT_TRUE(ctx.package_info.version.pre.empty());
    EXPECT_EQ(ctx.package_info.description, "A minimalistic, keyboard-driven terminal emulator");
    EXPECT_EQ(ctx.package_info.package_name, "quillmere");
    EXPECT_EQ(ctx.default_window_icon.width, 16);
    // 1024 bytes are 256 pixels of four bytes, so 16 rows at the width checked above.
    EXPECT_EQ(ctx.default_window_icon.rgba.size(), 1024u);
    EXPECT_EQ(ctx.default_window_icon.rgba.data(), default_icon_rgba().data());  // borrowed, not copied
}

TEST(AppContextTest, ParsersRefuseBadConstants) {
    EXPECT_THROW(parse_semver("0.2"), ContextError);
    // Semantic versioning forbids a leading zero in a numeric part, so "01" is refused although it
    // reads as 1.
    EXPECT_THROW(parse_semver("01.2.0"), ContextError);
    EXPECT_THROW(parse_url("localhost:1420"), ContextError);
    // A port has 16 bits, so 99999 is above the highest value, 65535.
    EXPECT_THROW(parse_url("http://localhost:99999"), ContextError);
    // The pre-release part stops at the plus sign: "b5" is build metadata and must not end up in
    // it.
    EXPECT_EQ(parse_semver("1.2.3-rc.1+b5").pre, "rc.1");
}

TEST(StartupDeathTest, ContextThreadCannotBeCreated) {
    // The threadsafe style runs the test binary afresh for the dying statement instead of carrying
    // on in a bare fork, which matters for code that deals in threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StartupHooks hooks;
    // pthread_create returns its error and does not set errno, so the fake returns EAGAIN, which
    // Linux numbers 11, as the expected text shows.
    hooks.create_thread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
    EXPECT_EXIT(build_context_on_thread(embedded_table(), hooks), testing::ExitedWithCode(101),
                "^unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error 11\\)\n$");
}

TEST(StartupDeathTest, ContextBuilderFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StartupHooks hooks;
    // The return type has to be spelled out, as a lambda that just throws would be deduced to
    // return void.
    hooks.build_context = [](std::span<const EmbeddedEntry>) -> host::AppContext { throw ContextError("invalid url: x"); };
    EXPECT_EXIT(build_context_on_thread(embedded_table(), hooks), testing::ExitedWithCode(101),
                "^thread 'qm-gen-context' failed at .*startup_test\\.cpp:[0-9]+: invalid url: x\n"
                "the generated application context failed during its creation\n$");
}

TEST(StartupTest, ContextThreadHasItsStackAndName) {
    StartupHooks hooks;
    std::size_t stack = 0;
    std::string name;
    // This runs on the new thread, so pthread_self() names that thread. The captured locals are
    // read after build_context_on_thread has returned.
    hooks.build_context = [&](std::span<const EmbeddedEntry> files) {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        return build_app_context(files);
    };
    host::AppContext ctx = build_context_on_thread(embedded_table(), hooks);
    EXPECT_GE(stack, kContextStackBytes);
    EXPECT_EQ(name, "qm-gen-context");
    EXPECT_EQ(ctx.config.identifier, "com.quillmere.app");
}

struct Outcome {
    int exit_code;
    std::string err;
};

// Runs the real program with no display; `close_stderr` starts it with fd 2 closed.
Outcome run_without_display(bool close_stderr) {
    int pipefd[2];
    EXPECT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        close(pipefd[0]);
        if (close_stderr) {
            close(2);
            // The pipe's write end stays open as fd 3+ so a leak into it would show.
        } else {
            dup2(pipefd[1], 2);
        }
        execl(QM_BINARY, QM_BINARY, static_cast<char*>(nullptr));
        // Reached when execl fails; 127 cannot be taken for the expected 101, and _exit keeps the
        // child from running the test program's exit handlers.
        _exit(127);
    }
    // The parent must drop its own write end, or the read loop below would never see the end of
    // the pipe.
    close(pipefd[1]);
    std::string err;
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = read(pipefd[0], buf.data(), buf.size())) > 0) err.append(buf.data(), static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
    // exit.
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which fails the comparison with
    // 101.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST(StartupTest, NoDisplayExits101WithReport) {
    Outcome o = run_without_display(false);
    EXPECT_EQ(o.exit_code, 101);
    EXPECT_NE(o.err.find("error while running application: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("cannot open display"), std::string::npos) << o.err;
}

TEST(StartupTest, NoDisplayWithStandardErrorClosedStillExits101) {
    Outcome o = run_without_display(true);
    EXPECT_EQ(o.exit_code, 101);
    EXPECT_EQ(o.err, "");  // nothing leaked into a descriptor the program did not own
}

}  // namespace
}  // namespace qm::app
