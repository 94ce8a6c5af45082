#include "app/dispatch.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>

#include <boost/asio/post.hpp>

#include "app/command_table.hpp"
#include "app/commands.hpp"
#include "common/json_attachments.hpp"
#include "common/json_parse.hpp"
#include "common/json_string.hpp"
#include "common/runtime.hpp"

namespace qm::app {
namespace {

// Selection looks only at the names of the request's length: by_length lists
// the commands' numbers (their places in kCommands) shortest name first, and
// bucket[n] is where the names of length n sit in that list. Both are built
// from the table when compiling, so a new row needs nothing here.
struct Bucket {
    std::uint8_t first = 0, count = 0;
};

constexpr std::size_t kLongestName = [] {
    std::size_t longest = 0;
    for (const CommandEntry& c : kCommands) longest = std::max(longest, c.name.size());
    return longest;
}();

static_assert(kCommands.size() <= 255, "command numbers are kept in a byte");

struct LengthIndex {
    std::array<std::uint8_t, kCommands.size()> by_length{};
    std::array<Bucket, kLongestName + 1> bucket{};
};

constexpr LengthIndex kIndex = [] {
    LengthIndex index;
    std::uint8_t next = 0;
    for (std::size_t length = 0; length <= kLongestName; ++length) {
        index.bucket[length].first = next;
        for (std::size_t i = 0; i < kCommands.size(); ++i)
            if (kCommands[i].name.size() == length) index.by_length[next++] = static_cast<std::uint8_t>(i);
        index.bucket[length].count = static_cast<std::uint8_t>(next - index.bucket[length].first);
    }
    return index;
}();

constexpr bool names_are_distinct() {
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        for (std::size_t j = i + 1; j < kCommands.size(); ++j)
            if (kCommands[i].name == kCommands[j].name) return false;
    return true;
}
static_assert(names_are_distinct(), "two rows of kCommands have the same name");

// A request's name is compared whole with at most this many names.
constexpr bool buckets_are_small() {
    for (const Bucket& b : kIndex.bucket)
        if (b.count > 5) return false;
    return true;
}
static_assert(buckets_are_small(), "more than five commands share a name length");

// Parses the payload, runs the body and answers. On the main thread for the
// synchronous commands, on a pool thread for the file commands.
void run_command(const CommandEntry& entry, port::AppHandle& app, host::Request& request) {
    auto payload = parse_json(request.payload);
    if (!payload) {
        request.responder.reject(
            json_string("invalid args for command " + std::string(entry.name) + ": " + payload.error().text));
        return;
    }
    place_attachments(*payload, request.attachments);
    CommandContext ctx{app, request, *payload, std::string(entry.name)};
    try {
        entry.body(ctx);
    } catch (const std::exception& e) {
        request.responder.reject(json_string("command " + std::string(entry.name) + " failed: " + e.what()));
    }
}

}  // namespace

int select_command(std::string_view name) {
    if (name.size() > kLongestName) return -1;
    const Bucket b = kIndex.bucket[name.size()];
    for (std::size_t i = b.first; i < std::size_t{b.first} + b.count; ++i) {
        const std::uint8_t command = kIndex.by_length[i];
        if (kCommands[command].name == name) return command;
    }
    return -1;
}

bool invoke_handler(port::AppHandle& app, host::Request& request) {
    int index = select_command(request.cmd);
    if (index < 0) return false;
    const CommandEntry& entry = kCommands[static_cast<std::size_t>(index)];
    if (!entry.file_task) {
        run_command(entry, app, request);
        return true;
    }
    // Nobody waits for the task and nobody cancels it; it answers the request itself.
    boost::asio::post(blocking_pool(), [&entry, &app, request = std::move(request)]() mutable {
        run_command(entry, app, request);
    });
    return true;
}

}  // namespace qm::app
