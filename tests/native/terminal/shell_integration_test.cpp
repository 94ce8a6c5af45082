// The generated start-up scripts in real bash and zsh, started the way a pane
// starts them, in a real pseudo-terminal, with an isolated home folder.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/pty_capture.hpp"
#include "terminal/shell_launch.hpp"
#include "terminal/sys_errors.hpp"

namespace qm::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PtyCapture;

// The captured bytes without escape sequences and carriage returns: what the
// user reads.
std::string visible(std::string_view raw) {
    // Alternatives in order: CSI sequences, OSC sequences ended by BEL or by ESC and a backslash,
    // character-set selections, a few two-byte escapes, and the carriage return.
    // "\x1b[1mroot\x1b[0m\r\n" becomes "root\n". A sequence cut off in the middle matches none of
    // these or only in part, so text still arriving can show stray bytes until the rest comes.
    static const std::regex seq(R"(\x1b\[[0-9;?<=>]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(\x07|\x1b\\)|\x1b[()][0-9A-Za-z]|\x1b[=>78]|\r)");
    return std::regex_replace(std::string(raw), seq, "");
}

// The effective user, to match what the prompt prints; empty when the account has no passwd entry.
std::string user_name() {
    passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "";
}

// The prompt shows the short form and the OSC 7 address the full one, so callers choose: "box.lan"
// gives "box" when short_form is set. A name without a dot is returned whole either way.
std::string host_name(bool short_form) {
    // Zero-filled and passed one byte short, so the name stays terminated even if gethostname
    // truncates it.
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    std::string h = buf;
    if (short_form && h.find('.') != std::string::npos) h.resize(h.find('.'));
    return h;
}

// One shell to run the whole suite with. The name also becomes the test's suffix and decides what
// zsh() answers.
struct ShellCase {
    const char* name;
    const char* program;
    char prompt_char;  // of the framed prompt for this user
};

// Gives each test its own folder tree, launch environment and shell. A test fills a ShellSpec,
// calls start() once, then run() for each command line; run() relies on a prompt already being on
// screen.
class ShellIntegration : public ::testing::TestWithParam<ShellCase> {
protected:
    void SetUp() override {
        // A skip here leaves root empty and the test body unrun, but TearDown still runs.
        if (::access(GetParam().program, X_OK) != 0) GTEST_SKIP() << GetParam().program << " is not installed";
        // Parameterised test names hold a slash, as in "AliasesBannerAndPlainPrompt/bash"; it
        // becomes a dash so that the name stays one folder. The process id keeps parallel runs
        // apart.
        root = fs::temp_directory_path() /
               ("qm-shell-" + std::to_string(::getpid()) + "-" +
                std::regex_replace(::testing::UnitTest::GetInstance()->current_test_info()->name(), std::regex("/"), "-"));
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
        // Only these two variables are handed to the launcher, so the settings of whoever runs the
        // tests do not reach the shell. HOME and env.home must name the same folder, or "~" in the
        // prompt would not match.
        env.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", (root / "home").string()}};
        env.home = (root / "home").string();
        env.temp_dir = (root / "tmp").string();
        env.exists = [](const std::string&) { return true; };
        env.now_ns = system_clock_ns;
    }
    void TearDown() override {
        // The capture goes first, before the folder its shell works in is deleted.
        shell.reset();
        // root is still empty after a skip in SetUp, and there is nothing to delete then.
        if (!root.empty()) fs::remove_all(root);
    }

    bool zsh() const { return std::string(GetParam().name) == "zsh"; }
    // The UTF-8 bytes of "└──╼ ", then the prompt character and a space: the end of the framed
    // prompt's second line, so seeing it means the shell is ready for input.
    std::string prompt_end() const { return std::string("\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x95\xBC ") + GetParam().prompt_char + " "; }

    // Starts the shell and waits for its first prompt.
    void start(ShellSpec spec, const std::string& wait_for = "") {
        // The parameter's shell replaces whatever the spec named; tests set only the other
        // options.
        spec.shell = GetParam().program;
        auto cmd = build_shell_command(spec, env);
        ASSERT_TRUE(cmd) << cmd.error().display();
        platform::SysError err;
        shell = PtyCapture::start(*cmd, {24, 200}, &err);
        ASSERT_TRUE(shell) << err.step;
        // A plain prompt never prints the framed ending, so such a test must pass its own marker
        // or the wait runs out.
        std::string marker = wait_for.empty() ? prompt_end() : wait_for;
        ASSERT_TRUE(shell->wait_until([&](std::string_view v) { return visible(v).find(marker) != std::string::npos; }))
            << visible(shell->text());
    }

    // Types a command line and returns the raw output up to the next prompt.
    std::string run(const std::string& line, const std::string& until = "") {
        // Taken before the write, so that the prompt already on screen cannot be mistaken for the
        // one that follows the command.
        std::size_t mark = shell->size();
        shell->write(line + "\n");
        std::string marker = until.empty() ? prompt_end() : until;
        // The echo of the typed line comes first; wait for the marker after it.
        EXPECT_TRUE(shell->wait_until(
            [&](std::string_view v) {
                // The view starts at the mark, so its first newline ends the echoed command line.
                // Looking only behind it keeps a marker within the typed text from ending the wait
                // early.
                auto nl = v.find('\n');
                return nl != std::string_view::npos && visible(v.substr(nl)).find(marker) != std::string::npos;
            },
            10s, mark))
            << visible(shell->text().substr(mark));
        // The echo is cut off here too, so callers can search the result for text that also occurs
        // in the command. Without a newline everything since the mark is returned, which helps to
        // read a failure.
        std::string out = shell->text().substr(mark);
        auto nl = out.find('\n');
        return nl == std::string::npos ? out : out.substr(nl + 1);
    }

    // The last framed prompt's first line, colours removed.
    std::string last_prompt_line(const std::string& raw) {
        // Searches from the back because the output may hold several prompts. Returns an empty
        // string when there is no frame corner, and the rest of the text when the line has no
        // newline yet.
        std::string text = visible(raw);
        auto corner = text.rfind("\xE2\x94\x8C");  // ┌
        if (corner == std::string::npos) return "";
        auto nl = text.find('\n', corner);
        return text.substr(corner, nl == std::string::npos ? std::string::npos : nl - corner);
    }

    fs::path root;
    LaunchEnv env;
    // Null until start() succeeds.
    std::unique_ptr<PtyCapture> shell;
};

TEST_P(ShellIntegration, ReportsTheWorkingFolderWithPercentEncodedOsc7) {
    // Covers the three kinds of character that need encoding: a space (%20), the percent sign
    // itself (%25) and the two UTF-8 bytes of "ä" (%C3%A4). Slashes stay as they are.
    fs::path odd = root / "My Files" / "100%" / "\xC3\xA4";
    fs::create_directories(odd);
    ShellSpec spec;
    spec.cwd = odd.string();
    start(spec);
    // root is inserted unencoded, so this expects a temporary folder whose path needs no encoding.
    std::string encoded = (root / "My%20Files/100%25/%C3%A4").string();
    std::string expected = "\x1b]7;file://" + host_name(false) + encoded + "\x07";
    EXPECT_TRUE(shell->wait_for(expected)) << shell->text();
}

TEST_P(ShellIntegration, QuillmereFunctionSendsOsc5170WithThePanesKeyThatNoProgramInherits) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    // The user's own start-up file, run before the key is taken, already finds it gone.
    std::ofstream(root / "home" / (zsh() ? ".zshrc" : ".bashrc")) << "echo \"user file sees [${QM_COMMAND_KEY-}]\"\n";
    ShellSpec spec;
    spec.command_key = key;
    start(spec);
    EXPECT_NE(visible(shell->text()).find("user file sees []"), std::string::npos) << visible(shell->text());
    // The text after the key is the function's arguments, closed by BEL. Called without arguments,
    // it still sends the semicolon with nothing behind it.
    EXPECT_NE(run("quillmere edit notes.txt").find("\x1b]5170;" + key + ";edit notes.txt\x07"), std::string::npos);
    EXPECT_NE(run("quillmere").find("\x1b]5170;" + key + ";\x07"), std::string::npos);
    // Only the first 12 characters of the key are typed, so the command itself cannot put the
    // whole key into the output.
    EXPECT_EQ(run("env | grep -c " + key.substr(0, 12) + "; echo listed").find(key), std::string::npos);
    // Sourcing the start-up again keeps the key.
    run(zsh() ? "source \"$ZDOTDIR/.zshrc\"" : "source \"$(ps -o args= -p $$ | cut -d' ' -f3)\"");
    EXPECT_NE(run("quillmere new").find("\x1b]5170;" + key + ";new\x07"), std::string::npos);
}

// zsh marks a line left unfinished with an inverse "%" or "#" before the prompt,
// a mark that wraps onto a line of its own when the terminal narrowed meanwhile,
// as it does when the command opens the sidebar. The function finishes no line
// and skips that one mark; the next command gets it again.
TEST_P(ShellIntegration, QuillmereLeavesNoPartialLineMarkInZshAndKeepsTheOption) {
    if (!zsh()) GTEST_SKIP() << "bash draws no such mark";
    start(ShellSpec{});
    const std::string mark_start = "\x1b[7m";  // the mark's inverse video
    // Establishes that the mark is normally visible in the raw output; without this, its absence
    // below would prove nothing.
    ASSERT_NE(run("true").find(mark_start), std::string::npos) << "zsh draws its mark sequence after any command";
    // Both commands share one line, so a single prompt follows and the status is read before
    // anything else can change it.
    std::string out = run("quillmere files; echo status=$?");
    EXPECT_NE(visible(out).find("status=0"), std::string::npos) << visible(out);
    EXPECT_EQ(out.find(mark_start), std::string::npos) << out;
    EXPECT_NE(run("true").find(mark_start), std::string::npos);
    EXPECT_NE(visible(run("[[ -o prompt_sp ]] && echo still-on")).find("still-on"), std::string::npos);
    // A user who turned the mark off keeps it off.
    run("unsetopt prompt_sp");
    // Restoring the option after the skipped mark must not switch it on for someone who had it
    // off, which the next command would reveal.
    run("quillmere files");
    EXPECT_EQ(run("true").find(mark_start), std::string::npos);
}

TEST_P(ShellIntegration, FramedPromptShowsUserHostFolderAndBranch) {
    // A fresh repository without a commit: the branch segment has to work while "main" is only a
    // name in HEAD.
    fs::create_directories(root / "home" / "proj");
    ASSERT_EQ(std::system(("git init -q -b main '" + (root / "home" / "proj").string() + "'").c_str()), 0);
    ShellSpec spec;
    spec.cwd = (root / "home" / "proj").string();
    start(spec);
    std::string first = shell->text();
    // Reads "┌─[user@host]─[~/proj]─[main]", with the home folder shortened to "~".
    EXPECT_EQ(last_prompt_line(first), "\xE2\x94\x8C\xE2\x94\x80[" + user_name() + "@" + host_name(true) +
                                           "]\xE2\x94\x80[~/proj]\xE2\x94\x80[main]");
    // Typed commands and their output are not left in the prompt's colour.
    std::string tail = std::string(1, GetParam().prompt_char) + " " + (zsh() ? "\x1b[39m" : "\x1b[0m");
    EXPECT_NE(first.find(tail), std::string::npos);

    // Outside a repository there is no branch segment; turned-off segments vanish.
    std::string out = run("cd /; export QM_SHOW_USER=0 QM_SHOW_BRANCH=0");
    EXPECT_EQ(last_prompt_line(out), "\xE2\x94\x8C\xE2\x94\x80[" + host_name(true) + "]\xE2\x94\x80[/]");
}

TEST_P(ShellIntegration, DirectorySegmentsAndExitStatusFollowTheSwitches) {
    fs::path deep = root / "work" / "a" / "b" / "c";
    fs::create_directories(deep);
    ShellSpec spec;
    spec.show_user = spec.show_host = spec.show_branch = false;
    spec.show_exit = true;
    spec.dir_segments = 2;
    spec.cwd = deep.string();
    start(spec);
    const std::string seg = "\xE2\x94\x8C\xE2\x94\x80[";
    EXPECT_EQ(last_prompt_line(shell->text()), seg + "b/c]");

    // The second element of the absolute path is its first folder, since the first is "/". With a
    // root under /tmp this gives "/tmp/.../c".
    std::string compact = "/" + (++root.begin())->string() + "/.../c";
    // Zero, a non-number and an empty value all give the compact form; 99 exceeds the depth and
    // gives the full path; 0001 counts as 1 and shows only "c". The steps share one shell, so the
    // last one also sets the folder text expected below.
    struct Step {
        std::string line, shown;
    } steps[] = {
        {"export QM_DIR_SEGMENTS=0", compact},
        {"export QM_DIR_SEGMENTS=99", deep.string()},
        {"export QM_DIR_SEGMENTS=abc", compact},
        {"export QM_DIR_SEGMENTS=", compact},
        {"export QM_DIR_SEGMENTS=0001", "c"},
    };
    for (const auto& s : steps) EXPECT_EQ(last_prompt_line(run(s.line)), seg + s.shown + "]") << s.line;

    const std::string cross = "\xE2\x9C\x97 ";  // ✗
    // The parentheses run exit in a subshell, so the status becomes 2 while the shell under test
    // lives on. A later success removes the segment again.
    EXPECT_EQ(last_prompt_line(run("(exit 2)")), seg + "c]\xE2\x94\x80[" + cross + "2]");
    EXPECT_EQ(last_prompt_line(run("true")), seg + "c]");
}

TEST_P(ShellIntegration, FolderAndBranchNamesAreShownLiterallyAndNeverRun) {
    // Mixes a command substitution with bash's backslash escapes, zsh's percent escape and the
    // history mark, each of which a prompt would otherwise expand.
    fs::path evil = root / "home" / "$(touch pwned)" / "a\\w\\$b %n!";
    fs::create_directories(evil);
    // Pointing HEAD at the name needs no commit. Branch names cannot contain a space, so ${IFS}
    // stands in for it, and the single quotes stop this set-up command from running the
    // substitution itself.
    ASSERT_EQ(std::system(("git init -q '" + evil.string() + "' && git -C '" + evil.string() +
                           "' symbolic-ref HEAD 'refs/heads/$(touch${IFS}pwned2)%n'")
                              .c_str()),
              0);
    ShellSpec spec;
    spec.cwd = evil.string();
    spec.show_user = spec.show_host = false;
    // Two segments are needed to show both odd folder names.
    spec.dir_segments = 2;
    start(spec);
    EXPECT_EQ(last_prompt_line(shell->text()),
              "\xE2\x94\x8C\xE2\x94\x80[$(touch pwned)/a\\w\\$b %n!]\xE2\x94\x80[$(touch${IFS}pwned2)%n]");
    // The same with the shell's other prompt-expansion mode.
    std::string out = run(zsh() ? "setopt prompt_subst prompt_bang" : "shopt -u promptvars");
    EXPECT_EQ(last_prompt_line(out),
              "\xE2\x94\x8C\xE2\x94\x80[$(touch pwned)/a\\w\\$b %n!]\xE2\x94\x80[$(touch${IFS}pwned2)%n]");
    // The shell's working folder lies under root, so a substitution that ran would have left its
    // file somewhere in this tree. Whole names are compared, because the folder "$(touch pwned)"
    // contains the word too.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        auto name = entry.path().filename().string();
        EXPECT_TRUE(name != "pwned" && name != "pwned2") << entry.path();
    }
}

TEST_P(ShellIntegration, AliasesBannerAndPlainPrompt) {
    ShellSpec spec;
    spec.plain_prompt = true;
    spec.prompt = "{user} in {cwd}> ";
    // The first alias checks that both kinds of quote survive; the second has a space in its name
    // and must not disturb the start-up.
    spec.aliases = {{"greet", "echo \"it's me\""}, {"bad name", "echo never"}};
    // The banner holds a backslash and a "t" as two characters, which are shown as a real tab.
    // visible() drops carriage returns, so only the line feeds are compared.
    spec.banner = "Hello\\tthere\r\nsecond line";
    std::string prompt = user_name() + " in ~> ";
    start(spec, prompt);
    std::string text = visible(shell->text());
    EXPECT_NE(text.find("Hello\tthere\nsecond line\n"), std::string::npos) << text;
    EXPECT_NE(visible(run("greet", prompt)).find("it's me"), std::string::npos);
}

TEST_P(ShellIntegration, SourcingTheScriptTwiceRegistersEachHookOnce) {
    start(ShellSpec{});
    // The angle brackets enclose the complete hook list, so a hook registered twice fails the
    // match instead of passing as a longer list.
    std::string show = zsh() ? "echo \"<${(j:,:)precmd_functions}>\"" : "echo \"<$PROMPT_COMMAND>\"";
    std::string expected = zsh() ? "<__qm_prompt,__qm_osc7,__qm_release_sp>" : "<__qm_osc7;__qm_prompt>";
    EXPECT_NE(visible(run(show)).find(expected), std::string::npos);
    // Bash runs as "/bin/bash --rcfile <path> -i", so the third word of its own command line is
    // the script; zsh finds its script through ZDOTDIR.
    run(zsh() ? "source \"$ZDOTDIR/.zshrc\"" : "source \"$(ps -o args= -p $$ | cut -d' ' -f3)\"");
    EXPECT_NE(visible(run(show)).find(expected), std::string::npos);
}

// Root gets "#" in both shells, other users "$" in bash and "%" in zsh.
INSTANTIATE_TEST_SUITE_P(Shells, ShellIntegration,
                         ::testing::Values(ShellCase{"bash", "/bin/bash", ::geteuid() == 0 ? '#' : '$'},
                                           ShellCase{"zsh", "/bin/zsh", ::geteuid() == 0 ? '#' : '%'}),
                         [](const auto& info) { return std::string(info.param.name); });

// Building the command succeeds in both halves; the missing program or folder is reported only by
// the spawn, with the step that failed. The same slave serves both attempts, so a failed spawn
// must leave it usable.
TEST(ShellStart, MissingProgramOrFolderGivesAPtyError) {
    auto pair = platform::open_pty({});
    ASSERT_TRUE(pair);
    LaunchEnv env = LaunchEnv::from_process();
    env.temp_dir = fs::temp_directory_path().string();
    ShellSpec spec;
    spec.shell = "/nonexistent/qm-shell";
    auto cmd = build_shell_command(spec, env);
    ASSERT_TRUE(cmd);
    auto child = platform::spawn_in_pty(pair->slave, *cmd);
    ASSERT_FALSE(child);
    EXPECT_EQ(pty_error(child.error()).display(),
              "pty error: start /nonexistent/qm-shell: No such file or directory (os error 2)");

    // A program that exists, so that only the folder can be at fault.
    spec.shell = "/bin/sh";
    spec.cwd = "/nonexistent/qm-folder";
    cmd = build_shell_command(spec, env);
    ASSERT_TRUE(cmd);
    child = platform::spawn_in_pty(pair->slave, *cmd);
    ASSERT_FALSE(child);
    EXPECT_EQ(pty_error(child.error()).display(),
              "pty error: change to working folder /nonexistent/qm-folder: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qm::terminal
