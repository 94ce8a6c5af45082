#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/proc_info.hpp"
#include "support/pty_capture.hpp"

namespace qm::platform {
namespace {

using namespace std::chrono_literals;
using testing::PtyCapture;

PtyCommand::Env base_env() { return {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"LC_ALL", "C"}}; }

PtyCommand sh(const std::string& script) {
    PtyCommand c("/bin/sh", base_env());
    c.add_arg("-c");
    c.add_arg(script);
    return c;
}

std::unique_ptr<PtyCapture> start(const PtyCommand& c, PtySize size = {}) {
    SysError err;
    auto cap = PtyCapture::start(c, size, &err);
    EXPECT_TRUE(cap) << err.step << " (" << err.code << ")";
    return cap;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

using test::eventually;

TEST(Pty, ChildSeesRequestedSizeAndEachResize) {
    auto cap = start(sh("stty size; read x; stty size; read x; stty size; read x"), {30, 100});
    ASSERT_TRUE(cap);
    EXPECT_TRUE(cap->wait_for("30 100"));
    ASSERT_TRUE(cap->master().resize({40, 120}));
    std::size_t mark = cap->size();
    cap->write("\n");
    EXPECT_TRUE(cap->wait_for("40 120", 10s, mark));
    // Each side is raised to at least 1.
    ASSERT_TRUE(cap->master().resize({0, 0}));
    EXPECT_EQ(cap->master().size(), (PtySize{1, 1}));
    mark = cap->size();
    cap->write("\n");
    EXPECT_TRUE(cap->wait_for("1 1", 10s, mark));
}

TEST(Pty, OpenRaisesAZeroSizeToOne) {
    auto pair = open_pty({0, 0});
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->master.size(), (PtySize{1, 1}));
    EXPECT_NE(::fcntl(pair->slave.fd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(Pty, ChildLeadsASessionWithTheTerminalAsControllingTty) {
    auto cap = start(sh("tty; echo through-dev-tty > /dev/tty; read x"));
    ASSERT_TRUE(cap);
    EXPECT_TRUE(cap->wait_for("through-dev-tty"));
    EXPECT_NE(cap->text().find("/dev/pts/"), std::string::npos) << cap->text();
    auto st = testing::proc_stat(cap->pid());
    ASSERT_TRUE(st);
    EXPECT_EQ(st->session, cap->pid());
    EXPECT_EQ(st->pgrp, cap->pid());
}

// The program ignores SIGPIPE and its threads block signals; none of that
// may reach the shell, and no descriptor of the program may leak into it.
TEST(Pty, ChildStartsWithDefaultSignalsAndOnlyTheTerminalDescriptors) {
    struct sigaction old_pipe{};
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old_pipe);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC

    PtyCommand cat("cat", base_env());
    auto cap = start(cat);
    auto yes = start(sh("yes | head -1; echo pipeline-ended"));

    ::close(leaky);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);

    ASSERT_TRUE(cap && yes);
    // Once cat echoes, the loader's descriptors are closed and cat is reading.
    cap->write("probe\n");
    ASSERT_TRUE(cap->wait_for("probe\r\nprobe\r\n"));
    EXPECT_EQ(testing::proc_status_field(cap->pid(), "SigBlk"), "0000000000000000");
    // glibc's posix_spawn leaves its two internal signals (32 and 33) ignored;
    // they are reserved to the C library, which installs its own handlers.
    EXPECT_EQ(std::stoull(testing::proc_status_field(cap->pid(), "SigIgn"), nullptr, 16) & ~0x180000000ull, 0u);
    auto fds = testing::open_fds(cap->pid());
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));

    EXPECT_TRUE(yes->wait_for("pipeline-ended"));
    EXPECT_EQ(yes->text().find("Broken pipe"), std::string::npos) << yes->text();
}

TEST(Pty, ProgramGetsExactlyItsArgumentsEnvironmentAndFolder) {
    auto dir = std::filesystem::temp_directory_path() / ("qm-pty-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    PtyCommand c("cat", {{"PATH", "/usr/bin:/bin"}, {"QM_PROBE", "a b=c"}});
    c.set_cwd(dir.string());
    auto cap = start(c);
    ASSERT_TRUE(cap);
    // The parent resumes while the kernel is still setting up the new image.
    const std::string proc = "/proc/" + std::to_string(cap->pid());
    ASSERT_TRUE(eventually([&] { return !read_file(proc + "/cmdline").empty(); }));
    // argv[0] is the program text as given, not the path found in PATH.
    EXPECT_EQ(read_file("/proc/" + std::to_string(cap->pid()) + "/cmdline"), std::string("cat\0", 4));
    EXPECT_EQ(read_file("/proc/" + std::to_string(cap->pid()) + "/environ"),
              std::string("PATH=/usr/bin:/bin\0QM_PROBE=a b=c\0", 34));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(cap->pid()) + "/cwd"), dir);
    cap.reset();
    std::filesystem::remove_all(dir);
}

// A variable this process set for its own helpers stays out of what a pane's
// program inherits; the rest of the environment passes.
TEST(Pty, NamesKeptFromProgramsAreLeftOutOfTheInheritedEnvironment) {
    ::setenv("QM_KEPT_PROBE", "1", 1);
    ::setenv("QM_PASSED_PROBE", "2", 1);
    PtyCommand::keep_from_programs("QM_KEPT_PROBE");
    PtyCommand c("cat");
    EXPECT_FALSE(c.get_env("QM_KEPT_PROBE"));
    EXPECT_EQ(c.get_env("QM_PASSED_PROBE"), "2");
    ::unsetenv("QM_KEPT_PROBE");
    ::unsetenv("QM_PASSED_PROBE");
}

TEST(Pty, StartFailuresNameTheStep) {
    struct Case {
        PtyCommand command;
        const char* in_step;
        int code;
    };
    PtyCommand missing_cwd("/bin/sh", base_env());
    missing_cwd.set_cwd("/nonexistent/qm-folder");
    PtyCommand file_cwd("/bin/sh", base_env());
    file_cwd.set_cwd("/etc/hostname");
    Case cases[] = {
        {PtyCommand("qm-no-such-program", base_env()), "qm-no-such-program", ENOENT},
        {PtyCommand("/nonexistent/qm-program", base_env()), "/nonexistent/qm-program", ENOENT},
        {missing_cwd, "working folder /nonexistent/qm-folder", ENOENT},
        {file_cwd, "working folder /etc/hostname", ENOTDIR},
    };
    for (auto& c : cases) {
        SysError err;
        EXPECT_FALSE(PtyCapture::start(c.command, {}, &err));
        EXPECT_NE(err.step.find(c.in_step), std::string::npos) << err.step;
        EXPECT_EQ(err.code, c.code) << err.step;
    }
    EXPECT_TRUE(testing::zombie_children().empty());
}

TEST(Pty, OutputEndsWhenTheSlaveSideIsGoneAndTheExitIsReported) {
    auto cap = start(sh("echo last-words; exit 3"));
    ASSERT_TRUE(cap);
    EXPECT_TRUE(cap->wait_end());
    EXPECT_NE(cap->text().find("last-words"), std::string::npos);
    EXPECT_EQ(cap->wait_exit(), (ChildExit{3, 0}));
}

TEST(Pty, WriterReachesTheProgram) {
    auto cap = start(PtyCommand("cat", base_env()));
    ASSERT_TRUE(cap);
    cap->write("hello pty\n");
    EXPECT_TRUE(cap->wait_for("hello pty\r\nhello pty\r\n"));
    EXPECT_TRUE(cap->writer().flush());
}

TEST(Pty, WriterNeverWaitsInWriteSomeAndAWaitingWriteAllEndsOnRelease) {
    // Raw mode: in canonical mode the line discipline drops what overflows a
    // line instead of pushing back on the writer.
    auto cap = start(sh("stty raw -echo; echo ready; exec sleep 1000"));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(cap->wait_for("ready"));
    std::vector<std::uint8_t> big(1 << 20, 'x');
    // The line discipline frees some room while it moves input along, so
    // write_some may take a little more before it reports the queue full.
    std::size_t total = 0;
    ASSERT_TRUE(eventually([&] {
        auto n = cap->writer().write_some(big);
        EXPECT_TRUE(n);
        total += n ? *n : 0;
        return n && *n == 0;
    }));
    EXPECT_LT(total, big.size());

    std::optional<SysResult<>> blocked;
    std::thread t([&] { blocked = cap->writer().write_all(big); });
    std::this_thread::sleep_for(100ms);
    cap->master().release();
    t.join();
    ASSERT_TRUE(blocked);
    EXPECT_FALSE(*blocked);
    EXPECT_EQ(blocked->error().code, EIO);
}

// A pane's release must end it although a background job keeps the slave
// side open and the reader thread is blocked waiting for output.
TEST(Pty, ReleaseAndKillEndShellJobsAndReader) {
    PtyCommand bash("/bin/bash", base_env());
    for (const char* a : {"--norc", "--noprofile", "-i"}) bash.add_arg(a);
    auto cap = start(bash);
    ASSERT_TRUE(cap);
    cap->write("sleep 1000 & echo job-$!-started\n");
    const std::regex started("job-([0-9]+)-started");
    std::string job;
    ASSERT_TRUE(cap->wait_until([&](std::string_view v) {
        std::match_results<std::string_view::const_iterator> m;
        if (!std::regex_search(v.begin(), v.end(), m, started)) return false;
        job = m[1].str();
        return true;
    })) << cap->text();
    pid_t session = cap->pid();

    // The pane is closed once the job runs sleep and bash waits for input: a
    // job bash has forked but not yet started can lose a SIGHUP inside bash.
    const std::string waiting_for_input = std::to_string(SYS_pselect6) + " 0x1 ";
    ASSERT_TRUE(eventually([&] {
        return read_file("/proc/" + job + "/comm") == "sleep\n" &&
               read_file("/proc/" + std::to_string(session) + "/syscall").rfind(waiting_for_input, 0) == 0;
    }));
    ASSERT_EQ(testing::live_session_members(session).size(), 2u);

    // The pane's close order: kill, then release. The terminal hangs up only
    // once the shell has passed SIGHUP on to its jobs.
    ASSERT_TRUE(cap->killer().kill());
    cap->master().release();
    EXPECT_TRUE(cap->wait_end());
    EXPECT_TRUE(cap->wait_exit());
    EXPECT_TRUE(eventually([&] { return testing::live_session_members(session).empty(); }))
        << testing::live_session_members(session).size() << " processes remain";
}

TEST(Pty, TheTerminalStaysOpenWhileTheKilledShellHandlesItsHangup) {
    auto dir = std::filesystem::temp_directory_path() / ("qm-pty-hold-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto marker = dir / "terminal-was-open";
    auto cap = start(sh("trap 'sleep 0.2; echo probe > /dev/tty && : > \"" + marker.string() +
                        "\"; exit 0' HUP; echo ready; while :; do sleep 0.05; done"));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(cap->wait_for("ready"));
    ASSERT_TRUE(cap->killer().kill());
    cap->master().release();
    EXPECT_TRUE(cap->wait_end());  // the reader is let go of at once
    EXPECT_EQ(cap->wait_exit(), (ChildExit{0, 0}));
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove_all(dir);
}

TEST(Pty, ReleasingTheMasterAloneHangsUpTheTerminal) {
    auto cap = start(sh("sleep 1000 & echo started; wait"));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(cap->wait_for("started"));
    pid_t session = cap->pid();
    // The writer (and the reader, until it wakes) still hold the terminal:
    // releasing the master must hang it up all the same.
    cap->master().release();
    EXPECT_TRUE(cap->wait_end());
    auto exit = cap->wait_exit();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->signal, SIGHUP);
    EXPECT_TRUE(eventually([&] { return testing::live_session_members(session).empty(); }));
}

TEST(Pty, KillerEscalatesToSigkillForAShellIgnoringHangup) {
    auto cap = start(sh("trap '' HUP; echo ready; exec sleep 1000"));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(cap->wait_for("ready"));
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(cap->killer().kill());
    // kill() itself never waits for the grace: the grace is the time limit the
    // program keeps, and a second is thousands of times what kill() takes.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, PtyKiller::kHangupGrace);
    auto exit = cap->wait_exit();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->signal, SIGKILL);
}

TEST(Pty, KillAfterTheChildWasReapedFailsAndHitsNothing) {
    auto cap = start(sh("exit 0"));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(cap->wait_exit());
    auto r = cap->killer().kill();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ESRCH);
}

TEST(Pty, ADroppedChildIsReapedInTheBackground) {
    auto pair = open_pty({});
    ASSERT_TRUE(pair);
    {
        auto child = spawn_in_pty(pair->slave, sh("exec sleep 1000"));
        ASSERT_TRUE(child);
        auto killer = child->make_killer();
        ASSERT_TRUE(killer);
        ASSERT_TRUE(killer->kill());
    }
    EXPECT_TRUE(eventually([] { return testing::zombie_children().empty(); }));
}

TEST(Pty, FiftyStartReleaseCyclesLeaveNoDescriptorOrZombie) {
    auto before = testing::open_fds();
    std::sort(before.begin(), before.end());
    for (int i = 0; i < 50; ++i) {
        auto cap = start(PtyCommand("cat", base_env()));
        ASSERT_TRUE(cap);
        cap->write("x\n");
        ASSERT_TRUE(cap->wait_for("x\r\n"));
    }
    // The killers' grace threads let go of their pidfd copies once each child has ended.
    EXPECT_TRUE(eventually([&] {
        auto now = testing::open_fds();
        std::sort(now.begin(), now.end());
        return now == before;
    }));
    EXPECT_TRUE(testing::zombie_children().empty());
}

}  // namespace
}  // namespace qm::platform
