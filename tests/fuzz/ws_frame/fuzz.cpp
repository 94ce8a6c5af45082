// Any bytes a client sends after its upgrade, read as the connection reads
// them: headers, unmasking, and the assembler that puts frames together into
// messages. Small limits let the fuzzer reach the size refusals. Besides the
// sanitizers' checks: a header never claims more bytes than it was given, a
// header read from fewer bytes asks for more, no message passes its limit, and
// every text message that comes out is UTF-8.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "common/unicode_text.hpp"
#include "remote/server/ws_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qm::remote;
    const WsLimits limits{.max_frame = 300, .max_message = 1000, .max_first_message = 200};
    WsMessageAssembler assembler(limits);
    std::span<const std::uint8_t> rest(data, size);
    bool first = true;
    while (!rest.empty()) {
        const WsHeaderRead hr = read_ws_frame_header(rest, limits.max_frame);
        if (hr.state != WsHeaderRead::State::Ok) return 0;
        const WsFrameHeader& h = hr.header;
        if (h.size > rest.size() || h.length > limits.max_frame) std::abort();
        if (read_ws_frame_header(rest.first(h.size - 1), limits.max_frame).state != WsHeaderRead::State::NeedMore)
            std::abort();
        if (!assembler.admit(h)) return 0;
        if (rest.size() - h.size < h.length) return 0;
        std::string payload(reinterpret_cast<const char*>(rest.data() + h.size), h.length);
        rest = rest.subspan(h.size + h.length);
        unmask_ws_payload({reinterpret_cast<std::uint8_t*>(payload.data()), payload.size()}, h.mask);
        auto step = assembler.take(h, std::move(payload));
        if (step.outcome == WsMessageAssembler::Outcome::Invalid) return 0;
        if (step.outcome != WsMessageAssembler::Outcome::Complete) continue;
        const WsIncoming& item = *step.item;
        const bool data_message = item.kind == WsIncoming::Kind::Text || item.kind == WsIncoming::Kind::Binary;
        if (data_message) {
            if (item.payload.size() > (first ? limits.max_first_message : limits.max_message)) std::abort();
            first = false;
        } else if (item.payload.size() > 125) {
            std::abort();
        }
        if (item.kind == WsIncoming::Kind::Text && !qm::is_valid_utf8(item.payload)) std::abort();
    }
    return 0;
}
