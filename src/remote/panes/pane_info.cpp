/*
 * Writes a pane as one JSON object into the caller's writer, keeping each key present even when
 * its text is absent.
 */
#include "remote/panes/pane_info.hpp"

namespace qm::remote {
namespace {

// Must write exactly one value, since the caller has just written the key it belongs to.
void optional_text(JsonWriter& w, const std::optional<std::string>& s) {
    if (s) {
        w.value(*s);
    } else {
        w.null();
    }
}

}  // namespace

void serialize_pane_info(JsonWriter& w, const PaneInfo& pane) {
    w.begin_object();
    w.key("id").value(pane.id);
    w.key("title");
    optional_text(w, pane.title);
    w.key("cwd");
    optional_text(w, pane.cwd);
    w.key("cols").value(std::uint64_t{pane.cols});
    w.key("rows").value(std::uint64_t{pane.rows});
    w.key("preview").value(pane.preview);
    w.key("backgrounded").value(pane.backgrounded);
    w.key("window").value(pane.window);
    w.key("seq").value(pane.seq);
    w.end_object();
}

}  // namespace qm::remote
