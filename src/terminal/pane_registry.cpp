/*
 * Starts shells on pseudo-terminals and runs the operations on the resulting panes by id. Spawning
 * joins a terminal to an input thread, a reader thread and an exit watcher, and enters the pane in
 * the table last; later calls look it up there to write, resize, hold, attach or close. The
 * table's lock guards these lookups, and a poisoned lock comes back as an error. Input goes
 * through the pane's PaneInput and output through its OutputSink, which the threads share with the
 * table entry.
 */
#include "terminal/pane_registry.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

#include "platform/pty/pty_spawn.hpp"
#include "platform/random.hpp"
#include "terminal/pane_threads.hpp"
#include "terminal/shell_setup.hpp"
#include "terminal/sys_errors.hpp"

namespace qm::terminal {
namespace {

// Shared by the whole process and only ever raised, so closing a pane does not free its number for
// a later one. Atomic because spawn_pty draws an id before it takes the registry lock.
std::atomic<std::uint64_t> pane_counter{1};

}  // namespace

// Fails when there is no randomness rather than returning a predictable key. The result has two
// lowercase hex digits per random byte.
Result<std::string> new_command_key() {
    std::array<std::uint8_t, kCommandKeyBytes> bytes{};
    if (!platform::fill_random(bytes)) return AppError::message("no random source for the pane's command key");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) {
        // High half first: the byte 0x3f adds '3', then 'f'.
        key += kHex[b >> 4];
        key += kHex[b & 0xf];
    }
    return key;
}

std::string next_pane_id() { return "pane-" + std::to_string(pane_counter.fetch_add(1)); }

Result<std::string> spawn_pty(port::AppHandle& app, PaneTable& state, std::shared_ptr<port::Channel> on_output,
                              const SpawnOpts& opts, const LaunchEnv& env) {
    ShellSpec spec = shell_spec_from_opts(opts);
    // A key that came with the options is kept; only an empty one is replaced.
    if (spec.command_key.empty()) {
        auto key = new_command_key();
        if (!key) return key.error();
        spec.command_key = std::move(*key);
    }
    // Drawn before the steps that can fail, so a failed spawn leaves a gap in the numbering.
    std::string id = next_pane_id();

    auto pair = platform::open_pty(pty_size_from_opts(opts));
    if (!pair) return pty_error(pair.error());
    platform::PtyMaster master = std::move(pair->master);

    auto command = build_shell_command(spec, env);
    if (!command) return command.error();

    auto child = platform::spawn_in_pty(pair->slave, *command);
    if (!child) return pty_error(child.error());
    // The child has its own copy of the slave side. Were ours left open, the terminal would still
    // count as in use after the shell exits, and the reader would not see the end of output.
    pair->slave.fd.reset();

    auto killer = child->make_killer();
    if (!killer) return pty_error(killer.error());

    // Reader and writer are made here, while `master` is still local; it moves into the Pane
    // below.
    platform::PtyReader reader = master.make_reader();
    auto writer = master.take_writer();
    if (!writer) return pty_error(writer.error());

    auto sink = output_sink_new(std::move(on_output));
    auto input = std::make_shared<PaneInput>(std::move(*writer));

    // A thread that cannot start leaves a shell nobody would ever end.
    auto abandon = [&](const platform::SysError& e) {
        (void)killer->kill();
        return pty_error(e);
    };
    if (auto r = start_input_thread(input); !r) return abandon(r.error());
    if (auto r = start_reader_thread(std::move(reader), sink); !r) {
        // The input thread is already running and holds its own reference, so dropping ours would
        // not end it; close() does.
        input->close();
        return abandon(r.error());
    }
    if (auto r = start_exit_watcher(std::move(*child), app, id); !r) {
        input->close();
        // Lets the reader thread leave a wait for room in the page.
        sink->close();
        return abandon(r.error());
    }

    auto pane = std::make_shared<Pane>(std::move(input), std::move(master), std::move(*killer), std::move(sink),
                                       spec.command_key);
    auto panes = state.panes.lock();
    // A poisoned registry releases the new pane: its terminal closes, the shell
    // ends, and the exit watcher still announces the id that was never returned.
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    panes->emplace(id, std::move(pane));
    return id;
}

// The registry lock is held throughout, which is fine because the write queues what the terminal
// does not take at once. The flush then reports a failure the input thread may have met in
// between.
VoidResult write_pty(PaneTable& state, const std::string& pane_id, std::span<const std::uint8_t> data) {
    auto panes = state.panes.lock();
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    auto it = panes->find(pane_id);
    if (it == panes->end()) return AppError::pane_not_found(pane_id);
    PaneInput& input = *it->second->writer;
    if (auto r = input.write(data); !r) return r;
    return input.flush();
}

// Returns the input itself, so the caller can wait for room on it after the registry lock is
// released, even if the pane is closed meanwhile.
Result<std::shared_ptr<PaneInput>> write_pty_ahead(PaneTable& state, const std::string& pane_id,
                                                   std::span<const std::uint8_t> data) {
    auto panes = state.panes.lock();
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    auto it = panes->find(pane_id);
    if (it == panes->end()) return AppError::pane_not_found(pane_id);
    std::shared_ptr<PaneInput> input = it->second->writer;
    if (auto r = input->write_ahead(data); !r) return r.error();
    if (auto r = input->flush(); !r) return r.error();
    return input;
}

VoidResult resize_pty(PaneTable& state, const std::string& pane_id, std::uint16_t cols, std::uint16_t rows) {
    auto panes = state.panes.lock();
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    auto it = panes->find(pane_id);
    if (it == panes->end()) return AppError::pane_not_found(pane_id);
    // PtySize takes rows first, the reverse of this function's parameters.
    if (auto r = it->second->master.resize(platform::PtySize{rows, cols}); !r) return pty_error(r.error());
    return Unit{};
}

VoidResult close_pty(PaneTable& state, const std::string& pane_id) {
    std::shared_ptr<Pane> removed;
    {
        auto panes = state.panes.lock();
        if (panes.poisoned()) return AppError::state_lock_poisoned();
        auto it = panes->find(pane_id);
        // An unknown id counts as closed, so closing a pane twice succeeds.
        if (it == panes->end()) return Unit{};
        // Moved out of the table so that the pane is not destroyed under the registry lock, where
        // its teardown would hold up calls for other panes.
        removed = std::move(it->second);
        panes->erase(it);
    }
    // The shell may have ended already: a failed kill is no error.
    (void)removed->killer.kill();
    removed.reset();
    return Unit{};
}

Result<std::vector<std::string>> list_panes(PaneTable& state) {
    auto panes = state.panes.lock();
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    std::vector<std::string> ids;
    ids.reserve(panes->size());
    for (const auto& entry : *panes) ids.push_back(entry.first);
    return ids;
}

Result<std::string> attach_pty(PaneTable& state, const std::string& pane_id, std::shared_ptr<port::Channel> on_output) {
    auto panes = state.panes.lock();
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    auto it = panes->find(pane_id);
    if (it == panes->end()) return AppError::pane_not_found(pane_id);
    // Sends output held for a move on the new channel before any newer output, and drops the old
    // channel.
    if (auto r = output_sink_set_channel(*it->second->output, std::move(on_output)); !r) return r.error();
    return it->second->command_key;
}

Result<std::optional<std::uint64_t>> hold_pane_output(PaneTable& state, const std::string& pane_id) {
    auto panes = state.panes.lock();
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    auto it = panes->find(pane_id);
    // Empty means no such pane, whereas 0 means the pane exists and nothing has gone out on its
    // current channel.
    if (it == panes->end()) return std::optional<std::uint64_t>();
    auto sent = output_sink_hold(*it->second->output);
    if (!sent) return sent.error();
    return std::optional<std::uint64_t>(*sent);
}

Result<std::vector<std::string>> orphaned_panes(PaneTable& state, std::string_view label) {
    auto panes = state.panes.lock();
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    std::vector<std::string> ids;
    for (const auto& [id, pane] : *panes)
        if (pane->output->orphaned_from(label)) ids.push_back(id);
    // In the order the panes were made, which is as good a guess as any of
    // the order the window showed them in.
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        // Shorter ids first, as the numbers have no leading zeros: "pane-9" comes before
        // "pane-10", which plain text order would reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return ids;
}

}  // namespace qm::terminal
