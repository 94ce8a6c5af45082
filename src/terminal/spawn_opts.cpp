/*
 * Reads the page's JSON options into typed records, one reader for each record, with the nested
 * ones passed to `read_spawn_opts` as field readers. A field's reader checks its value, so the
 * command key's format is enforced while the options are read.
 */
#include "terminal/spawn_opts.hpp"

#include "common/json_read.hpp"
#include "common/json_record.hpp"

namespace qm::terminal {

ReadResult<AliasOpt> read_alias_opt(const JsonValue& v) {
    AliasOpt a;
    return RecordReader("AliasOpt", DuplicateKeys::LastWins)
        .required("name", a.name, read_text)
        .required("command", a.command, read_text)
        .read(v, a);
}

ReadResult<PromptInfoOpt> read_prompt_info_opt(const JsonValue& v) {
    PromptInfoOpt p;
    // The order of these calls is the order of the array form, so `dirSegments` must stay last to
    // be left off.
    return RecordReader("PromptInfoOpt", DuplicateKeys::LastWins)
        .required("user", p.user, read_bool)
        .required("host", p.host, read_bool)
        .required("dir", p.dir, read_bool)
        .required("branch", p.branch, read_bool)
        .required("time", p.time, read_bool)
        .required("exitStatus", p.exit_status, read_bool)
        .defaulted("dirSegments", p.dir_segments, read_u8)
        .trailing()
        .read(v, p);
}

// Failed text reads are passed on unchanged. Explicit ASCII ranges keep the check independent of
// the locale. A key from `new_command_key`, 16 bytes as 32 hex digits, fits these limits.
ReadResult<std::string> read_command_key(const JsonValue& v) {
    auto text = read_text(v);
    if (!text) return text;
    bool ok = text->size() >= 16 && text->size() <= 128;
    for (char c : *text)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
    if (!ok) return ReadError{"invalid value: a command key is 16 to 128 letters, digits, \"-\" or \"_\""};
    return text;
}

ReadResult<SpawnOpts> read_spawn_opts(const JsonValue& v) {
    SpawnOpts s;
    // New options belong at the end: inserting one earlier would shift the values of the array
    // form.
    return RecordReader("SpawnOpts", DuplicateKeys::LastWins)
        .optional("cols", s.cols, read_u16)
        .optional("rows", s.rows, read_u16)
        .optional("cwd", s.cwd, read_text)
        .optional("shell", s.shell, read_text)
        .optional("prompt", s.prompt, read_text)
        .optional("promptStyle", s.prompt_style, read_text)
        .optional("aliases", s.aliases, list_of(read_alias_opt))
        .optional("promptInfo", s.prompt_info, read_prompt_info_opt)
        .optional("banner", s.banner, read_text)
        .optional("commandKey", s.command_key, read_command_key)
        .trailing()
        .read(v, s);
}

}  // namespace qm::terminal
