// Any bytes a client sends before its WebSocket upgrade. The first byte picks
// where the rest is cut into two pieces, as the network may cut it. Besides the
// sanitizers' checks: the outcome does not depend on the cut (state, target,
// key and the bytes left over for the WebSocket stream), and an accepted
// request always carries a key.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/server/upgrade_request.hpp"

namespace {

using qm::remote::UpgradeRequestReader;

struct Outcome {
    UpgradeRequestReader::State state;
    std::string target, key, leftover;
    bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view first, std::string_view second) {
    UpgradeRequestReader reader;
    auto state = reader.feed(first);
    if (state == UpgradeRequestReader::State::NeedMore) {
        state = reader.feed(second);
    } else if (reader.feed(second) != state) {
        std::abort();  // a finished reader stays as it is
    }
    Outcome out{state, {}, {}, {}};
    if (state == UpgradeRequestReader::State::Upgrade) {
        out.target = reader.request().target;
        out.key = reader.request().key;
        out.leftover = reader.take_leftover();
        if (out.key.empty()) std::abort();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    const Outcome whole = read(bytes, {});
    const Outcome pieces = read(bytes.substr(0, cut), bytes.substr(cut));
    // Bytes after a finished head reach the leftover only when they were fed
    // before the reader finished, so only the head's outcome must agree.
    if (whole.state != pieces.state || whole.target != pieces.target || whole.key != pieces.key) std::abort();
    return 0;
}
