// The program with test-only commands in front of its dispatch. The end-to-end
// suite starts it in place of the real program to drive the host layer.
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/dispatch.hpp"
#include "app/run.hpp"
#include "app/window_cleanup.hpp"
#include "common/command_args.hpp"
#include "common/json_parse.hpp"
#include "common/json_read.hpp"
#include "common/json_string.hpp"
#include "common/json_writer.hpp"

namespace {

using namespace qm;

std::mutex heard_mutex;
// Payloads of `test-core-event` in the order the listener got them. Each is kept as the JSON text
// it came in, so `test_core_heard` can put it into its array without quoting it again. Hold
// `heard_mutex` to read or append.
std::vector<std::string> heard;

// Every window event the host reported, as [label, kind].
std::mutex events_mutex;
std::vector<std::pair<std::string, host::WindowEventKind>> window_events;

const char* kind_text(host::WindowEventKind k) {
    switch (k) {
        case host::WindowEventKind::CloseRequested: return "close-requested";
        case host::WindowEventKind::Destroyed: return "destroyed";
        case host::WindowEventKind::Focused: return "focused";
        case host::WindowEventKind::Unfocused: return "unfocused";
        case host::WindowEventKind::Resized: return "resized";
        case host::WindowEventKind::Moved: return "moved";
    }
    // Answers for a value outside the enumerators. With no default label, a compiler's switch
    // warning can still point out an enumerator that was added without a text.
    return "?";
}

// A channel kept past its page, to send on after the window is gone.
std::mutex kept_mutex;
// Null until `test_channel_keep` stores one; a second keep replaces the first. Hold `kept_mutex`
// to read or set the pointer.
std::shared_ptr<port::Channel> kept;

const char* status_text(port::SendStatus s) {
    switch (s) {
        case port::SendStatus::Sent: return "sent";
        case port::SendStatus::Full: return "full";
        case port::SendStatus::Closed: return "closed";
    }
    return "?";
}

// Registers the core-side listener once the application exists.
class TestPlugin final : public host::Plugin {
public:
    std::string name() const override { return "test"; }
    std::optional<std::string> initialize(port::AppHandle& app) override {
        app.listen("test-core-event", [](const std::string& payload) {
            std::lock_guard<std::mutex> lock(heard_mutex);
            heard.push_back(payload);
        });
        return std::nullopt;
    }
};

// Sends as a bulk feeder does: only while the page has room, waiting otherwise.
template <class Send>
bool send_bulk(port::Channel& ch, Send send) {
    // Returns true once one item is sent and false when the channel is closed. `send` runs again
    // after each Full, so it must be repeatable: it may not give away data that the next attempt
    // needs.
    for (;;) {
        switch (send()) {
            case port::SendStatus::Sent: return true;
            case port::SendStatus::Closed: return false;
            case port::SendStatus::Full:
                // A failed wait on an open channel only leads to another attempt, so a slow page
                // holds the sender back but does not end it. Leaving needs both a failed wait and
                // a closed channel.
                if (!ch.wait_for_room(std::chrono::milliseconds(100)) && ch.closed()) return false;
        }
    }
}

bool test_commands(port::AppHandle& app, host::Request& req) {
    // Only a name that starts with `test_` stays here; the rest take the program's normal
    // dispatch, with its result passed on unchanged.
    if (req.cmd.rfind("test_", 0) != 0) return app::invoke_handler(app, req);
    auto payload = parse_json(req.payload);
    if (!payload) {
        // A rejection is itself JSON, so the plain error text has to be quoted and escaped first.
        // The return value says that the command was taken, not that it succeeded, hence true here
        // as well.
        req.responder.reject(json_string(payload.error().text));
        return true;
    }
    CommandArgs args(req.cmd, *payload);
    // Gives nullopt for a value that is no channel reference, otherwise what the request's own
    // `channels` binds to that id. It holds `req` by reference, so it may be used only while the
    // request is being handled, not from the threads below.
    auto to_channel = [&](const JsonValue& v) -> std::optional<std::shared_ptr<port::Channel>> {
        auto id = channel_reference_id(v);
        if (!id) return std::nullopt;
        return req.channels->bind(*id);
    };

    if (req.cmd == "test_channel_flood") {
        std::optional<std::shared_ptr<port::Channel>> ch;
        std::uint64_t count = 0;
        args.channel("onOutput", ch, to_channel).required("count", count, read_u64);
        // The comma expression rejects and then yields true. A failed read has to leave here,
        // because the thread below dereferences `ch`.
        if (!args) return req.responder.reject(json_string(args.error())), true;
        // The detached thread outlives this call, so it owns copies of the channel pointer and the
        // count and touches nothing of `req`. A count of 3 sends 0, 1 and 2 as separate JSON
        // messages; the first closed result ends it.
        std::thread([ch = *ch, count] {
            for (std::uint64_t i = 0; i < count; ++i)
                if (!send_bulk(*ch, [&] { return ch->try_send_json(std::to_string(i)); })) return;
        }).detach();
        req.responder.resolve("null");
        return true;
    }
    if (req.cmd == "test_bytes_flood") {
        std::optional<std::shared_ptr<port::Channel>> ch;
        std::uint64_t total = 0, chunk = 0;
        bool as_json = false;
        args.channel("onOutput", ch, to_channel)
            .required("total", total, read_u64)
            .required("chunk", chunk, read_u64)
            .required("asJsonArray", as_json, read_bool);
        if (!args || chunk == 0) return req.responder.reject(json_string(args.error())), true;
        std::thread([ch = *ch, total, chunk, as_json] {
            std::vector<std::uint8_t> bytes(chunk);
            // Fills the chunk with a repeating run of printable ASCII: index 0 gives 32, index 94
            // gives 126, and index 95 starts again at 32.
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(32 + i % 95);
            // Sends whole chunks only, so the total is rounded up: a total of 10 with chunks of 4
            // makes three sends, 12 bytes in all.
            for (std::uint64_t sent = 0; sent < total; sent += chunk) {
                // The JSON form writes each byte as a number, so a chunk of two bytes goes out as
                // [32,33]. The text is built inside the callback because `take` empties the
                // writer's result into the send, and a retry after Full needs a fresh one.
                bool ok = as_json ? send_bulk(*ch, [&] {
                    JsonWriter w;
                    w.begin_array();
                    for (auto b : bytes) w.value(static_cast<unsigned>(b));
                    w.end_array();
                    return ch->try_send_json(w.take());
                })
                                  : send_bulk(*ch, [&] { return ch->try_send_bytes(bytes); });
                if (!ok) return;
            }
        }).detach();
        req.responder.resolve("null");
        return true;
    }
    if (req.cmd == "test_emit_from_thread") {
        std::string event, text, target;
        std::optional<std::string> to;
        args.required("event", event, read_text).required("text", text, read_text).optional("to", to, read_text);
        if (!args) return req.responder.reject(json_string(args.error())), true;
        // Joined before the answer, so the emit call has returned by the time the page sees null,
        // and the captured reference to `app` cannot outlive this call.
        std::thread([&app, event, text, to] {
            if (to) {
                app.emit_to(*to, event, json_string(text));
            } else {
                app.emit(event, json_string(text));
            }
        }).join();
        req.responder.resolve("null");
        return true;
    }
    if (req.cmd == "test_core_heard") {
        JsonWriter w;
        w.begin_array();
        {
            std::lock_guard<std::mutex> lock(heard_mutex);
            // The payloads are JSON already; writing them as values would quote them a second
            // time.
            for (const auto& h : heard) w.raw(h);
        }
        w.end_array();
        req.responder.resolve(w.take());
        return true;
    }
    if (req.cmd == "test_channel_keep") {
        std::optional<std::shared_ptr<port::Channel>> ch;
        args.channel("onOutput", ch, to_channel);
        if (!args) return req.responder.reject(json_string(args.error())), true;
        std::lock_guard<std::mutex> lock(kept_mutex);
        kept = *ch;
        req.responder.resolve("null");
        return true;
    }
    if (req.cmd == "test_channel_send_kept") {
        std::shared_ptr<port::Channel> ch;
        {
            // Copies the pointer and lets go of the lock, so the sends and the wait below do not
            // hold up another command that needs `kept`.
            std::lock_guard<std::mutex> lock(kept_mutex);
            ch = kept;
        }
        if (!ch) return req.responder.reject(json_string("no channel kept")), true;
        // From another thread, as a pane's reader sends.
        std::string result;
        // Each argument in the chain is evaluated after the calls before it, so the probes run in
        // the order written: both plain sends, both try sends, the wait of up to 10 ms, and
        // `closed` last. The join makes the captured locals valid throughout and `result` complete
        // before it is sent.
        std::thread([&] {
            const std::uint8_t bytes[] = {1, 2, 3};
            JsonWriter w;
            w.begin_object()
                .key("sendJson")
                .value(ch->send_json("1"))
                .key("sendBytes")
                .value(ch->send_bytes(bytes))
                .key("trySendJson")
                .value(status_text(ch->try_send_json("2")))
                .key("trySendBytes")
                .value(status_text(ch->try_send_bytes(bytes)))
                .key("waitForRoom")
                .value(ch->wait_for_room(std::chrono::milliseconds(10)))
                .key("closed")
                .value(ch->closed())
                .end_object();
            result = w.take();
        }).join();
        req.responder.resolve(result);
        return true;
    }
    if (req.cmd == "test_window_events") {
        JsonWriter w;
        w.begin_array();
        {
            std::lock_guard<std::mutex> lock(events_mutex);
            // Each event becomes a pair inside the outer array, such as ["main","resized"], in the
            // order recorded.
            for (const auto& [label, kind] : window_events)
                w.begin_array().value(label).value(kind_text(kind)).end_array();
        }
        w.end_array();
        req.responder.resolve(w.take());
        return true;
    }
    // Leaves without answering, so the exception passes through the handler to whoever called it.
    if (req.cmd == "test_throw") throw std::runtime_error("thrown by the test command");
    if (req.cmd == "test_answer_later") {
        // The request moves into a task that never answers; dropping it must reject.
        std::thread([r = std::move(req.responder)]() mutable { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }).detach();
        // True although nothing has been answered yet: the responder now belongs to the thread,
        // and `req.responder` has been moved from.
        return true;
    }
    // An unknown name with the `test_` prefix is reported as not taken; it is not offered to the
    // normal dispatch.
    return false;
}

}  // namespace

// `assemble` sets up the builder as for the real program, and the test plugin and hooks are added
// after it. Both hooks pass control on to the program's own functions, `test_commands` for names
// without the prefix and the window hook for each event, so normal behaviour stays in place under
// test.
int main(int argc, char** argv) {
    app::reopen_standard_fds();
    host::Builder builder;
    app::assemble(builder);
    builder.plugin(std::make_unique<TestPlugin>());
    builder.invoke_handler(&test_commands);
    builder.on_window_event([](port::AppHandle& app, const std::string& label, const host::WindowEvent& event) {
        {
            // The lock covers only the append. It is released before the program's own cleanup
            // runs, so that code never executes while `events_mutex` is held.
            std::lock_guard<std::mutex> lock(events_mutex);
            window_events.emplace_back(label, event.kind);
        }
        app::on_window_destroyed(app, label, event);
    });
    app::build_and_run(builder, argc, argv);
}
