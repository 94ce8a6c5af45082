#pragma once
#include <chrono>
#include <memory>

#include "files/change_channel.hpp"
#include "port/channel.hpp"

namespace qm::files {

// How long a batch gathers after its first string arrives. The deadline is fixed
// for the batch: later strings do not move it.
inline constexpr std::chrono::milliseconds kDebounce{120};

// The name of each window's debounce thread.
inline constexpr const char* kDebounceThreadName = "qm-fs-watch";

// Gathers strings into batches (each string once per batch) and sends each batch
// as one JSON array of strings over `on_change`. Ends, dropping the batch it was
// gathering, once the channel closes; ends when a send fails.
void fs_watch_debounce_loop(ChangeSource& rx, port::Channel& on_change);

// The debounce thread: runs the loop, then lets go of the receiving end and of
// the window's channel.
void fs_watch_thread_main(ChangeReceiver rx, std::shared_ptr<port::Channel> on_change);

}  // namespace qm::files
