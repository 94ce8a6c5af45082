#pragma once
// How long a test waits for something that is bound to happen (a shell's output,
// a thread's end, a message). The limit only ends a test that would otherwise
// hang: it is many times what the slowest such wait takes on a loaded two-core
// machine under the sanitizers, so it never measures the machine's speed.
#include <chrono>
#include <thread>

namespace qm::test {

inline constexpr std::chrono::milliseconds kPatience{30'000};

// Polls `done` until it holds; false once kPatience (or `timeout`) has passed.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = kPatience) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace qm::test
