// A pane's reader thread on a real shell in a real pseudo-terminal: a remote
// receiver sees exactly what the window sees, and is woken for output that
// stops short while the shell waits, not only when the output ends.
#include "terminal/pane_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <vector>
#include <future>
#include <string>
#include <thread>

#include "fake_host.hpp"
#include "platform/pty/pty_master.hpp"
#include "platform/pty/pty_spawn.hpp"

namespace qm::terminal {
namespace {

using namespace std::chrono_literals;
using Recv = BroadcastRecv<Chunk>;

TEST(PaneThreads, AReceiverSeesEveryChunkInOrderAndIsWokenWhileTheShellWaits) {
    auto pair = platform::open_pty({24, 80});
    ASSERT_TRUE(pair);
    platform::PtyCommand cmd("/bin/sh", {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"LC_ALL", "C"}});
    cmd.add_arg("-c");
    // Output in pieces (a line a write), fewer than the queue holds, then a
    // pause in the middle of the output: the shell waits for a line.
    cmd.add_arg("stty -echo; seq 1 100; printf waiting; read line; printf done");
    auto child = platform::spawn_in_pty(pair->slave, cmd);
    ASSERT_TRUE(child);
    pair->slave.fd.reset();
    auto writer = pair->master.take_writer();
    ASSERT_TRUE(writer);

    auto window = std::make_shared<test::FakeChannel>();
    auto sink = output_sink_new(window);
    auto received = std::async(std::launch::async, [rx = sink->subscribe()]() mutable {
        std::string text;
        int lagged = 0;
        auto until = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < until) {
            Recv r = rx.try_recv();
            if (r.kind == Recv::Kind::Closed) break;
            if (r.kind == Recv::Kind::Lagged) ++lagged;
            if (r.kind == Recv::Kind::Item) text.append(r.item.bytes().begin(), r.item.bytes().end());
            // Everything up to the pause came: the wake-up did not wait for the end.
            if (text.ends_with("waiting")) return std::pair(text, lagged);
            // Only a wake-up ends this wait in time.
            if (r.kind == Recv::Kind::Empty) rx.wait_for(60s);
        }
        return std::pair(text, -1);
    });
    std::thread reader(pty_reader_loop, pair->master.make_reader(), sink);

    ASSERT_EQ(received.wait_for(20s), std::future_status::ready) << "the receiver was not woken during the pause";
    auto [text, lagged] = received.get();
    EXPECT_EQ(lagged, 0);
    std::string window_text;
    for (const auto& m : window->messages()) window_text += m;
    EXPECT_EQ(text, window_text);
    EXPECT_TRUE(text.starts_with("1\r\n2\r\n3\r\n")) << text.substr(0, 20);
    EXPECT_NE(text.find("\r\n99\r\n100\r\nwaiting"), std::string::npos);

    const std::string line = "go\r";
    ASSERT_TRUE(writer->write_all({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}));
    reader.join();
    (void)child->wait();
}

// A program writing flat out in pieces: the window gets every byte in order,
// in fewer chunks than the pieces (each chunk costs the page a message).
// Runs a Python program in a new pseudo-terminal in raw mode (no line-ending
// changes) with a reader thread pushing into a sink on `window`, until both end.
void run_python_into(const std::string& program, std::shared_ptr<port::Channel> window) {
    auto pair = platform::open_pty({24, 80});
    ASSERT_TRUE(pair);
    platform::PtyCommand cmd("/usr/bin/python3", {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"LC_ALL", "C"}});
    cmd.add_arg("-c");
    cmd.add_arg("import os, time, tty\ntty.setraw(1)\n" + program);
    auto child = platform::spawn_in_pty(pair->slave, cmd);
    ASSERT_TRUE(child);
    pair->slave.fd.reset();
    auto sink = output_sink_new(std::move(window));
    std::thread reader(pty_reader_loop, pair->master.make_reader(), sink);
    (void)child->wait();
    reader.join();
}

TEST(PaneThreads, AStreamsPiecesAreGatheredIntoFewerChunks) {
    auto window = std::make_shared<test::FakeChannel>();
    // 256 pieces of 1 KiB, one write each, a moment apart, so that each would
    // otherwise be read on its own.
    run_python_into(
        "for i in range(256):\n"
        "    os.write(1, (b'%03d' % i) * 341 + b'.')\n"
        "    time.sleep(0.0002)\n",
        window);

    std::string want;
    for (int i = 0; i < 256; ++i) {
        // Room for any int: at -O1 g++ cannot see that i stays below 1000.
        char piece[12];
        std::snprintf(piece, sizeof piece, "%03d", i);
        for (int k = 0; k < 341; ++k) want += piece;
        want += '.';
    }
    std::string got;
    for (const auto& m : window->messages()) got += m;
    EXPECT_EQ(got, want);
    EXPECT_LT(window->messages().size(), 256u);
}

// Records when each message arrived, on the clock the program below stamps its
// lines with (CLOCK_MONOTONIC).
class StampingChannel final : public port::Channel {
public:
    bool send_json(std::string json) override { return record(std::move(json)); }
    bool send_bytes(std::span<const std::uint8_t> bytes) override { return record({bytes.begin(), bytes.end()}); }
    port::SendStatus try_send_bytes(std::span<const std::uint8_t> bytes) override {
        record({bytes.begin(), bytes.end()});
        return port::SendStatus::Sent;
    }
    port::SendStatus try_send_json(std::string json) override {
        record(std::move(json));
        return port::SendStatus::Sent;
    }
    bool wait_for_room(std::chrono::milliseconds) override { return true; }
    bool closed() const override { return false; }

    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    bool record(std::string m) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.emplace_back(std::chrono::steady_clock::now(), std::move(m));
        return true;
    }
    std::mutex mutex_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> messages_;
};

// A program printing a line every half millisecond never pauses long enough to
// end a gathering chunk; its lines still reach the window within a few
// milliseconds, not once 32 KiB have piled up (about 100 ms late on average).
TEST(PaneThreads, ASteadyTrickleReachesTheWindowSoonAfterEachLineIsWritten) {
    auto window = std::make_shared<StampingChannel>();
    // 600 lines of 150 bytes, each starting with the time it was written, one
    // every half millisecond (a busy wait: a sleep may oversleep a millisecond).
    run_python_into(
        "next = time.monotonic_ns()\n"
        "for i in range(600):\n"
        "    while time.monotonic_ns() < next: pass\n"
        "    next += 500000\n"
        "    stamp = b'%d ' % time.monotonic_ns()\n"
        "    os.write(1, stamp + b'x' * (149 - len(stamp)) + b'\\n')\n",
        window);

    // Each whole line's delay: from its stamp to the message that completed it.
    std::vector<double> late_ms;
    std::string partial;
    for (const auto& [at, text] : window->messages()) {
        partial += text;
        std::size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
            const long long written_ns = std::stoll(partial.substr(0, partial.find(' ')));
            const auto arrived_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
            late_ms.push_back(static_cast<double>(arrived_ns - written_ns) / 1e6);
            partial.erase(0, end + 1);
        }
    }
    ASSERT_EQ(late_ms.size(), 600u);
    std::sort(late_ms.begin(), late_ms.end());
    // Ten times the gathering's bound, for a loaded machine.
    const double bound_ms = 10 * std::chrono::duration<double, std::milli>(kGatherDeadline).count();
    EXPECT_LT(late_ms[late_ms.size() / 2], bound_ms) << "median of " << late_ms.size() << " lines, in " << window->messages().size() << " chunks, the slowest " << late_ms.back() << " ms";
}

}  // namespace
}  // namespace qm::terminal
