#include "host/webview_link.hpp"

#include <memory>

namespace qm::host {

ViewPipe::PageLink webview_link(WebKitWebView* view, MainQueue& main) {
    auto post = [&main](std::function<void()> task) { main.post(std::move(task)); };
    auto run_script = [view](std::string script, std::function<void()> done) {
        auto* pending = new std::function<void()>(std::move(done));
        webkit_web_view_evaluate_javascript(
            view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void()>> finished(static_cast<std::function<void()>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value) g_object_unref(value);
                if (error) g_error_free(error);
                (*finished)();
            },
            pending);
    };
    return ViewPipe::PageLink{std::move(post), std::move(run_script)};
}

}  // namespace qm::host
