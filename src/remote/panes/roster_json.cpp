#include "remote/panes/roster_json.hpp"

#include "common/json_read.hpp"
#include "common/json_record.hpp"
#include "common/unicode_text.hpp"

namespace qm::remote {

ReadResult<PublishedPane> deserialize_published_pane(const JsonValue& v) {
    PublishedPane pane;
    auto read = RecordReader("PublishedPane", DuplicateKeys::Reject)
                    .required("id", pane.id, read_text)
                    .optional("title", pane.title, read_text)
                    .optional("cwd", pane.cwd, read_text)
                    .required("cols", pane.cols, read_u16)
                    .required("rows", pane.rows, read_u16)
                    .required("preview", pane.preview, read_text)
                    .required("backgrounded", pane.backgrounded, read_bool)
                    .read(v, pane);
    // A title is whatever a program in the pane set; every "panes" message to
    // every phone carries it, so it is bounded here as on the page.
    if (read && read->title) read->title = std::string(first_chars(*read->title, kMaxPaneTitleChars));
    return read;
}

ReadResult<WindowPanes> deserialize_window_panes(const JsonValue& v) {
    WindowPanes roster;
    return RecordReader("WindowPanes", DuplicateKeys::Reject)
        .required("windowLabel", roster.windowLabel, read_text)
        .required("focusedAt", roster.focusedAt, read_f64)
        .optional("focusedPaneId", roster.focusedPaneId, read_text)
        .required("panes", roster.panes, list_of(deserialize_published_pane))
        .read(v, roster);
}

}  // namespace qm::remote
