// The native-dialog plug-in: a window's yes/no question ("plugin:dialog|confirm")
// and the open-file dialog the core asks for. Both run on the main loop and
// answer from their response signal, so neither blocks the loop nor holds a
// thread while the user decides.
#include <memory>

#include "common/command_args.hpp"
#include "common/json_read.hpp"
#include "common/json_string.hpp"
#include "host/builder.hpp"
#include "host/gtk_host.hpp"

namespace qm::host {
namespace {

constexpr std::string_view kCommands[] = {"confirm"};

// Ties `value` to the dialog: released (and so answered, if it was not) when the
// dialog is destroyed, however that happens.
template <class T>
T* attach(GtkWidget* dialog, std::unique_ptr<T> value) {
    T* raw = value.release();
    g_object_set_data_full(G_OBJECT(dialog), "qm-pending", raw, [](gpointer p) { delete static_cast<T*>(p); });
    return raw;
}

// A question's answer: false unless the user said yes, also when the dialog or
// its window goes away unanswered.
struct PendingQuestion {
    explicit PendingQuestion(Responder r) : responder(std::move(r)) {}
    Responder responder;
    ~PendingQuestion() {
        if (!responder.answered()) responder.resolve("false");
    }
};

struct PendingChoice {
    explicit PendingChoice(port::FileChosen d) : done(std::move(d)) {}
    port::FileChosen done;
    bool called = false;
    void finish(std::optional<std::string> path) {
        if (called) return;
        called = true;
        done(std::move(path));
    }
    ~PendingChoice() { finish(std::nullopt); }
};

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

class DialogPlugin final : public Plugin, public port::DialogService {
public:
    std::string name() const override { return "dialog"; }

    std::optional<std::string> initialize(port::AppHandle& app) override {
        host_ = dynamic_cast<GtkHost*>(&app);
        if (!host_) return std::string("the native dialogs need the GTK host");
        return std::nullopt;
    }

    std::span<const std::string_view> commands() const override { return kCommands; }

    void handle(port::AppHandle&, PluginRequest& request) override {
        if (request.command == "confirm") confirm(request);
    }

    void pick_file(port::OpenFileDialog dialog, port::FileChosen done) override {
        auto pending = std::make_shared<PendingChoice>(std::move(done));
        host_->main_queue().post([title = std::move(dialog.title), pending] { show_open_file(title, pending); });
    }

private:
    void confirm(PluginRequest& request) {
        std::string message;
        CommandArgs args("plugin:dialog|confirm", request.args);
        args.required("message", message, read_text);
        if (!args) return request.responder.reject(json_string(args.error()));
        HostWindow* caller = host_->find_window(request.window_label);
        if (!caller) return request.responder.resolve("false");

        GtkWindow* parent = GTK_WINDOW(caller->window);
        GtkWidget* dialog =
            gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                   GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(parent));
        // The modal grab holds only the asking window's group: every other
        // window goes on taking input while the question is open.
        gtk_window_group_add_window(gtk_window_get_group(parent), GTK_WINDOW(dialog));
        auto* pending = attach(dialog, std::make_unique<PendingQuestion>(std::move(request.responder)));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            static_cast<PendingQuestion*>(data)->responder.resolve(response == GTK_RESPONSE_YES ? "true" : "false");
            gtk_widget_destroy(GTK_WIDGET(d));
        }), pending);
        gtk_widget_show_all(dialog);
    }

    static void show_open_file(const std::string& title, std::shared_ptr<PendingChoice> pending) {
        GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        // Owned by no window, and in a group of its own so it holds none of them.
        GtkWindowGroup* group = gtk_window_group_new();
        gtk_window_group_add_window(group, GTK_WINDOW(dialog));
        g_object_unref(group);
        auto* p = attach(dialog, std::make_unique<std::shared_ptr<PendingChoice>>(std::move(pending)));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            std::optional<std::string> path;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                    if (valid_utf8(name)) path = name;
                    g_free(name);
                }
            }
            (*static_cast<std::shared_ptr<PendingChoice>*>(data))->finish(std::move(path));
            gtk_widget_destroy(GTK_WIDGET(d));
        }), p);
        gtk_widget_show_all(dialog);
    }

    GtkHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace qm::host
