// A pane's reader thread on a real shell in a real pseudo-terminal: a remote
// receiver sees exactly what the window sees, and is woken for output that
// stops short while the shell waits, not only when the output ends.
#include "terminal/pane_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
TEST(PaneThreads, AStreamsPiecesAreGatheredIntoFewerChunks) {
    auto pair = platform::open_pty({24, 80});
    ASSERT_TRUE(pair);
    platform::PtyCommand cmd("/usr/bin/python3", {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"LC_ALL", "C"}});
    cmd.add_arg("-c");
    // 256 pieces of 1 KiB, one write each (raw mode: no line-ending changes),
    // a moment apart, so that each would otherwise be read on its own.
    cmd.add_arg(
        "import os, time, tty\n"
        "tty.setraw(1)\n"
        "for i in range(256):\n"
        "    os.write(1, (b'%03d' % i) * 341 + b'.')\n"
        "    time.sleep(0.0002)\n");
    auto child = platform::spawn_in_pty(pair->slave, cmd);
    ASSERT_TRUE(child);
    pair->slave.fd.reset();

    auto window = std::make_shared<test::FakeChannel>();
    auto sink = output_sink_new(window);
    std::thread reader(pty_reader_loop, pair->master.make_reader(), sink);
    (void)child->wait();
    reader.join();

    std::string want;
    for (int i = 0; i < 256; ++i) {
        char piece[4];
        std::snprintf(piece, sizeof piece, "%03d", i);
        for (int k = 0; k < 341; ++k) want += piece;
        want += '.';
    }
    std::string got;
    for (const auto& m : window->messages()) got += m;
    EXPECT_EQ(got, want);
    EXPECT_LT(window->messages().size(), 256u);
}

}  // namespace
}  // namespace qm::terminal
