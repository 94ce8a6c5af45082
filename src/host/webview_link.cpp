#include "host/webview_link.hpp"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qm::host {
namespace {

// WebKit reads a response body in pieces of up to 8 KiB and hands each to the
// web process as a message of its own; a message over 4 KiB travels in shared
// memory made, mapped and unmapped for it alone. Each unmapping stops the other
// processor to flush its address cache. Measured on 2 processors during a
// 64 MiB cat, with the widget left out: the two processes' message threads
// spent about 80 % of a processor on it, mostly in memory mapping, for
// 11-14 MB/s. The socket keeps its writes apart as packets, and each read of
// WebKit's takes one: packets this small travel inside the message. A read
// shorter than a packet would lose the packet's rest, so a packet stays well
// below the 8 KiB WebKit asks for.
constexpr std::size_t kPacket = 3584;

// The writing end of a local socket whose other end is the page's response body.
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
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            std::size_t packet = std::min(bytes.size() - sent, kPacket);
            ssize_t n = ::send(fd_, bytes.data() + sent, packet, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // The page stopped reading: nothing more reaches it on this stream.
            return sent > 0 ? sent : kGone;
        }
        return sent;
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

// Room in the socket for a flood's worth of frames between two reads of WebKit's.
constexpr int kSocketBuffer = 1024 * 1024;

}  // namespace

ViewPipe::PageLink webview_link(MainQueue& main) {
    return ViewPipe::PageLink{[&main](std::function<void()> task) { main.post(std::move(task)); }};
}

std::optional<PageStreamPair> make_page_stream() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
    int size = kSocketBuffer;
    // The system caps the size; a smaller buffer only means more wake-ups.
    (void)::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    (void)::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::shutdown(fds[0], SHUT_WR);
    ::shutdown(fds[1], SHUT_RD);
    return PageStreamPair{std::make_unique<SocketStream>(fds[1]), g_unix_input_stream_new(fds[0], TRUE)};
}

}  // namespace qm::host
