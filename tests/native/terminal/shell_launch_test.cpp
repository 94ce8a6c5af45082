/*
 * Turns shell options and a faked process environment into a launch command and inspects the
 * result without starting a shell. Each fixture test adjusts a ShellSpec or the LaunchEnv, builds,
 * and then reads the program, arguments, variables, working folder and any start-up script written
 * to disk. The injected clock and existence check make file names and shell choice predictable,
 * while scripts go into a real folder that belongs to one test. Script names are made from the
 * process id and the clock, so a clock that stands still makes two builds meet at the same path.
 */
#include "terminal/shell_launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "terminal/startup_script.hpp"

namespace qm::terminal {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// env is read at the time of each build, so a test may change it between two builds to vary one
// input.
class ShellLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qm-launch-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left, since several tests
        // depend on what the folder contains.
        fs::remove_all(root);
        fs::create_directories(root / "tmp");
        env.env = {{"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/bash"}};
        env.home = "/home/tester";
        env.temp_dir = (root / "tmp").string();
        env.exists = [](const std::string&) { return true; };
        // Every reading is one nanosecond later than the last, so successive builds get different
        // names and the first reading ends in 001.
        env.now_ns = [this] { return ++clock; };
    }
    void TearDown() override { fs::remove_all(root); }

    Result<platform::PtyCommand> build(const ShellSpec& spec) { return build_shell_command(spec, env); }

    fs::path root;
    LaunchEnv env;
    std::int64_t clock = 1'700'000'000'000'000'000;
};

// Blank values are passed over, but others are used exactly as given: " bash " keeps its spaces.
// The option and the variable are taken without asking whether the file exists; only the fallback
// paths are checked. SHELL with the byte FF is not valid UTF-8 and counts as absent. When nothing
// is found, the bare name "bash" remains.
TEST_F(ShellLaunch, ShellChoiceFollowsOptionThenShellVariableThenBinPaths) {
    struct Case {
        std::optional<std::string> option;
        std::optional<std::string> shell_var;
        // The only paths the faked check reports as present.
        std::set<std::string> existing;
        std::string chosen;
    } cases[] = {
        {"/usr/bin/zsh", "/bin/bash", {}, "/usr/bin/zsh"},
        {"   ", "/bin/zsh", {}, "/bin/zsh"},
        {" bash ", "/bin/zsh", {}, " bash "},
        {std::nullopt, " /bin/zsh ", {}, " /bin/zsh "},
        {std::nullopt, "\t", {"/bin/sh"}, "/bin/sh"},
        {std::nullopt, std::string("/bin/\xFF"), {"/bin/zsh", "/bin/sh"}, "/bin/zsh"},
        {std::nullopt, std::nullopt, {"/bin/bash", "/bin/sh"}, "/bin/bash"},
        {std::nullopt, std::nullopt, {}, "bash"},
    };
    for (const auto& c : cases) {
        LaunchEnv e = env;
        // The fixture sets SHELL to /bin/bash, which would hide the cases that leave the variable
        // unset.
        e.env.erase("SHELL");
        if (c.shell_var) e.env["SHELL"] = *c.shell_var;
        e.exists = [&](const std::string& p) { return c.existing.count(p) > 0; };
        ShellSpec spec;
        spec.shell = c.option;
        EXPECT_EQ(choose_shell(spec, e), c.chosen);
    }
}

TEST_F(ShellLaunch, KindComesFromTheFileNameOfTheShellText) {
    // Either kind of slash separates folders, case is ignored, and one ".exe" is removed:
    // "/usr/bin/ZSH.EXE" is zsh, but "bash.exe.exe" leaves "bash.exe" and matches nothing. Padding
    // is not trimmed, and a trailing slash leaves no file name, so both give Other.
    struct Case {
        const char* shell;
        ShellKind kind;
    } cases[] = {
        {"C:\\Program Files\\Git\\bin\\bash.exe", ShellKind::Bash},
        {"/usr/bin/ZSH.EXE", ShellKind::Zsh},
        {"/usr/bin/fish", ShellKind::Fish},
        {"sh", ShellKind::PosixSh},
        {"/bin/dash", ShellKind::PosixSh},
        {"C:\\Windows\\System32\\cmd.exe", ShellKind::Other},
        {"pwsh", ShellKind::Other},
        {" bash ", ShellKind::Other},
        {"/bin/bash/", ShellKind::Other},
        {"/opt/bash.exe.exe", ShellKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_kind_of(c.shell), c.kind) << c.shell;
}

TEST_F(ShellLaunch, EnvironmentCarriesTerminalLocaleAndPromptSwitches) {
    ShellSpec spec;
    spec.shell = "/usr/bin/fish";
    spec.show_user = false;
    spec.show_time = true;
    spec.dir_segments = 255;
    // An inherited TERM describes some other terminal, so it must be overwritten, unlike PATH,
    // which passes through.
    env.env["TERM"] = "dumb";
    auto cmd = build(spec);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->get_env("TERM"), "xterm-256color");
    EXPECT_EQ(cmd->get_env("COLORTERM"), "truecolor");
    // Added because the fixture's environment names no locale at all.
    EXPECT_EQ(cmd->get_env("LC_CTYPE"), "C.UTF-8");
    EXPECT_EQ(cmd->get_env("QM_SHOW_USER"), "0");
    // The switches this test leaves alone show the defaults: host, folder and branch on, exit
    // status off.
    EXPECT_EQ(cmd->get_env("QM_SHOW_HOST"), "1");
    EXPECT_EQ(cmd->get_env("QM_SHOW_DIR"), "1");
    EXPECT_EQ(cmd->get_env("QM_SHOW_BRANCH"), "1");
    EXPECT_EQ(cmd->get_env("QM_SHOW_TIME"), "1");
    EXPECT_EQ(cmd->get_env("QM_SHOW_EXIT"), "0");
    EXPECT_EQ(cmd->get_env("QM_DIR_SEGMENTS"), "255");
    EXPECT_EQ(cmd->get_env("PATH"), "/usr/bin:/bin");
    // Fish gets no script: only "-i".
    EXPECT_EQ(cmd->args(), (std::vector<std::string>{"/usr/bin/fish", "-i"}));
    // Confirms that no script was written for a shell that would not read one.
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

// Arguments can be read by other users through the process list, and a script stays on disk, so
// the key may travel only in the environment. Shells that get no start-up script from here would
// pass it on to every program they run, so they do not receive it.
TEST_F(ShellLaunch, OnlyBashAndZshAreGivenTheCommandKeyAndNeverInTheirArgumentsOrScript) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* shell;
        bool gets_key;
    } cases[] = {{"/bin/bash", true}, {"/usr/bin/zsh", true}, {"/usr/bin/fish", false}, {"/bin/sh", false}};
    for (const auto& c : cases) {
        ShellSpec spec;
        spec.shell = c.shell;
        spec.command_key = key;
        auto cmd = build(spec);
        ASSERT_TRUE(cmd);
        // An absent variable is expected as nullopt, which differs from one set to an empty
        // string.
        EXPECT_EQ(cmd->get_env("QM_COMMAND_KEY"), c.gets_key ? std::optional<std::string>(key) : std::nullopt) << c.shell;
        for (const auto& arg : cmd->args()) EXPECT_EQ(arg.find(key), std::string::npos) << c.shell;
    }
    // Recursive because zsh's script lies one level down, in its own folder, while bash's lies
    // directly in tmp.
    for (const auto& entry : fs::recursive_directory_iterator(root / "tmp")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(slurp(entry.path()).find(key), std::string::npos) << entry.path();
        }
    }
    // No key, no variable.
    ShellSpec keyless;
    keyless.shell = "/bin/bash";
    EXPECT_FALSE(build(keyless)->get_env("QM_COMMAND_KEY"));
}

TEST_F(ShellLaunch, AnInheritedLocaleIsNeverReplaced) {
    // An empty variable counts as unset, as in POSIX, and LC_ALL outranks LC_CTYPE, which outranks
    // LANG. So an LC_ALL with a value needs no addition even beside an empty LANG, while an LC_ALL
    // and LC_CTYPE that are both empty lead to C.UTF-8.
    struct Case {
        std::map<std::string, std::string> vars;
        std::optional<std::string> lc_ctype;
    } cases[] = {
        {{{"LANG", "en_US.UTF-8"}}, std::nullopt},
        {{{"LANG", ""}}, "C.UTF-8"},
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LANG", ""}}, std::nullopt},
        {{{"LC_CTYPE", "fr_FR.UTF-8"}}, "fr_FR.UTF-8"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}}, "C.UTF-8"},
    };
    for (const auto& c : cases) {
        LaunchEnv e = env;
        for (const auto& [k, v] : c.vars) e.env[k] = v;
        ShellSpec spec;
        // A shell without a start-up script, so the cases leave no files behind.
        spec.shell = "pwsh";
        auto cmd = build_shell_command(spec, e);
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->get_env("LC_CTYPE"), c.lc_ctype);
    }
}

TEST_F(ShellLaunch, WorkingFolderIsTheGivenOneElseTheProfileFolder) {
    // A blank folder falls back to the home folder, but a padded one keeps its space, because that
    // may be part of the name. "/c/Users/me" is not rewritten as a drive path. With neither value,
    // the command carries no folder at all.
    struct Case {
        std::optional<std::string> cwd;
        std::optional<std::string> home;
        std::optional<std::string> expected;
    } cases[] = {
        {"/srv/work dir", "/home/tester", "/srv/work dir"},
        {" /srv/padded", "/home/tester", " /srv/padded"},
        {"/c/Users/me", "/home/tester", "/c/Users/me"},
        {" \t ", "/home/tester", "/home/tester"},
        {std::nullopt, "/home/tester", "/home/tester"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        env.home = c.home;
        ShellSpec spec;
        spec.shell = "sh";
        spec.cwd = c.cwd;
        auto cmd = build(spec);
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->cwd(), c.expected);
    }
}

TEST_F(ShellLaunch, BashGetsAPrivateRcfileOfItsOwnPerSpawn) {
    ShellSpec spec = shell_spec_from_opts({});
    spec.shell = "/bin/bash";
    auto first = build(spec);
    auto second = build(spec);
    ASSERT_TRUE(first && second);
    // The script's path must follow --rcfile directly, and -i makes the shell interactive, without
    // which bash would ignore the file.
    const auto& args = first->args();
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "/bin/bash");
    EXPECT_EQ(args[1], "--rcfile");
    EXPECT_EQ(args[3], "-i");
    fs::path rc = args[2];
    EXPECT_EQ(rc.parent_path(), root / "tmp");
    // The fixture's clock starts at a value ending in 000 and steps before it answers, so the
    // first build is stamped 001.
    EXPECT_EQ(rc.filename().string(),
              "quillmere-bashrc-" + std::to_string(::getpid()) + "-" + std::to_string(1'700'000'000'000'000'001));
    EXPECT_EQ(slurp(rc), compose_startup_script(ShellKind::Bash, kDefaultPromptTemplate, false, {}, ""));
    struct stat st{};
    ASSERT_EQ(::stat(rc.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: only the owner may read or
    // write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The second build must neither reuse nor remove the first one's file, as both shells may
    // still be about to read theirs.
    EXPECT_NE(second->args()[2], args[2]);
    EXPECT_TRUE(fs::exists(second->args()[2]));
    EXPECT_FALSE(first->get_env("ZDOTDIR"));
}

TEST_F(ShellLaunch, ZshGetsAPrivateStartupFolderNamedByZdotdir) {
    ShellSpec spec = shell_spec_from_opts({});
    // The odd spelling shows that the kind is recognised regardless of case while the program text
    // is passed on unchanged.
    spec.shell = "/usr/bin/ZSH.EXE";
    spec.aliases = {{"ll", "ls -la"}};
    auto cmd = build(spec);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->args(), (std::vector<std::string>{"/usr/bin/ZSH.EXE", "-i"}));
    // zsh has no option that names a start-up file; it looks for .zshrc in the folder ZDOTDIR
    // gives.
    auto zdotdir = cmd->get_env("ZDOTDIR");
    ASSERT_TRUE(zdotdir);
    fs::path dir = *zdotdir;
    EXPECT_EQ(dir.filename().string().rfind("quillmere-zdotdir-", 0), 0u);
    EXPECT_EQ(slurp(dir / ".zshrc"), compose_startup_script(ShellKind::Zsh, kDefaultPromptTemplate, false,
                                                            spec.aliases, ""));
    struct stat st{};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // A folder needs the execute bit to be entered, hence 0700 where the bash file has 0600.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A clock before 1970 gives every spawn the same name: each new script
// replaces the previous one, but never through something planted there.
TEST_F(ShellLaunch, SameNameIsReusedWhenOursAndRefusedWhenPlanted) {
    // Negative times are raised to 0, so every name in this test ends in "-0" and the builds
    // collide on purpose.
    env.now_ns = [] { return std::int64_t{-5}; };
    ShellSpec spec = shell_spec_from_opts({});
    spec.shell = "bash";
    spec.banner = "first";
    auto first = build(spec);
    ASSERT_TRUE(first);
    fs::path rc = first->args()[2];
    EXPECT_EQ(rc.filename().string(), "quillmere-bashrc-" + std::to_string(::getpid()) + "-0");
    spec.banner = "second";
    ASSERT_TRUE(build(spec));
    // The second banner at the first path proves that the earlier script was replaced, not kept.
    EXPECT_NE(slurp(rc).find("'second'"), std::string::npos);

    fs::remove(rc);
    fs::path victim = root / "victim";
    std::ofstream(victim) << "keep";
    // A link at the expected name would redirect the write to the victim, so the build has to
    // refuse it, and the victim's text must be unchanged afterwards.
    fs::create_symlink(victim, rc);
    auto planted = build(spec);
    ASSERT_FALSE(planted);
    EXPECT_EQ(planted.error().kind(), AppError::Kind::Io);
    EXPECT_EQ(planted.error().display().rfind("io error: refusing to use " + rc.string(), 0), 0u)
        << planted.error().display();
    EXPECT_EQ(slurp(victim), "keep");

    spec.shell = "zsh";
    // The same for zsh, where a linked folder would make .zshrc land elsewhere; the target has to
    // stay empty.
    fs::path zdot = root / "tmp" / ("quillmere-zdotdir-" + std::to_string(::getpid()) + "-0");
    fs::create_directory(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", zdot);
    EXPECT_FALSE(build(spec));
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST_F(ShellLaunch, AnUnwritableTemporaryFolderFailsWithAnIoError) {
    // /etc/hostname is a regular file, so nothing can be created beneath it, not even by root,
    // whom a read-only folder would not stop.
    env.temp_dir = "/etc/hostname/tmp";
    ShellSpec spec;
    for (const char* shell : {"bash", "zsh"}) {
        spec.shell = shell;
        auto cmd = build(spec);
        ASSERT_FALSE(cmd) << shell;
        EXPECT_EQ(cmd.error().display(), "io error: Not a directory (os error 20)");
    }
}

// A folder with a trailing slash gives no double slash, and a negative time becomes 0. With the
// folder and time left out, two calls in a row must still differ.
TEST(UniqueTempPath, UsesTheTemporaryFolderProcessIdAndNanoseconds) {
    EXPECT_EQ(unique_temp_path("p", "/tmp", 42), "/tmp/p-" + std::to_string(::getpid()) + "-42");
    EXPECT_EQ(unique_temp_path("p", "/tmp/", -1), "/tmp/p-" + std::to_string(::getpid()) + "-0");
    EXPECT_NE(unique_temp_path("quillmere-bashrc"), unique_temp_path("quillmere-bashrc"));
}

}  // namespace
}  // namespace qm::terminal
