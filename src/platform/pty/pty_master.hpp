#pragma once
#include <string>

#include "platform/pty/pty_fd.hpp"
#include "platform/pty/pty_reader.hpp"
#include "platform/pty/pty_size.hpp"
#include "platform/pty/pty_writer.hpp"
#include "platform/sys_result.hpp"
#include "platform/owned_fd.hpp"

namespace qm::platform {

// The master side as the pane owns it. Dropping it releases the
// pseudo-terminal: readers and writers are cancelled and the descriptor is
// closed as soon as the last of them lets go, which hangs up the terminal
// even while a background job still holds the slave side open.
class PtyMaster {
public:
    explicit PtyMaster(SharedPtyFd fd) : fd_(std::move(fd)) {}
    PtyMaster(PtyMaster&& o) noexcept = default;
    PtyMaster& operator=(PtyMaster&& o) noexcept;
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;
    ~PtyMaster() { release(); }

    // Each side is raised to at least 1; the size is passed on even when it
    // equals the current one (the kernel then sends no SIGWINCH).
    SysResult<> resize(PtySize size) const;
    PtySize size() const;

    PtyReader make_reader() const { return PtyReader(fd_); }
    // The one writer of the terminal's input; a second call fails.
    SysResult<PtyWriter> take_writer();

    void release();

private:
    SharedPtyFd fd_;
    bool writer_taken_ = false;
};

// The slave side, kept only until the shell has been started in it.
struct PtySlave {
    OwnedFd fd;
    std::string path;
    // The master side, for the killer of the process started here.
    std::weak_ptr<PtyFd> terminal;
};

struct PtyPair {
    PtyMaster master;
    PtySlave slave;
};

// Opens a new pseudo-terminal of the given size (each side raised to at
// least 1). Both descriptors are close-on-exec; the master is non-blocking.
SysResult<PtyPair> open_pty(PtySize size);

}  // namespace qm::platform
