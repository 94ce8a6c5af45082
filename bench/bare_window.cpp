// The reference of the start-up benchmark: the program's own host layer, window
// and browser-data folders, showing an empty page instead of ours. The page's
// only script posts one command; the core prints the wall-clock time it arrived
// ("shown <microseconds since the epoch>") and the benchmark ends the process.
#include <cstdio>
#include <ctime>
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

class EmptyPage final : public host::AssetSource {
public:
    host::Asset resolve(std::string_view) const override {
        return {{reinterpret_cast<const std::uint8_t*>(kEmptyPage.data()), kEmptyPage.size()}, "text/html"};
    }
};

bool on_command(port::AppHandle&, host::Request& req) {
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
    context.assets = std::make_unique<EmptyPage>();
    host::HostOptions options;
    (void)argc, (void)argv;
    auto built = builder.build(std::move(context), options);
    if (auto* error = std::get_if<std::string>(&built)) {
        app::report(*error);
        return 1;
    }
    std::get<std::unique_ptr<host::App>>(built)->run();
}
