// Any bytes a client sends as a binary frame. Besides the sanitizers' checks:
// a frame that decodes must encode back to exactly the same bytes, since the
// layout has no slack (no filler, no second spelling of a frame).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "remote/server/pane_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qm::remote;
    auto frame = decode_pane_frame({data, size});
    if (!frame) return 0;
    auto again = encode_pane_frame(frame->kind, frame->pane_id, frame->payload);
    if (!again || *again != std::vector<std::uint8_t>(data, data + size)) std::abort();
    return 0;
}
