// Page requests into the core, and the core's answers back.
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include "common/base64.hpp"
#include "common/json_attachments.hpp"
#include "common/json_parse.hpp"
#include "common/json_string.hpp"
#include "common/unicode_text.hpp"
#include "host/app_origin.hpp"
#include "host/grants.hpp"
#include "host/gtk_host.hpp"
#include "host/host_channel.hpp"
#include "host/host_commands.hpp"

namespace qm::host {
namespace {

// Answers a page's pending call through WebKit, on the main thread.
class ScriptReplySink final : public AnswerSink {
public:
    // WebKit lends the reply and the context only for the length of the signal handler, while an
    // answer may come much later, so the sink holds its own reference to each until it is
    // destroyed.
    ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context, MainQueue& main)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))), main_(main) {}
    ~ScriptReplySink() override {
        // WebKit's objects are released on the main thread only.
        auto release = [reply = reply_, context = context_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (MainQueue::on_main_thread()) {
            release();
        } else {
            // The lambda copied the two pointers instead of capturing this, because the sink no
            // longer exists when the queue gets to run it.
            main_.post(release);
        }
    }

    // The envelope is built on the calling thread, and only the WebKit calls move to the main one.
    // The text in json is pasted in unchanged, so it must already be valid JSON: resolving with
    // null sends {"ok":true,"value":null}.
    void answer(bool ok, std::string json) override {
        std::string envelope = answer_envelope(ok, json);
        on_main([envelope = std::move(envelope)](WebKitScriptMessageReply* reply, JSCContext* context) {
            deliver(reply, context, envelope, nullptr);
        });
    }

    // The long strings go beside the envelope's JSON as `texts`, for the page
    // client to put in place: JSON would escape them here and parse them again
    // in this process.
    void answer_split(SplitJson value) override {
        // The texts are held through a shared pointer because the task travels as a std::function,
        // which must be copyable; a copy of the task then shares the long strings instead of
        // duplicating them.
        auto texts = std::make_shared<std::vector<std::string>>(std::move(value.texts));
        std::string envelope = answer_envelope(true, value.json);
        on_main([envelope = std::move(envelope), texts](WebKitScriptMessageReply* reply, JSCContext* context) {
            deliver(reply, context, envelope, texts.get());
        });
    }

private:
    // Runs send at once on the main thread, otherwise posts it. The posted task gets references of
    // its own, since the sink may be destroyed on the other thread before the task runs; the task
    // drops them after sending.
    template <class F>
    void on_main(F send) {
        if (MainQueue::on_main_thread()) return send(reply_, context_);
        webkit_script_message_reply_ref(reply_);
        g_object_ref(context_);
        main_.post([reply = reply_, context = context_, send = std::move(send)] {
            send(reply, context);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    // Builds the page's value from the envelope and hangs the long strings on it as an array, in
    // the order split_json gave them. Setting a property does not take over the caller's
    // reference, so each local value is released after it has been stored.
    static void deliver(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope,
                        std::vector<std::string>* texts) {
        JSCValue* value = jsc_value_new_from_json(context, envelope.c_str());
        if (texts) {
            JSCValue* list = jsc_value_new_array(context, G_TYPE_NONE);
            for (std::size_t i = 0; i < texts->size(); ++i) {
                JSCValue* text = text_value(context, (*texts)[i]);
                jsc_value_object_set_property_at_index(list, static_cast<guint>(i), text);
                g_object_unref(text);
            }
            jsc_value_object_set_property(value, "texts", list);
            g_object_unref(list);
        }
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    // ASCII becomes a string at memory speed here; other text is far cheaper
    // to decode in the page (as UTF-8 in base64) than to convert here and carry
    // as UTF-16.
    static JSCValue* text_value(JSCContext* context, const std::string& text) {
        // The page receives either a plain string or an object with one utf8 property, and must
        // tell the two apart. For example "abc" goes as it is, while "é" (bytes C3 A9) goes as
        // {utf8: "w6k="}.
        if (is_ascii(text)) return string_value(context, text);
        std::string encoded = base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
        JSCValue* value = string_value(context, encoded);
        jsc_value_object_set_property(object, "utf8", value);
        g_object_unref(value);
        return object;
    }

    // From the bytes with their length: the engine's path for a C string is
    // many times slower.
    static JSCValue* string_value(JSCContext* context, const std::string& text) {
        // g_bytes_new_static makes no copy, so the bytes only borrow text, which has to stay alive
        // and unchanged until the string value has been made.
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* v = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        return v;
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    MainQueue& main_;
};

// Given to each request that goes to the core, so that channel ids in its arguments become
// channels of the calling window. It shares ownership of the pipe, so a binder kept after the call
// still has a valid one.
class PipeBinder final : public ChannelBinder {
public:
    PipeBinder(std::shared_ptr<ViewPipe> pipe, std::string label) : pipe_(std::move(pipe)), label_(std::move(label)) {}
    std::shared_ptr<port::Channel> bind(std::uint64_t id) override {
        return std::make_shared<HostChannel>(pipe_, id, label_);
    }

private:
    std::shared_ptr<ViewPipe> pipe_;
    std::string label_;
};

// Reads a property as text. A string comes back as it is, any other value as its JSON, so args may
// be posted as ready JSON text or as an object: {"a":1} gives the same text either way. For
// undefined, null, or a value with no JSON form, *present stays false and the result is empty.
std::string string_property(JSCValue* object, const char* name, bool* present) {
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::string out;
    *present = false;
    if (jsc_value_is_string(v)) {
        char* s = jsc_value_to_string(v);
        out = s;
        g_free(s);
        *present = true;
    } else if (!jsc_value_is_undefined(v) && !jsc_value_is_null(v)) {
        char* s = jsc_value_to_json(v, 0);
        if (s) {
            out = s;
            g_free(s);
            *present = true;
        }
    }
    g_object_unref(v);
    return out;
}

// The byte arrays a request posted beside its JSON text, in base64; nullopt
// when the request has something else there.
std::optional<std::vector<std::string>> read_byte_attachments(JSCValue* message) {
    std::vector<std::string> out;
    JSCValue* list = jsc_value_object_get_property(message, "bytes");
    // A missing property is fine and gives an empty list. Anything else that is not an array, null
    // included, leaves ok false and makes the whole request invalid.
    bool ok = jsc_value_is_undefined(list);
    if (jsc_value_is_array(list)) {
        ok = true;
        JSCValue* length = jsc_value_object_get_property(list, "length");
        auto n = static_cast<guint>(jsc_value_to_int32(length));
        g_object_unref(length);
        for (guint i = 0; i < n && ok; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(list, i);
            // One item that is not a string or does not decode ends the loop and discards the
            // items before it, so the caller gets the complete list or nothing. The order is kept,
            // because placeholders in the arguments refer to these entries.
            ok = jsc_value_is_string(item);
            if (ok) {
                GBytes* text = jsc_value_to_string_as_bytes(item);
                gsize size = 0;
                auto* data = static_cast<const char*>(g_bytes_get_data(text, &size));
                auto bytes = base64_decode(std::string_view(data ? data : "", size));
                g_bytes_unref(text);
                ok = bytes.has_value();
                if (ok) out.emplace_back(bytes->begin(), bytes->end());
            }
            g_object_unref(item);
        }
    }
    g_object_unref(list);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

// Judged by the address the view shows at the moment of the call. A view that has loaded nothing
// has a null address and does not count as an app page.
bool is_app_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_app_url(uri);
}

// Checks a request in steps and hands it to handle_request. Returning TRUE tells WebKit the reply
// is taken care of, now or later; FALSE is returned only when no window owns this content manager,
// before a sink is made. From then on the responder answers the page, and if it is dropped
// unanswered it rejects the call.
gboolean GtkHost::on_script_message(WebKitUserContentManager* content, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    HostWindow* window = host->window_of(content);
    if (!window) return FALSE;
    auto sink = std::make_shared<ScriptReplySink>(reply, jsc_value_get_context(message), host->main_);
    Responder responder(sink);
    // The sender and the command's grant are checked before anything else of
    // the request is read.
    const bool app_page = is_app_page(window->view);
    if (!app_page) {
        responder.reject(json_string("requests are accepted only from the application's own pages"));
        return TRUE;
    }
    bool has_cmd = false, has_args = false;
    // A message that is not an object leaves has_cmd false and is refused just below, so no
    // property is read from a bare string or number.
    std::string cmd = jsc_value_is_object(message) ? string_property(message, "cmd", &has_cmd) : std::string();
    if (!has_cmd) {
        responder.reject(json_string("invalid request: no command name"));
        return TRUE;
    }
    // A refusal comes back as plain text and has to go through json_string, because reject expects
    // the JSON of the rejection value.
    if (auto refusal = refuse_request(host->context_.grants, cmd, window->label, app_page)) {
        responder.reject(json_string(*refusal));
        return TRUE;
    }
    std::string args = string_property(message, "args", &has_args);
    auto attachments = read_byte_attachments(message);
    if (!attachments) {
        responder.reject(json_string("invalid request: the bytes beside the arguments must be base64 texts"));
        return TRUE;
    }
    // A call without arguments, such as {cmd: "x"}, is passed on with "{}", so the code behind it
    // can parse an object in every case.
    host->handle_request(*window, std::move(cmd), has_args ? std::move(args) : std::string("{}"),
                         std::move(*attachments), std::move(responder));
    return TRUE;
}

void GtkHost::on_ack_message(WebKitUserContentManager* content, WebKitJavascriptResult* message, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    HostWindow* window = host->window_of(content);
    if (!window) return;
    // [bytes, milliseconds the page spent on them, bytes of them given back undrawn]
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_array(value)) return;
    // Anything but a number reads as -1, which the range checks below treat as bad input. An array
    // of two entries is still accepted: the third reads as -1 and becomes 0.
    auto number_at = [value](unsigned index) {
        JSCValue* item = jsc_value_object_get_property_at_index(value, index);
        double n = jsc_value_is_number(item) ? jsc_value_to_double(item) : -1;
        g_object_unref(item);
        return n;
    };
    double bytes = number_at(0), ms = number_at(1), undrawn = number_at(2);
    // Written as a negated "in range" so that NaN, which fails every comparison, is turned away as
    // well. The upper limits keep the casts below within range: under 1e9 milliseconds makes under
    // 1e12 microseconds, and 2.5 milliseconds becomes 2500.
    if (!(bytes > 0 && bytes < 1e15) || !(ms >= 0 && ms < 1e9)) return;
    if (!(undrawn >= 0 && undrawn <= bytes)) undrawn = 0;
    window->pipe->acknowledge(static_cast<std::size_t>(bytes),
                              std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000)),
                              static_cast<std::size_t>(undrawn));
}

void GtkHost::on_keys_message(WebKitUserContentManager* content, WebKitJavascriptResult*, gpointer self) {
    // A page may say this more than once; after the first time release returns at once.
    if (HostWindow* window = static_cast<GtkHost*>(self)->window_of(content)) window->keys->release();
}

// Host commands are parsed and answered here, while others go to the core as raw JSON text with
// their attachments still separate. The responder belongs to this call: a handler that answers
// later must move it out, or it rejects the request when this function returns.
void GtkHost::handle_request(HostWindow& window, std::string cmd, std::string args,
                             std::vector<std::string> attachments, Responder responder) {
    if (is_host_command(cmd)) {
        auto parsed = parse_json(args);
        if (!parsed) {
            responder.reject(json_string("invalid args for command " + cmd + ": " + parsed.error().text));
            return;
        }
        // Must come before the handler runs, which would otherwise see placeholders where the
        // posted bytes belong.
        place_attachments(*parsed, attachments);
        try {
            handle_host_command(window, cmd, *parsed, responder);
        } catch (const std::exception& e) {
            // answered() is also true once a handler has moved the responder away, in which case
            // the new owner gives the answer.
            if (!responder.answered()) responder.reject(json_string("command " + cmd + " failed: " + e.what()));
        }
        return;
    }
    // cmd is moved into the request here, so the error texts below read request.cmd.
    Request request{std::move(cmd), std::move(args), window.label, std::move(responder),
                    std::make_shared<PipeBinder>(window.pipe, window.label), std::move(attachments)};
    try {
        // False from invoke_ means that no such command exists. Rejecting has no effect if the
        // responder was already used or moved out of the request.
        if (!invoke_ || !invoke_(*this, request))
            request.responder.reject(json_string("command " + request.cmd + " not found"));
    } catch (const std::exception& e) {
        request.responder.reject(json_string("command " + request.cmd + " failed: " + e.what()));
    } catch (...) {
        // Catches what is not a std::exception too, since nothing may be thrown through the WebKit
        // and GLib C code that called the message handler.
        request.responder.reject(json_string("command " + request.cmd + " failed"));
    }
}

// Returns false when no plug-in has the command, without touching the responder, so the caller can
// try elsewhere. The request refers to cmd, args and the responder without owning them, so a
// plug-in that works on after handle returns must take what it needs.
bool GtkHost::handle_plugin_command(HostWindow& window, const std::string& cmd, const JsonValue& args,
                                    Responder& responder) {
    // "plugin:<name>|<command>"
    std::string_view rest = std::string_view(cmd).substr(7);
    // With "plugin:selection|read_primary" rest is "selection|read_primary", the bar is at 9, and
    // the two parts are "selection" and "read_primary".
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    std::string_view plugin_name = rest.substr(0, bar), command = rest.substr(bar + 1);
    for (auto& plugin : plugins_) {
        // Finding the name does not end the search: if this plug-in lacks the command, a later one
        // with the same name may still have it.
        if (plugin->name() != plugin_name) continue;
        for (std::string_view c : plugin->commands()) {
            if (c != command) continue;
            PluginRequest request{command, args, window.label, responder};
            plugin->handle(*this, request);
            return true;
        }
    }
    return false;
}

void GtkHost::handle_host_command(HostWindow& window, const std::string& cmd, const JsonValue& payload,
                                  Responder& responder) {
    // Plug-ins are asked first, so a plug-in command hides a built-in one with the same full name.
    if (handle_plugin_command(window, cmd, payload, responder)) return;
    if (HostCommandFn fn = find_host_command(cmd)) {
        HostCall call{*this, window, cmd, payload, responder};
        return fn(call);
    }
    responder.reject(json_string("command " + cmd + " not found"));
}

// A null target stands for no particular window, where emit_to passes a label. Both return true
// whether or not anything listens.
bool GtkHost::emit(std::string_view event, std::string payload_json) {
    events_.emit(event, payload_json, nullptr);
    return true;
}

bool GtkHost::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    std::string target(label);
    events_.emit(event, payload_json, &target);
    return true;
}

port::ListenerId GtkHost::listen(std::string event, port::EventCallback callback) {
    return events_.listen_core(std::move(event), std::move(callback));
}

void GtkHost::unlisten(port::ListenerId id) { events_.unlisten_core(id); }

}  // namespace qm::host
