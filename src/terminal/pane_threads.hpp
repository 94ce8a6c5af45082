#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "port/app_handle.hpp"
#include "platform/pty/pty_child.hpp"
#include "platform/pty/pty_reader.hpp"
#include "platform/sys_result.hpp"
#include "terminal/output_sink.hpp"

namespace qm::terminal {

// Bytes read from the terminal at most at once: one chunk.
inline constexpr std::size_t kReadBufferSize = 32768;
// A read at least this large means output is streaming (an echoed key or a
// prompt is smaller), and what follows it closely is gathered into its chunk.
inline constexpr std::size_t kFloodRead = 128;
// How long the reader waits for the next piece of a stream before sending
// what it gathered: below what a person notices, above the gap between the
// pieces of a program writing flat out.
inline constexpr std::chrono::microseconds kGatherWait{1000};
// How long a chunk may gather at most, counted from its first bytes, whatever
// follows: a program printing a line every millisecond or so never leaves a
// gap of kGatherWait, and without this bound its lines would wait for a full
// buffer (150 ms and more). A flood fills the buffer well within it.
inline constexpr std::chrono::microseconds kGatherDeadline{4000};

// Body of a pane's reader thread: pushes every read into the sink until the
// output ends or a read fails, then lets go of both, silently.
void pty_reader_loop(platform::PtyReader reader, std::shared_ptr<OutputSink> sink);

// Body of a pane's exit watcher: waits for the shell to end, then emits
// "pty-exit" with the pane id, exactly once, whatever the wait gave. `app`
// lives as long as the program.
void pty_exit_watcher(platform::PtyChild child, port::AppHandle& app, std::string id);

// Start the two threads, detached. On failure nothing was started and the
// arguments are released.
platform::SysResult<> start_reader_thread(platform::PtyReader reader, std::shared_ptr<OutputSink> sink);
platform::SysResult<> start_exit_watcher(platform::PtyChild child, port::AppHandle& app, std::string id);

}  // namespace qm::terminal
