// Page requests that come as the body of a POST to the application's scheme:
// those that carry bulk text, which WebKit moves here as bytes without
// converting it (a script message converts a string twice on the way).
#include <memory>
#include <string>

#include "common/json_string.hpp"
#include "host/bulk_body.hpp"
#include "host/grants.hpp"
#include "host/gtk_host.hpp"

namespace qm::host {
namespace {

// Answers through the scheme request: the envelope is the response's body.
class SchemeReplySink final : public AnswerSink {
public:
    // Takes a reference of its own, because the answer may come after the scheme callback has
    // returned; the destructor gives it back.
    SchemeReplySink(WebKitURISchemeRequest* request, MainQueue& main)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), main_(main) {}
    ~SchemeReplySink() override {
        // WebKit's objects are released on the main thread only.
        if (MainQueue::on_main_thread()) {
            g_object_unref(request_);
        } else {
            // Captures the pointer by value, not `this`: the sink is gone by the time the task
            // runs.
            main_.post([request = request_] { g_object_unref(request); });
        }
    }

    void answer(bool ok, std::string json) override {
        auto envelope = std::make_unique<std::string>(answer_envelope(ok, json));
        if (MainQueue::on_main_thread()) return finish(request_, std::move(envelope));
        // A second reference, for the task alone: the sink may be destroyed, and its own reference
        // dropped, before the task runs.
        g_object_ref(request_);
        // The shared_ptr keeps the closure copyable, which a captured unique_ptr would not.
        main_.post([request = request_, envelope = std::shared_ptr<std::string>(std::move(envelope))]() mutable {
            finish(request, std::make_unique<std::string>(std::move(*envelope)));
            g_object_unref(request);
        });
    }

private:
    // Must run on the main thread. The string is handed over without a copy: the GBytes owns it
    // from here and deletes it with its last reference, which the stream may hold beyond this
    // function.
    static void finish(WebKitURISchemeRequest* request, std::unique_ptr<std::string> envelope) {
        std::string* body = envelope.release();
        GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        // A rejection has status 200 too; only the envelope tells the page whether the command
        // succeeded.
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, "application/json");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", "application/json");
        // The response takes ownership of the headers, so they are not released below.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    WebKitURISchemeRequest* request_;
    MainQueue& main_;
};

// The whole body; nothing when it cannot be read.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    // A request without a body counts as empty text, not as a failed read; parse_bulk_body then
    // refuses it for want of line feeds.
    if (!in) return std::string();
    std::string out;
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        // Zero marks the end and a negative count an error. A read may return less than the buffer
        // holds, so only these two end the loop.
        gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(in);
    // What was read before an error is discarded, so a cut-off body is never parsed.
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

void GtkHost::on_bulk_request(WebKitURISchemeRequest* request) {
    HostWindow* window = window_of(webkit_uri_scheme_request_get_web_view(request));
    // Without a window there is no label to check grants against, so the request fails as a load
    // error instead of being answered with an envelope.
    if (!window) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "no window of this host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // From here on each refusal goes through the responder, and on success it moves into
    // handle_request, which takes over the duty to answer.
    Responder responder(std::make_shared<SchemeReplySink>(request, main_));
    // The sender and the command's grant are checked before anything else of
    // the request is read.
    const bool app_page = is_app_page(window->view);
    if (!app_page) return responder.reject(json_string("requests are accepted only from the application's own pages"));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        return responder.reject(json_string("invalid request: a request with bulk text is a POST"));
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The path must begin with kBulkRequestPath, whose length is skipped without a check here. A
    // malformed escape gives null, which becomes an empty name and is refused below.
    char* name = g_uri_unescape_string(path + kBulkRequestPath.size(), nullptr);
    std::string cmd = name ? name : "";
    g_free(name);
    if (cmd.empty()) return responder.reject(json_string("invalid request: no command name"));
    if (auto refusal = refuse_request(context_.grants, cmd, window->label, app_page)) {
        return responder.reject(json_string(*refusal));
    }
    auto body = read_body(request);
    // A failed read and a malformed body end in the same rejection.
    auto parsed = body ? parse_bulk_body(*body) : std::nullopt;
    if (!parsed) return responder.reject(json_string("invalid request: the body is not a request with bulk text"));
    // The parsed parts are copies, so the raw body is freed before the command runs rather than
    // keeping the bulk text in memory twice.
    body.reset();
    handle_request(*window, std::move(cmd), std::move(parsed->args), std::move(parsed->parts), std::move(responder));
}

}  // namespace qm::host
