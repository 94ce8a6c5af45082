#include "terminal/pane_threads.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>

#include "common/json_string.hpp"

namespace qm::terminal {

void pty_reader_loop(platform::PtyReader reader, std::shared_ptr<OutputSink> sink) {
    // One buffer for every read of the thread.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBufferSize);
    // During a flood remote receivers are woken once for several chunks, not
    // for each: always before the reader waits for more.
    const std::function<void()> wake = [&sink] { output_sink_wake(*sink); };
    for (;;) {
        std::size_t n = reader.read({buffer.get(), kReadBufferSize}, wake);
        if (n == 0) {
            output_sink_wake(*sink);
            return;
        }
        // A program flooding its terminal arrives in reads of a few hundred
        // bytes: the reader wakes for each piece the terminal driver passes on.
        // Every chunk costs the page a message and the widget a write, so what
        // follows a large read closely joins it. An echo or a prompt (small
        // reads) goes out at once; a burst waits at most kGatherWait at its end,
        // and no chunk waits longer than kGatherDeadline after its first bytes.
        const auto deadline = std::chrono::steady_clock::now() + kGatherDeadline;
        while (n >= kFloodRead && n < kReadBufferSize) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            std::size_t more = reader.read_more({buffer.get() + n, kReadBufferSize - n}, std::min(kGatherWait, left));
            if (more == 0) break;
            n += more;
        }
        output_sink_push_held(*sink, {buffer.get(), n});
    }
}

void pty_exit_watcher(platform::PtyChild child, port::AppHandle& app, std::string id) {
    (void)child.wait();
    (void)app.emit("pty-exit", json_string(id));
}

platform::SysResult<> start_reader_thread(platform::PtyReader reader, std::shared_ptr<OutputSink> sink) {
    try {
        std::thread(pty_reader_loop, std::move(reader), std::move(sink)).detach();
    } catch (const std::system_error& e) {
        return platform::SysError{"start the pane's reader thread", e.code().value()};
    }
    return platform::Done{};
}

platform::SysResult<> start_exit_watcher(platform::PtyChild child, port::AppHandle& app, std::string id) {
    try {
        std::thread(pty_exit_watcher, std::move(child), std::ref(app), std::move(id)).detach();
    } catch (const std::system_error& e) {
        return platform::SysError{"start the pane's exit watcher", e.code().value()};
    }
    return platform::Done{};
}

}  // namespace qm::terminal
