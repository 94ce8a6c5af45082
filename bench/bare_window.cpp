// The reference of the start-up benchmark: the program's own host layer, window
// and browser-data folders, showing an empty page instead of ours. The page's
// only script posts one command; the core prints the wall-clock time it arrived
// ("shown <microseconds since the epoch>") and the benchmark ends the process.
//
// With --textarea, the reference of the key-to-glyph benchmark: the window shows
// one focused textarea filling it, in the terminals' font, size and colours, and
// prints where its text starts and how large a character is ("textarea <x> <y>
// <character width> <line height>", page pixels), so the benchmark knows where
// each typed character will be drawn.
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "app/app_context.hpp"
#include "app/run.hpp"
#include "host/builder.hpp"

namespace {

using namespace qm;

constexpr std::string_view kEmptyPage =
    "<!doctype html><html><head><meta charset=\"UTF-8\"><title>Quillmere</title></head><body>"
    "<script>window.webkit.messageHandlers.qm.postMessage({cmd: 'shown', args: '{}'});</script>"
    "</body></html>";

// The line height is fixed so that lines sit where the benchmark counts them;
// the character width is measured from a long run of one character.
constexpr std::string_view kTextareaPage =
    "<!doctype html><html><head><meta charset=\"UTF-8\"><title>Quillmere</title><style>"
    "html, body { margin: 0; height: 100%; background: #0c1212; overflow: hidden; }"
    "textarea { box-sizing: border-box; width: 100%; height: 100%; margin: 0; padding: 2px 4px; border: 0;"
    " outline: none; resize: none; background: #0c1212; color: #cfd8d4; caret-color: #4ce675;"
    " font: 14px monospace; line-height: 17px; white-space: pre; overflow: hidden; }"
    "#m { position: absolute; visibility: hidden; font: 14px monospace; white-space: pre; }"
    "</style></head><body><textarea spellcheck=\"false\"></textarea><span id=\"m\"></span><script>"
    "const t = document.querySelector('textarea'), m = document.getElementById('m');"
    "m.textContent = 'm'.repeat(100);"
    "const box = t.getBoundingClientRect();"
    "const at = { x: box.left + 4, y: box.top + 2, cw: m.getBoundingClientRect().width / 100, lh: 17 };"
    "t.focus();"
    "requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.qm.postMessage({cmd: 'textarea', args: JSON.stringify(at)})));"
    "</script></body></html>";

class OnePage final : public host::AssetSource {
public:
    explicit OnePage(std::string_view page) : page_(page) {}
    host::Asset resolve(std::string_view) const override {
        return {{reinterpret_cast<const std::uint8_t*>(page_.data()), page_.size()}, "text/html"};
    }

private:
    std::string_view page_;
};

bool on_command(port::AppHandle&, host::Request& req) {
    if (req.cmd == "textarea") {
        std::printf("textarea %s\n", req.payload.c_str());
        std::fflush(stdout);
        req.responder.resolve("null");
        return true;
    }
    if (req.cmd != "shown") return false;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("shown %lld\n", static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000);
    std::fflush(stdout);
    req.responder.resolve("null");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    app::reopen_standard_fds();
    host::Builder builder;
    builder.invoke_handler(&on_command);
    host::AppContext context = app::build_app_context(app::embedded_table());
    const bool textarea = argc > 1 && std::string_view(argv[1]) == "--textarea";
    context.assets = std::make_unique<OnePage>(textarea ? kTextareaPage : kEmptyPage);
    host::HostOptions options;
    auto built = builder.build(std::move(context), options);
    if (auto* error = std::get_if<std::string>(&built)) {
        app::report(*error);
        return 1;
    }
    std::get<std::unique_ptr<host::App>>(built)->run();
}
