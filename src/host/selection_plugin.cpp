// The primary selection of the X desktop ("plugin:selection|read_primary",
// "plugin:selection|write_primary"): what a Linux user selects in one place and
// pastes with the middle button in another. A terminal's selection is drawn by
// the page, not made of page text, so the web view never offers it; and the
// web view's own middle-click paste hands the page the clipboard instead. The
// page therefore writes a pane's selection here and reads it back on a middle
// click.
#include "common/command_args.hpp"
#include "common/json_read.hpp"
#include "common/json_string.hpp"
#include "host/builder.hpp"
#include "host/gtk_host.hpp"

namespace qm::host {
namespace {

constexpr std::string_view kCommands[] = {"read_primary", "write_primary"};

class SelectionPlugin final : public Plugin {
public:
    std::string name() const override { return "selection"; }

    std::span<const std::string_view> commands() const override { return kCommands; }

    void handle(port::AppHandle&, PluginRequest& request) override {
        GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
        if (request.command == "write_primary") {
            std::string text;
            CommandArgs args("plugin:selection|write_primary", request.args);
            args.required("text", text, read_text);
            if (!args) return request.responder.reject(json_string(args.error()));
            gtk_clipboard_set_text(primary, text.data(), static_cast<gint>(text.size()));
            return request.responder.resolve("null");
        }
        // Asked of whichever program owns the selection: answered when it
        // replies, never by waiting on the loop.
        auto* pending = new Responder(std::move(request.responder));
        gtk_clipboard_request_text(
            primary,
            +[](GtkClipboard*, const gchar* text, gpointer data) {
                std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
                responder->resolve(text ? json_string(text) : std::string("null"));
            },
            pending);
    }
};

}  // namespace

std::unique_ptr<Plugin> selection_plugin() { return std::make_unique<SelectionPlugin>(); }

}  // namespace qm::host
