/*
 * Writes audit lines into temporary folders and reads the files back, and calls the formatting
 * functions directly where the exact text matters. A RemoteState joins the folder with the tuning,
 * which brings the fake clock and the size bound. Appending gives the tests no result to look at,
 * so they judge it by what is on disk: lines, modes, the rotated file, or no file at all. A line
 * is time, tab, event, tab, detail and line feed, and the offsets and size bounds used below
 * depend on that layout.
 */
#include "remote/audit_log.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <set>
#include <thread>

#include "remote_fixture.hpp"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::mode_of;
using testing::read_file;
using testing::read_lines;
using testing::TempDir;

// The date becomes a count of days in UTC and the rest is added as durations, so the local time
// zone has no influence on the expected values.
std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s,
                                          std::chrono::milliseconds ms = 0ms) {
    using namespace std::chrono;
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + ms;
}

// "YYYY-MM-DDTHH:MM:SSZ": digits where the format has them (std::regex trips a
// false warning of g++ 12 in the sanitizer build).
bool is_audit_time(std::string_view t) {
    const std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (t.size() != shape.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i]) return false;
    return true;
}

TEST(AuditLog, FirstLineCreatesTheFolderAndAPrivateFile) {
    TempDir tmp;
    FakeClock clock;
    // Neither cfg nor the folders below it need to exist yet: the first append makes them.
    RemoteState state(tmp / "cfg/quillmere/remote", clock.tuning());
    append_audit_line(state, "enable", "0.0.0.0:8765 bind=Lan");
    append_audit_line(state, "pairing_start", "");
    const std::string log = tmp / "cfg/quillmere/remote/audit.log";
    EXPECT_EQ(mode_of(tmp / "cfg/quillmere/remote"), 0700u);
    EXPECT_EQ(mode_of(log), 0600u);
    // Both lines carry the fake clock's time. An empty detail keeps its tab, so a line has three
    // fields even then.
    EXPECT_EQ(read_file(log),
              "2026-03-05T07:09:02Z\tenable\t0.0.0.0:8765 bind=Lan\n"
              "2026-03-05T07:09:02Z\tpairing_start\t\n");
}

TEST(AuditLog, TimeIsUtcToTheWholeSecond) {
    EXPECT_EQ(format_audit_time(utc(2026, 12, 31, 23, 59, 59, 900ms)), "2026-12-31T23:59:59Z");
    EXPECT_EQ(format_audit_time(utc(2026, 3, 5, 7, 9, 2)), "2026-03-05T07:09:02Z");
    // Just before 1970 still truncates downwards, never into the next second.
    EXPECT_EQ(format_audit_time(utc(1969, 12, 31, 23, 59, 59, 500ms)), "1969-12-31T23:59:59Z");

    // The local time zone plays no part, whether named from the zone database or inline.
    const char* old = std::getenv("TZ");
    // The text is copied because a later setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    for (const char* zone : {"Asia/Tokyo", "JST-9", "America/St_Johns"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        EXPECT_EQ(format_audit_time(utc(2026, 12, 31, 23, 59, 59, 900ms)), "2026-12-31T23:59:59Z") << zone;
    }
    // The zone belongs to the whole process, so it is put back for the tests that follow, and a
    // variable that was unset is unset again.
    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST(AuditLog, ControlCharactersCannotForgeALine) {
    const auto t = utc(2026, 3, 5, 7, 9, 2);
    // The line feed and tabs are dropped, not replaced, so the forged fields run together inside
    // the detail. The tabs left are the two separators, and the one line feed ends the line.
    EXPECT_EQ(audit_line(t, "pair", "Phone\n2026-01-01T00:00:00Z\trevoke\tdev-1 (dev-2)"),
              "2026-03-05T07:09:02Z\tpair\tPhone2026-01-01T00:00:00Zrevokedev-1 (dev-2)\n");
    // C1 controls (U+0085 is a line break to some readers) go too; other text stays.
    EXPECT_EQ(audit_line(t, "connect", "Ph\xc2\x85one \xc3\xa9\x7f\r (dev-1)"),
              "2026-03-05T07:09:02Z\tconnect\tPhone \xc3\xa9 (dev-1)\n");
}

TEST(AuditLog, LinesFromManyThreadsStayWhole) {
    TempDir tmp;
    FakeClock clock;
    RemoteTuning tuning = clock.tuning();
    // 8000 lines of about 340 bytes come to less than 3 MB, far below this bound.
    tuning.audit_max_bytes = std::uint64_t{1} << 30;  // every line stays in the one file
    RemoteState state(tmp.path(), std::move(tuning));
    constexpr int kThreads = 8, kLines = 1000;
    // The long run of one letter makes a torn or mixed line visible, since its tail would then
    // differ from the padding.
    const std::string padding(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                append_audit_line(state, "disconnect", "t" + std::to_string(t) + "-" + std::to_string(i) + padding);
        });
    for (auto& t : threads) t.join();

    const auto lines = read_lines(tmp / "audit.log");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines) {
        // time \t disconnect \t t<thread>-<index><padding>
        ASSERT_GT(line.size(), 40u);
        ASSERT_TRUE(is_audit_time(std::string_view(line).substr(0, 20))) << line.substr(0, 80);
        // The 13 characters are tab, "disconnect", tab and "t", so the thread number starts at
        // offset 20 + 13 = 33.
        ASSERT_EQ(line.substr(20, 13), "\tdisconnect\tt") << line.substr(0, 80);
        // The search starts at 33 because the time has dashes of its own. For "t3-17xxx" the dash
        // is at 34 and the padding begins at 37, which gives thread 3 and index 17.
        const auto dash = line.find('-', 33);
        ASSERT_NE(dash, std::string::npos);
        const auto pad = line.find('x', dash);
        ASSERT_EQ(line.substr(pad), padding) << line.substr(0, 80);
        seen.emplace(std::stoi(line.substr(33, dash - 33)), std::stoi(line.substr(dash + 1, pad - dash - 1)));
    }
    // The set drops repeats. With as many lines as appends, a full set means that no line was lost
    // or written twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

// Root writes through any mode, so the read-only case runs as "nobody" in a child.
TEST(AuditLog, AReadOnlyLogIsLeftAloneSilently) {
    TempDir tmp;
    const std::string log = tmp / "audit.log";
    { std::ofstream(log) << "old\n"; }
    ASSERT_EQ(::chmod(log.c_str(), 0400), 0);
    // The clock and state are built inside the lambda, so in the forked case they are created
    // after the child has changed its user.
    auto attempt = [&] {
        FakeClock clock;
        RemoteState state(tmp.path(), clock.tuning());
        append_audit_line(state, "revoke", "dev-0123456789abcdef");
    };
    if (::geteuid() == 0) {
        // Folder and log both go to the user the child becomes, so the child owns them and the
        // log's mode 0400 is what stands in its way.
        ASSERT_EQ(::chown(tmp.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so the destructors and exit handlers it inherited from
        // the test process do not run a second time.
        if (child == 0) {
            // The group is changed first, because after setuid the process no longer has the right
            // to do it. Exit code 2 marks a failed switch.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            attempt();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        attempt();
    }
    EXPECT_EQ(read_file(log), "old\n");
}

TEST(AuditLog, AnUnsafeFolderGetsNoLine) {
    TempDir tmp;
    // With mode 0777 other users could replace entries in the folder, and the line is dropped
    // rather than written there.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
    FakeClock clock;
    RemoteState state(tmp.path(), clock.tuning());
    append_audit_line(state, "enable", "127.0.0.1:8765 bind=Loopback");
    EXPECT_FALSE(std::filesystem::exists(tmp / "audit.log"));

    RemoteState nowhere(std::nullopt, clock.tuning());
    append_audit_line(nowhere, "enable", "");  // no folder at all: nothing happens
}

TEST(AuditLog, RotatedAtItsBoundKeepingOneOldGenerationBothPrivate) {
    TempDir tmp;
    FakeClock clock;
    RemoteTuning tuning = clock.tuning();
    tuning.audit_max_bytes = 200;
    RemoteState state(tmp.path(), std::move(tuning));
    // Each line is 20 + 1 + 5 + 1 + 10 + 1 = 38 bytes: five fit in 200.
    for (int i = 0; i < 12; ++i) append_audit_line(state, "event", "detail-" + std::to_string(100 + i));
    const std::string log = tmp / "audit.log", old = tmp / "audit.log.1";
    const auto current = read_lines(log), previous = read_lines(old);
    // Five lines take 190 bytes and a sixth would make 228, so the log rotates before details 105
    // and 110. The second rotation replaces the file holding 100 to 104, leaving 105 to 109 in the
    // old file and 110 and 111 in the current one.
    ASSERT_EQ(previous.size(), 5u);
    ASSERT_EQ(current.size(), 2u);
    EXPECT_NE(previous.front().find("detail-105"), std::string::npos);  // the first five are gone
    EXPECT_NE(current.back().find("detail-111"), std::string::npos);
    EXPECT_EQ(mode_of(log), 0600u);
    EXPECT_EQ(mode_of(old), 0600u);
}

TEST(AuditLog, AnOldLogWithWiderModesIsRotatedIntoAPrivateOne) {
    TempDir tmp;
    FakeClock clock;
    RemoteTuning tuning = clock.tuning();
    // One 38-byte line fits in 40 bytes and two do not, so the second append must rotate the file
    // that was widened in between.
    tuning.audit_max_bytes = 40;
    RemoteState state(tmp.path(), std::move(tuning));
    append_audit_line(state, "event", "detail-100");
    ::chmod((tmp / "audit.log").c_str(), 0644);
    append_audit_line(state, "event", "detail-101");
    EXPECT_EQ(mode_of(tmp / "audit.log.1"), 0600u);
    EXPECT_EQ(mode_of(tmp / "audit.log"), 0600u);
}

}  // namespace
}  // namespace qm::remote
