/*
 * Works out the machine's name and its outward-facing IPv4 address, using the environment, a file
 * and the kernel's choice of route. The name lookup tries its sources in turn and puts each
 * through the same filter, so one that is unset, unreadable, blank or badly encoded falls through
 * to the next. The address lookup is independent of it. Neither keeps state, and failures end in a
 * fallback name or an empty optional.
 */
#include "remote/host_info.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/unicode_text.hpp"

namespace qm::remote {
namespace {

std::optional<std::string> nonblank(std::optional<std::string> v) {
    if (!v || !is_valid_utf8(*v)) return std::nullopt;
    std::string t(trim_white_space(*v));
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<std::string> read_small_file(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging if the path names a FIFO that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[1024];
    bool ok = true;
    // A host name is at most 64 bytes; anything far beyond that is not one.
    while (out.size() < 65536) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // An error throws away what was read so far, while end of file (n == 0) keeps it. An empty
        // file therefore gives an empty string, which nonblank then turns down.
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

std::string Ipv4Address::to_string() const {
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

std::string host_name_from(const EnvLookup& env, const std::string& hostname_file) {
    if (auto v = nonblank(env("COMPUTERNAME"))) return *v;
    if (auto v = nonblank(env("HOSTNAME"))) return *v;
    if (auto v = nonblank(read_small_file(hostname_file))) return *v;
    return "quillmere";
}

std::string host_name() {
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    return host_name_from(env, "/etc/hostname");
}

std::optional<Ipv4Address> local_lan_ipv4() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<Ipv4Address> result;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    sockaddr_in doc{};
    doc.sin_family = AF_INET;
    doc.sin_port = htons(9);
    doc.sin_addr.s_addr = htonl(0xC0000201);  // 192.0.2.1, TEST-NET-1: never routed anywhere real
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // Connecting makes the kernel pick the source address for that route, and getsockname reads it
    // back, so the three calls must run in this order.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&doc), sizeof doc) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET) {
        std::uint32_t a = ntohl(local.sin_addr.s_addr);
        if (a != 0 && (a >> 24) != 127) {
            Ipv4Address out;
            // Highest byte first: 0xC0A80114 shifted by 24, 16, 8 and 0 gives 192, 168, 1 and 20.
            for (int i = 0; i < 4; ++i) out.octets[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (24 - 8 * i));
            result = out;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace qm::remote
