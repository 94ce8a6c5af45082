// The reader of a page's message stream, loaded into WebKit's web process.
//
// The core sends a page its events and channel messages as frames on one local
// socket. Read by WebKit as a response body, every piece of at most 8 KiB became
// a message between processes, and each such message reached the page's main
// thread as a fetch chunk of its own: during a 64 MiB cat that thread spent as
// long receiving the output as the terminal widget spent drawing it, and the
// shell's output drew at 0.57 of the widget's own speed. Here the socket itself
// comes to the web process (with the user message "qm-stream", sent by the core
// when the page asks for its stream) and is read on the page's main thread in
// reads of up to kReadSize, each handed to the page as one Uint8Array read
// straight into:
//
//   window.__qmStreamData(token, bytes)  for what was read
//   window.__qmStreamEnd(token)         once the core closed the stream or it broke
//
// `token` is the one the page put in its request for the stream: a page that
// opened a newer stream, or a page loaded since into the same view, ignores what
// an older stream still brings.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <jsc/jsc.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

constexpr const char* kStreamMessage = "qm-stream";
// Big enough that a flood costs a handful of reads per frame of the page's
// drawing, small enough that one read never holds the page for long: the socket
// itself holds 1 MiB.
constexpr gsize kReadSize = 64 * 1024;
// The stream is read before the engine's own tasks (its input events, timers,
// the page's tasks), so that output, an echo above all, is taken in as soon as
// it comes. A flood's backlog read that way in one go kept a key typed
// meanwhile waiting until the socket was empty: after this much in a row the
// reader lets the engine's tasks run once, at their priority, before going on.
constexpr gsize kBytesBeforeYield = 256 * 1024;

struct Reader {
    WebKitWebPage* page;  // weak: cleared when the page goes
    std::string token;
    int fd;
    gsize read_in_a_row = 0;  // since the socket was last found empty
};

// After kBytesBeforeYield in a row the reader's source goes down to the
// engine's task priority for one turn, then back up.
void pace_reads(Reader* r, gsize got, bool emptied) {
    GSource* source = g_main_current_source();
    if (!source) return;
    if (g_source_get_priority(source) != G_PRIORITY_DEFAULT) {
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        r->read_in_a_row = 0;
    }
    r->read_in_a_row = emptied ? 0 : r->read_in_a_row + got;
    if (r->read_in_a_row >= kBytesBeforeYield) g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
}

// The JavaScript context of the page's top document (a new reference). WebKit
// marks the frame getter as going away; until its successor exists the getter
// is the only way from a page to its context.
JSCContext* page_context(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return frame ? webkit_frame_get_js_context(frame) : nullptr;
}

// Calls the page's function `name` in `context` with the reader's token and, if
// given, one more argument; nothing when the page has no such function.
void call_page(JSCContext* context, const Reader& r, const char* name, JSCValue* extra) {
    JSCValue* function = jsc_context_get_value(context, name);
    if (jsc_value_is_function(function)) {
        JSCValue* result = extra ? jsc_value_function_call(function, G_TYPE_STRING, r.token.c_str(), JSC_TYPE_VALUE, extra,
                                                           G_TYPE_NONE)
                                 : jsc_value_function_call(function, G_TYPE_STRING, r.token.c_str(), G_TYPE_NONE);
        if (result) g_object_unref(result);
        // The page reports its own faults; one must not stop the next call.
        jsc_context_clear_exception(context);
    }
    g_object_unref(function);
}

void finish(Reader* r) {
    if (JSCContext* context = r->page ? page_context(r->page) : nullptr) {
        call_page(context, *r, "__qmStreamEnd", nullptr);
        g_object_unref(context);
    }
    if (r->page) g_object_remove_weak_pointer(G_OBJECT(r->page), reinterpret_cast<gpointer*>(&r->page));
    ::close(r->fd);
    delete r;
}

gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* r = static_cast<Reader*>(data);
    JSCContext* context = r->page ? page_context(r->page) : nullptr;
    if (!context) {
        // The view's page is gone: nothing will read this stream again.
        finish(r);
        return G_SOURCE_REMOVE;
    }
    // The bytes go straight into the page's own memory: the engine keeps array
    // memory in a region of its own and refuses buffers made elsewhere.
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) waiting = 1;  // 1: learn of the end or the error
    gsize size = std::min(static_cast<gsize>(waiting), kReadSize);
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    auto* bytes = static_cast<guint8*>(jsc_value_typed_array_get_data(array, nullptr));
    ssize_t n;
    do n = ::read(fd, bytes, size);
    while (n < 0 && errno == EINTR);
    bool again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (n > 0) {
        JSCValue* read = array;
        if (static_cast<gsize>(n) < size) {
            JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
            read = jsc_value_new_typed_array_with_buffer(buffer, JSC_TYPED_ARRAY_UINT8, 0, n);
            g_object_unref(buffer);
        }
        call_page(context, *r, "__qmStreamData", read);
        if (read != array) g_object_unref(read);
        pace_reads(r, static_cast<gsize>(n), static_cast<gsize>(n) >= static_cast<gsize>(waiting));
    }
    g_object_unref(array);
    g_object_unref(context);
    if (n > 0 || again) return G_SOURCE_CONTINUE;
    finish(r);
    return G_SOURCE_REMOVE;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kStreamMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    const char* token = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)
                            ? g_variant_get_string(params, nullptr)
                            : nullptr;
    int fd = -1;
    if (token && fds && g_unix_fd_list_get_length(fds) == 1) fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) {
        // The core made the message; one without its socket or token is a fault there.
        webkit_user_message_send_reply(message, webkit_user_message_new("qm-stream-refused", nullptr));
        return TRUE;
    }
    // The read must never wait: the page's main thread is the one reading.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto* r = new Reader{page, token, fd};
    g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&r->page));
    g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &on_readable, r);
    webkit_user_message_send_reply(message, webkit_user_message_new(kStreamMessage, nullptr));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(&on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(&on_page_created), nullptr);
}
