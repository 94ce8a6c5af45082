/*
 * Runs a command on the slave side of a new pseudo-terminal and gathers its output for a test to
 * inspect or wait on. start opens the pair, spawns the child and hands the master to the object,
 * whose reader thread appends each read to one growing text until a read returns 0. mu_ guards the
 * text and the end flag, and cv_ announces each change to the wait methods.
 */
#pragma once
// A process running in a real pseudo-terminal, with every byte it prints
// captured by a reader thread, for tests.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/pty/pty_master.hpp"
#include "platform/pty/pty_spawn.hpp"
#include "support/patience.hpp"

namespace qm::testing {

using namespace std::chrono_literals;

class PtyCapture {
public:
    // Null (with the error in `error`) when the pseudo-terminal or the process
    // cannot be started.
    static std::unique_ptr<PtyCapture> start(const platform::PtyCommand& command, platform::PtySize size = {},
                                             platform::SysError* error = nullptr) {
        auto pair = platform::open_pty(size);
        if (!pair) {
            if (error) *error = pair.error();
            return nullptr;
        }
        auto child = platform::spawn_in_pty(pair->slave, command);
        if (!child) {
            if (error) *error = child.error();
            return nullptr;
        }
        // The parent must drop its slave descriptor: while one is open, the master sees no end of
        // output, even after the process has exited.
        pair->slave.fd.reset();
        return std::unique_ptr<PtyCapture>(new PtyCapture(std::move(pair->master), std::move(*child)));
    }

    // The reader uses mu_, cv_ and out_, so it is joined before they are destroyed. Release and
    // kill come first, as joining beside a running process could block for as long as that process
    // lives.
    ~PtyCapture() {
        master_.release();
        if (killer_) (void)killer_->kill();
        if (reader_.joinable()) reader_.join();
        // Reaps the child unless wait_exit already did, so no zombie is left for later tests.
        if (!exit_) (void)child_.wait();
    }

    std::string text() {
        std::lock_guard lock(mu_);
        return out_;
    }
    std::size_t size() {
        std::lock_guard lock(mu_);
        return out_.size();
    }
    bool ended() {
        std::lock_guard lock(mu_);
        return ended_;
    }

    // Waits until the captured text from `from` on satisfies `pred`.
    bool wait_until(const std::function<bool(std::string_view)>& pred, std::chrono::milliseconds timeout = test::kPatience,
                    std::size_t from = 0) {
        // `pred` runs with mu_ held: it must not call text(), size() or another wait, nor keep the
        // view.
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] {
            std::string_view v(out_);
            // `from` is usually a size() taken before a write. An offset past the end gives an
            // empty view, where substr would throw.
            return pred(from < v.size() ? v.substr(from) : std::string_view{});
        });
    }
    // Searches all text after `from`, so a needle split over two reads is found; one printed
    // earlier also counts unless `from` skips it.
    bool wait_for(std::string_view needle, std::chrono::milliseconds timeout = test::kPatience, std::size_t from = 0) {
        return wait_until([&](std::string_view v) { return v.find(needle) != std::string_view::npos; }, timeout, from);
    }
    // Waits for the end of the output, which says nothing about reaping; wait_exit does that.
    bool wait_end(std::chrono::milliseconds timeout = test::kPatience) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return ended_; });
    }

    void write(std::string_view s) {
        auto r = writer_->write_all({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
        if (!r) throw std::runtime_error("write failed: " + r.error().step);
    }

    platform::PtyMaster& master() { return master_; }
    platform::PtyChild& child() { return child_; }
    platform::PtyKiller& killer() { return *killer_; }
    platform::PtyWriter& writer() { return *writer_; }
    pid_t pid() const { return pid_; }

    // Waits for the process to end (reaping it).
    std::optional<platform::ChildExit> wait_exit() {
        // The result is kept, so a child that was reaped is not waited for again. After a failed
        // wait this returns nullopt, and the next call retries.
        if (!exit_) {
            auto r = child_.wait();
            if (r) exit_ = *r;
        }
        return exit_;
    }

private:
    PtyCapture(platform::PtyMaster master, platform::PtyChild child)
        : master_(std::move(master)), child_(std::move(child)), pid_(child_.pid()) {
        auto k = child_.make_killer();
        if (k) killer_.emplace(std::move(*k));
        auto w = master_.take_writer();
        if (w) writer_.emplace(std::move(*w));
        // Started last, when the members it uses are all initialised.
        reader_ = std::thread([this, reader = master_.make_reader()]() mutable {
            std::vector<std::uint8_t> buf(32768);
            for (;;) {
                // Reads without the lock, so a test can look at the text while the read blocks.
                std::size_t n = reader.read(buf);
                std::lock_guard lock(mu_);
                if (n == 0) {
                    ended_ = true;
                    cv_.notify_all();
                    return;
                }
                out_.append(reinterpret_cast<const char*>(buf.data()), n);
                cv_.notify_all();
            }
        });
    }

    platform::PtyMaster master_;
    platform::PtyChild child_;
    // Initialised from child_, so it must stay declared after it.
    pid_t pid_;
    std::optional<platform::PtyKiller> killer_;
    std::optional<platform::PtyWriter> writer_;
    std::optional<platform::ChildExit> exit_;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string out_;
    bool ended_ = false;
};

}  // namespace qm::testing
