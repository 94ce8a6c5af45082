#include "host/webview_link.hpp"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qm::host {
namespace {

// The name of the user message that carries a stream to the page reader, and of
// its answer once the reader has it.
constexpr const char* kStreamMessage = "qm-stream";

// The writing end of a local socket whose other end the page reader reads.
// A socket rather than a pipe: a send to a reader that is gone fails with
// EPIPE instead of raising SIGPIPE.
class SocketStream final : public PageStream {
public:
    explicit SocketStream(int fd) : fd_(fd) {}
    ~SocketStream() override {
        if (source_) g_source_remove(source_);
        ::close(fd_);
    }

    std::size_t write(std::string_view bytes) override {
        for (;;) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            // The page's reader is gone: nothing more reaches it on this stream.
            return kGone;
        }
    }

    void when_writable(std::function<void()> ready) override {
        ready_ = std::move(ready);
        if (source_) return;
        source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP), &SocketStream::on_ready,
                                this);
    }

private:
    static gboolean on_ready(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<SocketStream*>(data);
        self->source_ = 0;
        auto ready = std::move(self->ready_);
        self->ready_ = nullptr;
        // May destroy this stream.
        if (ready) ready();
        return G_SOURCE_REMOVE;
    }

    int fd_;
    guint source_ = 0;
    std::function<void()> ready_;
};

// Room in the socket for a flood's worth of frames between two reads of the
// page reader's.
constexpr int kSocketBuffer = 1024 * 1024;

// Longer than any token a page makes (32 hex digits), short enough to log.
constexpr std::size_t kMaxTokenLength = 64;

void on_stream_reply(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(const std::string&)>> done(
        static_cast<std::function<void(const std::string&)>*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!reply) {
        std::string why = error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE)
                              ? std::string("no message stream: the page reader is not loaded from ") + QM_PAGE_READER_DIR
                              : std::string("no message stream: ") + (error ? error->message : "the page reader failed");
        if (error) g_error_free(error);
        (*done)(why);
        return;
    }
    bool taken = g_strcmp0(webkit_user_message_get_name(reply), kStreamMessage) == 0;
    g_object_unref(reply);
    (*done)(taken ? "" : "no message stream: the page reader refused it");
}

}  // namespace

ViewPipe::PageLink webview_link(MainQueue& main) {
    return ViewPipe::PageLink{[&main](std::function<void()> task) { main.post(std::move(task)); }};
}

std::optional<PageStreamPair> make_page_stream() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
    int size = kSocketBuffer;
    // The system caps the size; a smaller buffer only means more wake-ups.
    (void)::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    (void)::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::shutdown(fds[0], SHUT_WR);
    ::shutdown(fds[1], SHUT_RD);
    return PageStreamPair{std::make_unique<SocketStream>(fds[1]), fds[0]};
}

bool is_stream_token(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenLength) return false;
    for (char c : token)
        if (!g_ascii_isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

void hand_stream_to_page(WebKitWebView* view, const std::string& token, int reader_fd,
                         std::function<void(const std::string& error)> done) {
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&reader_fd, 1);  // takes the descriptor
    WebKitUserMessage* message =
        webkit_user_message_new_with_fd_list(kStreamMessage, g_variant_new_string(token.c_str()), fds);
    g_object_unref(fds);
    webkit_web_view_send_message_to_page(view, message, nullptr, &on_stream_reply,
                                         new std::function<void(const std::string&)>(std::move(done)));
}

}  // namespace qm::host
