#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace qm::remote {

struct RemoteState;

// Appends "<UTC time>\t<event>\t<detail>\n" to "audit.log" in the remote
// folder, creating both when missing. The line goes out in one write to a file
// opened for appending, so lines written at once by several threads never mix.
// Every failure is ignored: the event goes on as if the line had been written.
// Callers hold no lock of the remote-control state. Never pass a pairing code,
// token or token hash.
//
// The log is bounded: a line that would take it past the configured size
// (1 MiB) first renames it to "audit.log.1", replacing the old generation
// there, and begins a fresh "audit.log". Both are readable by the user only.
void append_audit_line(const RemoteState& state, std::string_view event, std::string_view detail);

inline constexpr const char* kAuditLogName = "audit.log";
inline constexpr const char* kOldAuditLogName = "audit.log.1";

// The time as the log writes it: 2026-03-05T07:09:02Z, fractions dropped.
std::string format_audit_time(std::chrono::system_clock::time_point t);

// One whole line. Control characters are dropped from the event and the
// detail, so a name edited by hand in devices.json cannot end a line early or
// forge a field.
std::string audit_line(std::chrono::system_clock::time_point t, std::string_view event, std::string_view detail);

}  // namespace qm::remote
