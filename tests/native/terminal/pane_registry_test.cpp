// The pane commands with real bash in real pseudo-terminals, through a fake
// host that records events and channel messages.
#include "terminal/pane_registry.hpp"

#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "fake_host.hpp"
#include "terminal/pane_queries.hpp"

namespace qm::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeChannel;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string joined(FakeChannel& ch) {
    std::string out;
    for (const auto& m : ch.messages()) out += m;
    return out;
}

// Waits until the channel's output from byte `from` on holds `needle`.
bool wait_output(FakeChannel& ch, std::string_view needle, std::size_t from = 0,
                 std::chrono::milliseconds timeout = test::kPatience) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string all = joined(ch);
        if (from < all.size() && all.find(needle, from) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
}

using test::eventually;

std::uint64_t number_of(const std::string& id) { return std::stoull(id.substr(std::string("pane-").size())); }

class Panes : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("qm-panes-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
        env.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", (root / "home").string()}};
        env.home = (root / "home").string();
        env.temp_dir = (root / "tmp").string();
        env.exists = [](const std::string&) { return true; };
        env.now_ns = system_clock_ns;
    }

    void TearDown() override {
        if (auto ids = list_panes(state)) {
            for (const auto& id : *ids) EXPECT_TRUE(close_pty(state, id));
        }
        // Every exit watcher has announced its pane before the host goes away.
        EXPECT_TRUE(host.wait_for("pty-exit", started, 30s));
        fs::remove_all(root);
    }

    Result<std::string> spawn(SpawnOpts opts = {}, std::shared_ptr<FakeChannel> channel = nullptr) {
        if (!opts.shell) opts.shell = "/bin/bash";
        if (!opts.cwd) opts.cwd = root.string();
        if (!channel) channel = std::make_shared<FakeChannel>();
        auto r = spawn_pty(host, state, channel, opts, env);
        if (r || r.error().kind() == AppError::Kind::StateLockPoisoned) ++started;
        return r;
    }

    // A bash pane whose first prompt has arrived on `channel`.
    std::string start(std::shared_ptr<FakeChannel> channel, SpawnOpts opts = {}) {
        auto r = spawn(std::move(opts), channel);
        EXPECT_TRUE(r) << r.error().display();
        if (!r) return "";
        EXPECT_TRUE(run(*r, *channel, "echo ready-$((6*7))", "ready-42"));
        return *r;
    }

    // Types a line into the pane and waits for `expect` in the output that
    // follows the line's echo.
    bool run(const std::string& id, FakeChannel& channel, const std::string& line, const std::string& expect) {
        std::size_t mark = joined(channel).size();
        auto w = write_pty(state, id, bytes_of(line + "\r"));
        EXPECT_TRUE(w) << w.error().display();
        return eventually([&] {
            std::string all = joined(channel);
            auto echo_end = all.find('\n', mark);
            return echo_end != std::string::npos && all.find(expect, echo_end) != std::string::npos;
        });
    }

    // Asks the pane's terminal for its size and waits for `rows cols`. Unlike
    // run(), this looks from the line typed on: on a one-column terminal bash
    // echoes the line without a line break, and the answer cannot be mistaken
    // for the echo.
    bool size_is(const std::string& id, FakeChannel& channel, const std::string& size) {
        std::size_t mark = joined(channel).size();
        auto w = write_pty(state, id, bytes_of("stty size\r"));
        EXPECT_TRUE(w) << w.error().display();
        return eventually([&] { return joined(channel).find(size + "\r\n", mark) != std::string::npos; });
    }

    fs::path root;
    LaunchEnv env;
    test::FakeHost host;
    PaneTable state;
    std::size_t started = 0;
};

TEST_F(Panes, OutputFlowsToTheChannelAndTypedInputIsEchoed) {
    auto channel = std::make_shared<FakeChannel>();
    auto id = start(channel);
    EXPECT_TRUE(run(id, *channel, "echo hi", "hi\r\n")) << joined(*channel);
    EXPECT_TRUE(write_pty(state, id, {})) << "an empty write succeeds";
    auto ids = list_panes(state);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, std::vector<std::string>{id});
}

TEST_F(Panes, AnExitIsAnnouncedOnceAndThePaneStaysListedUntilClosed) {
    auto channel = std::make_shared<FakeChannel>();
    auto id = start(channel);
    ASSERT_TRUE(write_pty(state, id, bytes_of("exit\r")));
    ASSERT_TRUE(host.wait_for("pty-exit", 1));
    auto events = host.emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "");
    EXPECT_EQ(events[0].payload, "\"" + id + "\"");
    EXPECT_EQ(*list_panes(state), std::vector<std::string>{id});
    EXPECT_TRUE(close_pty(state, id));
    EXPECT_TRUE(list_panes(state)->empty());
    EXPECT_TRUE(close_pty(state, id)) << "a second close is no error";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(host.count("pty-exit"), 1u);
}

TEST_F(Panes, APaneClosedWhileItsShellRunsIsAnnouncedToo) {
    auto id = start(std::make_shared<FakeChannel>());
    EXPECT_TRUE(close_pty(state, id));
    EXPECT_TRUE(host.wait_for("pty-exit", 1, 10s));
    EXPECT_EQ(host.emitted().back().payload, "\"" + id + "\"");
}

TEST_F(Panes, AFailedSpawnUsesUpItsNumberAndRegistersNothing) {
    auto first = spawn();
    ASSERT_TRUE(first);
    SpawnOpts bad;
    bad.shell = "/nonexistent/qm-shell";
    auto failed = spawn(bad);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display().rfind("pty error: start /nonexistent/qm-shell: ", 0), 0u)
        << failed.error().display();
    auto third = spawn();
    ASSERT_TRUE(third);
    EXPECT_EQ(number_of(*third), number_of(*first) + 2);
    auto ids = *list_panes(state);
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> want{*first, *third};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
}

TEST_F(Panes, UnknownIdsAreNamedExactlyAndCloseTakesThemAsDone) {
    for (std::string id : {"pane-999999", "", "a\"b\\c\nd"}) {
        auto w = write_pty(state, id, bytes_of("x"));
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().display(), "pane not found: " + id);
        EXPECT_EQ(resize_pty(state, id, 1, 1).error().display(), "pane not found: " + id);
        auto channel = std::make_shared<FakeChannel>();
        EXPECT_EQ(attach_pty(state, id, channel).error().display(), "pane not found: " + id);
        EXPECT_EQ(channel.use_count(), 1) << "the refused channel is released";
        EXPECT_TRUE(close_pty(state, id));
        auto sub = subscribe_pane_output(state, id);
        ASSERT_TRUE(sub);
        EXPECT_FALSE(sub->has_value());
    }
    auto counts = pane_chunk_counts(state);
    ASSERT_TRUE(counts);
    EXPECT_TRUE(counts->empty());
    EXPECT_TRUE(list_panes(state)->empty());
}

TEST_F(Panes, TheTerminalSizeFollowsTheOptionsAndResizes) {
    struct Case {
        std::optional<std::uint16_t> cols, rows;
        const char* size;
    };
    for (const Case& c : {Case{{}, {}, "24 80"}, Case{0, 0, "1 1"}, Case{120, 40, "40 120"}}) {
        auto channel = std::make_shared<FakeChannel>();
        SpawnOpts opts;
        opts.cols = c.cols;
        opts.rows = c.rows;
        auto id = start(channel, opts);
        EXPECT_TRUE(size_is(id, *channel, c.size)) << c.size << ": " << joined(*channel);
        if (c.size == std::string("24 80")) {
            ASSERT_TRUE(resize_pty(state, id, 0, 0));
            EXPECT_TRUE(size_is(id, *channel, "1 1"));
            ASSERT_TRUE(resize_pty(state, id, 100, 30));
            EXPECT_TRUE(size_is(id, *channel, "30 100"));
        }
    }
}

TEST_F(Panes, AfterAnAttachOnlyTheNewChannelReceives) {
    auto first = std::make_shared<FakeChannel>();
    auto id = start(first);
    auto second = std::make_shared<FakeChannel>();
    auto key = attach_pty(state, id, second);
    ASSERT_TRUE(key);
    // A spawn without a key still gives its shell one, which the attaching window learns.
    EXPECT_EQ(key->size(), 2 * kCommandKeyBytes);
    EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
    SpawnOpts keyed;
    keyed.command_key = "the-page-drew-this-key";
    auto other = start(std::make_shared<FakeChannel>(), keyed);
    auto given = attach_pty(state, other, std::make_shared<FakeChannel>());
    ASSERT_TRUE(given);
    EXPECT_EQ(*given, "the-page-drew-this-key");
    std::size_t before = first->messages().size();
    EXPECT_TRUE(run(id, *second, "echo moved-$((1+1))", "moved-2"));
    EXPECT_EQ(first->messages().size(), before);
    EXPECT_EQ(first.use_count(), 1) << "the old channel is released";
    EXPECT_EQ(joined(*second).find("ready-42"), std::string::npos) << "nothing is repeated";
}

// A file of numbered lines ending with a marker line.
fs::path big_file(const fs::path& dir, std::size_t lines) {
    fs::path p = dir / "big.txt";
    std::ofstream out(p);
    for (std::size_t i = 0; i < lines; ++i) out << "line " << i << " of the large file, padded to some length\n";
    out << "end-of-" << "big\n";
    return p;
}

TEST_F(Panes, AnAttachWhileOutputWaitsForAFullPageIsImmediateAndOutputGoesOn) {
    auto full = std::make_shared<FakeChannel>();
    auto id = start(full);
    auto file = big_file(root, 20000);
    full->set_full(true);
    ASSERT_TRUE(write_pty(state, id, bytes_of("cat " + file.string() + "\r")));
    std::this_thread::sleep_for(300ms);
    auto next = std::make_shared<FakeChannel>();
    // The old page stays full until the end of the test: an attach that waited
    // for it would never return (and ctest's limit would end the test).
    ASSERT_TRUE(attach_pty(state, id, next));
    EXPECT_TRUE(wait_output(*next, "end-of-big", 0, 60s));
    std::size_t old_count = full->messages().size();
    full->set_full(false);
    EXPECT_TRUE(run(id, *next, "echo after-$((2+2))", "after-4"));
    EXPECT_EQ(full->messages().size(), old_count);
}

TEST_F(Panes, SubscribersGetLaterChunksAndSeeTheQueueClosedAfterCloseAndTheReadersEnd) {
    auto channel = std::make_shared<FakeChannel>();
    auto id = start(channel);
    auto counts = pane_chunk_counts(state);
    ASSERT_TRUE(counts);
    ASSERT_EQ(counts->count(id), 1u);
    EXPECT_GT(counts->at(id), 0u);
    EXPECT_EQ(counts->at(id), channel->messages().size());

    auto sub = subscribe_pane_output(state, id);
    ASSERT_TRUE(sub && sub->has_value());
    auto& [rx, seq] = **sub;
    EXPECT_EQ(seq, channel->messages().size());
    ASSERT_TRUE(run(id, *channel, "echo sub-$((3+3))", "sub-6"));
    std::string seen;
    for (;;) {
        auto r = rx.try_recv();
        if (r.kind != BroadcastRecv<Chunk>::Kind::Item) break;
        seen.append(r.item.bytes().begin(), r.item.bytes().end());
    }
    EXPECT_NE(seen.find("sub-6"), std::string::npos);
    EXPECT_EQ(seen.find("ready-42"), std::string::npos) << "nothing from before the subscription";

    // Closing while the reader waits for a full page: the wait ends with the
    // pane, and the queue closes once the reader has let go.
    channel->set_full(true);
    ASSERT_TRUE(write_pty(state, id, bytes_of("cat " + big_file(root, 20000).string() + "\r")));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(close_pty(state, id));
    EXPECT_TRUE(eventually([&] {
        for (;;) {
            auto r = rx.try_recv();
            if (r.kind == BroadcastRecv<Chunk>::Kind::Closed) return true;
            if (r.kind == BroadcastRecv<Chunk>::Kind::Empty) return false;
        }
    }));
}

TEST_F(Panes, ALargePasteNeverHoldsTheCaller) {
    auto channel = std::make_shared<FakeChannel>();
    auto id = start(channel);
    fs::path out = root / "out";
    fs::path go = root / "go";
    // The program reads nothing until the test makes the file it waits for.
    ASSERT_TRUE(run(id, *channel,
                    "stty raw -echo; echo raw-$((5*5)); until [ -e " + go.string() + " ]; do sleep 0.05; done; head -c 1048576 > " +
                        out.string(),
                    "raw-25"));
    std::string paste(1 << 20, ' ');
    std::mt19937 rng(7);
    for (char& c : paste) c = static_cast<char>(32 + rng() % 95);  // printable: no control characters

    // A write that waited for the program would never return.
    ASSERT_TRUE(write_pty(state, id, bytes_of(paste)));
    // Other commands are answered meanwhile, this pane's included.
    EXPECT_TRUE(list_panes(state));
    EXPECT_TRUE(resize_pty(state, id, 100, 30));
    EXPECT_FALSE(fs::exists(out)) << "the program had not started reading";
    std::ofstream(go).put('\n');

    EXPECT_TRUE(eventually([&] { return fs::exists(out) && fs::file_size(out) == paste.size(); }, 60s));
    std::ifstream in(out, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_TRUE(got.str() == paste);
}

TEST(PaneInput, ABackgroundWriteFailureIsReportedOnceByTheNextCall) {
    auto pair = platform::open_pty({});
    ASSERT_TRUE(pair);
    termios raw{};
    ASSERT_EQ(::tcgetattr(pair->slave.fd.get(), &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(pair->slave.fd.get(), TCSANOW, &raw), 0);
    auto writer = pair->master.take_writer();
    ASSERT_TRUE(writer);
    auto input = std::make_shared<PaneInput>(std::move(*writer));
    ASSERT_TRUE(start_input_thread(input));
    // Nobody reads the slave side: most of this waits in the queue.
    std::string paste(256 * 1024, 'x');
    ASSERT_TRUE(input->write(bytes_of(paste)));
    pair->master.release();
    VoidResult flushed = Unit{};
    EXPECT_TRUE(eventually([&] { return !(flushed = input->flush()).ok(); }));
    EXPECT_EQ(flushed.error().display(), "io error: " + os_error_text(EIO));
    EXPECT_TRUE(input->flush()) << "reported once";
    input->close();
}

// A program that reads nothing: the page's write is taken whole while less
// than the bound waits and refused beyond it, whole and said so; a writer that
// holds back its source takes its bytes and waits for room, which comes as
// the program reads. What reaches the program is every byte taken, in order.
TEST(PaneInput, WhatWaitsIsBoundedAndRoomComesAsTheProgramReads) {
    auto pair = platform::open_pty({});
    ASSERT_TRUE(pair);
    termios raw{};
    ASSERT_EQ(::tcgetattr(pair->slave.fd.get(), &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(pair->slave.fd.get(), TCSANOW, &raw), 0);
    auto writer = pair->master.take_writer();
    ASSERT_TRUE(writer);
    auto input = std::make_shared<PaneInput>(std::move(*writer));
    ASSERT_TRUE(start_input_thread(input));

    // The terminal itself takes a few KiB at once; the rest waits.
    const std::string first(PaneInput::kMaxWaiting + 65536, 'a'), refused(10, 'r'), ahead(1000, 'b'), last(10, 'c');
    ASSERT_TRUE(input->write(bytes_of(first)));
    EXPECT_FALSE(input->has_room());
    auto no = input->write(bytes_of(refused));
    ASSERT_FALSE(no);
    EXPECT_TRUE(no.error().display().starts_with("io error: the pane's program is not reading its input ("))
        << no.error().display();
    EXPECT_TRUE(input->write({})) << "an empty write is no input";
    ASSERT_TRUE(input->write_ahead(bytes_of(ahead)));

    boost::asio::io_context io;
    bool room = false;
    input->async_wait_room(boost::asio::bind_executor(io, [&](boost::system::error_code ec) { room = !ec; }));
    io.run_for(300ms);
    EXPECT_FALSE(room) << "nothing was read yet";

    std::string got;
    std::thread reader([&] {
        char buf[65536];
        bool sent_last = false;
        while (got.size() < first.size() + ahead.size() + last.size()) {
            ssize_t n = ::read(pair->slave.fd.get(), buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
            if (!sent_last && got.size() >= first.size() + ahead.size()) {
                sent_last = true;
                EXPECT_TRUE(input->write(bytes_of(last)));
            }
        }
    });
    io.restart();
    io.run_for(10s);
    reader.join();
    EXPECT_TRUE(room);
    EXPECT_TRUE(got == first + ahead + last) << got.size();
    input->close();
}

TEST_F(Panes, APoisonedRegistryFailsEveryCommandAndTheUnregisteredShellStillEnds) {
    state.panes.poison_for_test();
    const std::string poisoned = "state lock poisoned";
    auto spawned = spawn();
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().display(), poisoned);
    EXPECT_EQ(write_pty(state, "pane-1", bytes_of("x")).error().display(), poisoned);
    EXPECT_EQ(resize_pty(state, "pane-1", 1, 1).error().display(), poisoned);
    EXPECT_EQ(close_pty(state, "pane-1").error().display(), poisoned);
    EXPECT_EQ(list_panes(state).error().display(), poisoned);
    EXPECT_EQ(attach_pty(state, "pane-1", std::make_shared<FakeChannel>()).error().display(), poisoned);
    EXPECT_EQ(pane_chunk_counts(state).error().display(), poisoned);
    EXPECT_EQ(subscribe_pane_output(state, "pane-1").error().display(), poisoned);
    // The released pane's shell ends, and its watcher announces it.
    EXPECT_TRUE(host.wait_for("pty-exit", 1, 10s));
}

}  // namespace
}  // namespace qm::terminal

namespace qm::terminal {
namespace {

std::size_t waiting_input(PaneTable& state, const std::string& id) {
    auto panes = state.panes.lock();
    return panes->at(id)->writer->waiting();
}

// A program that reads nothing holds a paste of 2 MiB, most of it in our queue.
// The pane's interrupt character (here ^X, as stty set it) is never refused:
// it goes to the terminal at once, the held input is dropped (none of the
// pasted commands ever runs) and the program gets SIGINT. With signals off,
// the same byte is plain input again and waits its turn.
TEST_F(Panes, TheInterruptCharacterGoesAheadOfAHeldPasteAndDropsIt) {
    auto channel = std::make_shared<FakeChannel>();
    std::string id = start(channel);
    ASSERT_TRUE(run(id, *channel,
                    "stty intr ^X; sh -c 'trap \"echo caught-\\$((6*7)); exit\" INT; echo deaf-$((2*4)); "
                    "while :; do sleep 0.05; done'",
                    "deaf-8"));
    std::string paste;
    while (paste.size() < 2 * 1024 * 1024) paste += "echo pasted-$((2+3))\r";
    ASSERT_TRUE(write_pty(state, id, bytes_of(paste)));
    EXPECT_GT(waiting_input(state, id), PaneInput::kMaxWaiting);
    auto refused = write_pty(state, id, bytes_of("x"));
    ASSERT_FALSE(refused) << "more than the bound waits";

    std::size_t mark = joined(*channel).size();
    ASSERT_TRUE(write_pty(state, id, bytes_of("\x18")));
    EXPECT_EQ(waiting_input(state, id), 0u) << "the held paste is dropped at once";
    EXPECT_TRUE(wait_output(*channel, "caught-42", mark));
    ASSERT_TRUE(run(id, *channel, "echo after-$((3*3))", "after-9"));
    EXPECT_EQ(joined(*channel).find("pasted-5"), std::string::npos) << "no pasted command ran";

    // Signals off: ^X is a plain byte, which waits behind what is held.
    ASSERT_TRUE(run(id, *channel, "stty -isig; echo off-$((5*5)); sleep 60", "off-25"));
    ASSERT_TRUE(write_pty(state, id, bytes_of(paste)));
    EXPECT_FALSE(write_pty(state, id, bytes_of("\x18"))) << "refused like any other input";
    EXPECT_GT(waiting_input(state, id), PaneInput::kMaxWaiting);
}

}  // namespace
}  // namespace qm::terminal
