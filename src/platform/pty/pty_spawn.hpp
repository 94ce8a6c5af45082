#pragma once
#include "platform/pty/pty_child.hpp"
#include "platform/pty/pty_command.hpp"
#include "platform/pty/pty_master.hpp"
#include "platform/sys_result.hpp"

namespace qm::platform {

// Starts the command as the leader of a new session whose controlling
// terminal is the slave side, on descriptors 0 to 2, with default signal
// dispositions, an empty signal mask and no other inherited descriptor. A
// program without "/" is looked up in the PATH of the command's environment.
// A working folder that does not exist and a program that cannot be found or
// run fail here, with the step named.
SysResult<PtyChild> spawn_in_pty(const PtySlave& slave, const PtyCommand& command);

}  // namespace qm::platform
