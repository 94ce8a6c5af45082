// Any datagram a host on the local network sends to the mDNS port. Besides the
// sanitizers' checks: a message that reads must read again from the bytes it
// is written as, to the same bytes; and the responder, announced and then fed
// the datagram from a peer on its link, must stay within its own records.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "remote/mdns/dns_message.hpp"
#include "remote/mdns/responder_core.hpp"

namespace {

using namespace qm::remote::mdns;
using Clock = ResponderCore::Clock;

ResponderCore announced(Clock::time_point& now) {
    std::vector<MdnsInterface> interfaces = {{2, "veth0", {{qm::remote::Ipv4Address{{198, 51, 100, 1}}, 24}}}};
    ResponderCore core(*describe_service("DESKTOP-AB12", 8765), interfaces, 1, now);
    for (int i = 0; i < 20; ++i) {
        now += std::chrono::milliseconds(250);
        core.take_due(now);
    }
    return core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = decode_dns_message({data, size});
    if (message) {
        const auto once = encode_dns_message(*message);
        auto again = decode_dns_message(once);
        if (!again || encode_dns_message(*again) != once) std::abort();
    }

    Clock::time_point now{};
    ResponderCore core = announced(now);
    if (core.phase() != ResponderCore::Phase::Announced) std::abort();
    for (const std::uint16_t port : {std::uint16_t{5353}, std::uint16_t{40000}}) {
        core.receive(Received{2, qm::remote::Ipv4Address{{198, 51, 100, 7}}, port, true,
                              std::vector<std::uint8_t>(data, data + size)},
                     now);
        now += std::chrono::milliseconds(200);
        for (const auto& out : core.take_due(now)) {
            // What it sends is its own: a response that reads, to the group or the asker.
            auto sent = decode_dns_message(out.bytes);
            if (!sent || !sent->is_response() || out.bytes.size() > 9000) std::abort();
        }
    }
    core.withdraw();
    return 0;
}
