// The core with the remote-control server and no window, driven over standard
// input and output by the black-box tests in tests/remote. Never shipped.
//
// Each input line is one request {"id": n, "cmd": name, "args": {...}}; each
// answer is one line {"id": n, "ok": true, "value": ...} or {"id": n, "ok":
// false, "error": text}. Events arrive as lines {"event", "target", "payload"}.
// A request names either a command of the application, run through its own
// dispatch as the page of window "main" (or of the request's "window") would
// call it, or a test hook ("test_..."), which reaches the core directly. The
// panes are real: shells in pseudo-terminals, whose output goes nowhere but to
// remote subscribers. The tests play the pages: they read the events and
// answer with the pages' commands. Input ending ends the process.
//
// Options shorten the service's time limits and widen its rate limit, for the
// tests only: --handshake-ms, --first-message-ms, --idle-ms, --snapshot-ms,
// --create-ms, --pairing-ms, --approval-ms, --rate-window-ms, --rate-max,
// --refusal-summary-ms, --audit-max-bytes
// (each "=N").
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "app/app_state.hpp"
#include "app/dispatch.hpp"
#include "app/window_cleanup.hpp"
#include "common/json_parse.hpp"
#include "common/json_read.hpp"
#include "common/json_string.hpp"
#include "common/json_value_write.hpp"
#include "common/json_writer.hpp"
#include "headless_host.hpp"
#include "remote/devices/paired_devices.hpp"
#include "remote/remote_dir.hpp"
#include "remote/remote_state.hpp"
#include "remote/server/opening_gate.hpp"
#include "remote/server/remote_switch.hpp"
#include "remote/sessions/sessions.hpp"
#include "remote/status/remote_status.hpp"
#include "remote/status/status_changes.hpp"
#include "terminal/pane_registry.hpp"
#include "terminal/spawn_opts.hpp"

namespace qm::harness {
namespace {

using Hook = std::function<Result<std::string>(const JsonValue& args)>;

class LineAnswer final : public host::AnswerSink {
public:
    LineAnswer(LineOut& out, std::uint64_t id) : out_(out), id_(id) {}
    void answer(bool ok, std::string json) override { write_answer(out_, id_, ok, json); }

    static void write_answer(LineOut& out, std::uint64_t id, bool ok, const std::string& json) {
        JsonWriter w;
        w.begin_object();
        w.key("id").value(id);
        w.key("ok").value(ok);
        w.key(ok ? "value" : "error").raw(json);
        w.end_object();
        out.write(w.take());
    }

private:
    LineOut& out_;
    std::uint64_t id_;
};

class NoChannels final : public host::ChannelBinder {
public:
    std::shared_ptr<port::Channel> bind(std::uint64_t) override { return nullptr; }
};

remote::RemoteTuning tuning_from(int argc, char** argv) {
    remote::RemoteTuning t = remote::RemoteTuning::standard();
    const std::map<std::string, std::chrono::milliseconds*> times = {
        {"--handshake-ms", &t.handshake_timeout},   {"--first-message-ms", &t.first_message_timeout},
        {"--idle-ms", &t.idle_timeout},             {"--snapshot-ms", &t.snapshot_timeout},
        {"--create-ms", &t.create_timeout},         {"--pairing-ms", &t.pairing_lifetime},
        {"--approval-ms", &t.approval_timeout},     {"--rate-window-ms", &t.rate_window},
        {"--refusal-summary-ms", &t.refusal_summary},
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::uint64_t value = eq == std::string::npos ? 0 : std::stoull(arg.substr(eq + 1));
        if (auto it = times.find(name); it != times.end()) {
            *it->second = std::chrono::milliseconds(value);
        } else if (name == "--rate-max") {
            t.rate_max = static_cast<std::uint32_t>(value);
        } else if (name == "--audit-max-bytes") {
            t.audit_max_bytes = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            std::exit(2);
        }
    }
    return t;
}

Result<std::string> status_json(const Result<remote::RemoteStatus>& r) {
    if (!r) return r.error();
    return remote::remote_status_json(r.value());
}

template <class T>
Result<T> arg(const JsonValue& args, const char* key, ReadResult<T> (*reader)(const JsonValue&)) {
    const JsonValue* v = args.is_object() ? args.find(key) : nullptr;
    if (!v) return AppError::message(std::string("missing argument ") + key);
    auto r = reader(*v);
    if (!r) return AppError::message(std::string("bad argument ") + key + ": " + r.error().text);
    return std::move(r.value());
}

class Harness {
public:
    Harness(int argc, char** argv) : host_(out_) {
        host_.states().manage(std::make_unique<app::AppState>());
        host_.states().manage(
            std::make_unique<remote::RemoteState>(remote::remote_dir_from_environment(), tuning_from(argc, argv)));
        add_hooks();
    }

    void run() {
        for (std::string line; std::getline(std::cin, line);) {
            if (line.empty()) continue;
            handle(line);
        }
    }

private:
    remote::RemoteState& remote() { return *host_.state<remote::RemoteState>(); }
    app::AppState& panes() { return *host_.state<app::AppState>(); }
    remote::ServerApp server() { return remote::ServerApp{&remote(), &host_, &panes().panes}; }

    void handle(const std::string& line) {
        auto request = parse_json(line);
        if (!request || !request->is_object()) {
            std::fprintf(stderr, "harness: not a request: %s\n", line.c_str());
            return;
        }
        const JsonValue* id_v = request->find("id");
        const JsonValue* cmd_v = request->find("cmd");
        const JsonValue* args_v = request->find("args");
        const std::uint64_t id = id_v && id_v->to_u64() ? *id_v->to_u64() : 0;
        if (!cmd_v || cmd_v->kind() != JsonValue::Kind::String)
            return LineAnswer::write_answer(out_, id, false, json_string("a request needs a cmd"));
        const std::string& cmd = cmd_v->as_string();
        const JsonValue args = args_v ? *args_v : JsonValue::object({});

        if (auto hook = hooks_.find(cmd); hook != hooks_.end()) {
            Result<std::string> r = hook->second(args);
            return LineAnswer::write_answer(out_, id, r.ok(), r.ok() ? r.value() : r.error().to_json());
        }
        const JsonValue* window_v = request->find("window");
        std::string window = window_v && window_v->kind() == JsonValue::Kind::String ? window_v->as_string() : "main";
        host::Request req{cmd, write_json(args), std::move(window),
                          host::Responder(std::make_shared<LineAnswer>(out_, id)), std::make_shared<NoChannels>()};
        if (!app::invoke_handler(host_, req))
            req.responder.reject(json_string("unknown command " + cmd));
    }

    void add_hooks() {
        // Lists a session as if a phone had authenticated; its close signal is
        // kept so a test can ask whether the desktop ended it.
        hooks_["test_register_session"] = [this](const JsonValue& args) -> Result<std::string> {
            auto device_id = arg<std::string>(args, "deviceId", read_text);
            auto device_name = arg<std::string>(args, "deviceName", read_text);
            auto address = arg<std::string>(args, "address", read_text);
            if (!device_id) return device_id.error();
            if (!device_name) return device_name.error();
            if (!address) return address.error();
            const std::uint64_t id = remote().next_id();
            remote::NewSession s{*device_id, *device_name, *address, id, 0};
            closes_[id] = remote::register_session(host_, remote(), std::move(s));
            return std::to_string(id);
        };
        hooks_["test_session_closed"] = [this](const JsonValue& args) -> Result<std::string> {
            auto id = arg<std::uint64_t>(args, "id", read_u64);
            if (!id) return id.error();
            auto it = closes_.find(*id);
            if (it == closes_.end()) return AppError::message("no such hook session");
            return std::string(it->second->is_raised() ? "true" : "false");
        };
        hooks_["test_end_session"] = [this](const JsonValue& args) -> Result<std::string> {
            auto id = arg<std::uint64_t>(args, "id", read_u64);
            if (!id) return id.error();
            remote::end_session(host_, remote(), *id);
            return std::string("null");
        };
        // remote_enable with a listener that fails as a bind would.
        hooks_["test_enable_failing_listener"] = [this](const JsonValue& args) -> Result<std::string> {
            auto config = arg<remote::RemoteConfig>(args, "config", remote::deserialize_remote_config);
            auto message = arg<std::string>(args, "message", read_text);
            if (!config) return config.error();
            if (!message) return message.error();
            auto failing = [text = *message](const remote::ServerApp&, const remote::RemoteConfig&,
                                             std::shared_ptr<const remote::TlsIdentity>,
                                             async::LatestReceiver<bool>,
                                             std::uint64_t) -> Result<remote::StartedListener> {
                return AppError::io_message(text);
            };
            return status_json(remote::enable_remote(server(), *config, failing));
        };
        hooks_["test_poison"] = [this](const JsonValue& args) -> Result<std::string> {
            auto part = arg<std::string>(args, "part", read_text);
            if (!part) return part.error();
            auto& s = remote();
            const std::map<std::string, std::function<void()>> parts = {
                {"server", [&] { s.server.poison_for_test(); }},
                {"config", [&] { s.config.poison_for_test(); }},
                {"identity", [&] { s.identity.poison_for_test(); }},
                {"device_registry", [&] { s.device_registry.poison_for_test(); }},
                {"pairing", [&] { s.pairing.poison_for_test(); }},
                {"sessions", [&] { s.sessions.poison_for_test(); }},
                {"roster", [&] { s.roster.poison_for_test(); }},
                {"rate_limiter", [&] { s.rate_limiter.poison_for_test(); }},
            };
            auto it = parts.find(*part);
            if (it == parts.end()) return AppError::message("no such part " + *part);
            it->second();
            return std::string("null");
        };
        // A shell in a pane of the registry, as spawn_pty starts it, with no
        // window to show its output.
        hooks_["test_spawn_pane"] = [this](const JsonValue& args) -> Result<std::string> {
            auto opts = arg<terminal::SpawnOpts>(args, "opts", terminal::read_spawn_opts);
            if (!opts) return opts.error();
            auto id = terminal::spawn_pty(host_, panes().panes, nullptr, *opts);
            if (!id) return id.error();
            return json_string(*id);
        };
        // The window is gone, as the host reports it to the application.
        hooks_["test_destroy_window"] = [this](const JsonValue& args) -> Result<std::string> {
            auto label = arg<std::string>(args, "label", read_text);
            if (!label) return label.error();
            app::on_window_destroyed(host_, *label, host::WindowEvent{host::WindowEventKind::Destroyed});
            return std::string("null");
        };
        // A device paired without the pairing flow: its id and its token.
        hooks_["test_pair_device"] = [this](const JsonValue& args) -> Result<std::string> {
            auto name = arg<std::string>(args, "name", read_text);
            auto platform = arg<std::string>(args, "platform", read_text);
            if (!name) return name.error();
            if (!platform) return platform.error();
            auto added = remote::register_paired_device(remote(), *name, *platform);
            if (!added) return added.error();
            JsonWriter w;
            w.begin_object();
            w.key("deviceId").value(added->device.id);
            w.key("token").value(added->token);
            w.end_object();
            return w.take();
        };
        // How many pairing requests still wait for the desktop's answer.
        hooks_["test_pending_pairings"] = [this](const JsonValue&) -> Result<std::string> {
            auto pending = remote().pending_pairings.lock();
            if (pending.poisoned()) return AppError::message("state lock poisoned");
            return std::to_string(pending->size());
        };
        hooks_["test_openings"] = [](const JsonValue&) -> Result<std::string> {
            return std::to_string(remote::opening_gate().in_use());
        };
    }

    LineOut out_;
    HeadlessHost host_;
    std::map<std::string, Hook> hooks_;
    std::map<std::uint64_t, std::shared_ptr<async::CloseSignal>> closes_;
};

}  // namespace
}  // namespace qm::harness

int main(int argc, char** argv) {
    // A test that goes away mid-write must not kill the process with SIGPIPE
    // before it has written its last lines.
    std::signal(SIGPIPE, SIG_IGN);
    static auto* harness = new qm::harness::Harness(argc, argv);
    harness->run();
    // The runtime's threads run detached until the process ends.
    std::fflush(stdout);
    _exit(0);
}
