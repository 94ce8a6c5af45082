// The responder's protocol side, driven with datagrams and a clock of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "remote/mdns/responder_core.hpp"

namespace qm::remote::mdns {
namespace {

using namespace std::chrono_literals;
using Clock = ResponderCore::Clock;
using Phase = ResponderCore::Phase;

const Ipv4Address wired{{198, 51, 100, 1}};
const Ipv4Address wireless{{203, 0, 113, 5}};
const Ipv4Address peer{{198, 51, 100, 7}};
const Ipv4Address wireless_peer{{203, 0, 113, 9}};
constexpr int wired_index = 2;
constexpr int wireless_index = 3;

DnsName name(const char* text) { return *DnsName::from_text(text); }
const DnsName service_type = name("_quillmere._tcp.local.");
const DnsName full = name("DESKTOP-AB12._quillmere._tcp.local.");
const DnsName host = name("DESKTOP-AB12.local.");

struct Sent {
    Clock::time_point at;
    Outgoing datagram;
    DnsMessage message;
};

class Responder : public testing::Test {
protected:
    Responder() : core_(*describe_service("DESKTOP-AB12", 8765), interfaces(), 42, start_) {}

    static std::vector<MdnsInterface> interfaces() {
        return {{wired_index, "veth0", {{wired, 24}}}, {wireless_index, "wlan0", {{wireless, 24}}}};
    }

    // Runs the clock up to `until`, waking whenever the responder asks.
    std::vector<Sent> run_until(Clock::time_point until) {
        std::vector<Sent> out;
        for (;;) {
            auto next = core_.next_due();
            const auto at = next && *next <= until ? std::max(*next, now_) : until;
            now_ = at;
            for (auto& d : core_.take_due(now_)) {
                auto m = decode_dns_message(d.bytes);
                EXPECT_TRUE(m);
                out.push_back({now_, std::move(d), m ? std::move(*m) : DnsMessage{}});
            }
            if (at == until) return out;
        }
    }
    std::vector<Sent> run_for(Clock::duration d) { return run_until(now_ + d); }

    // Through probing and both announcements.
    void announce() {
        run_for(5s);
        ASSERT_EQ(core_.phase(), Phase::Announced);
    }

    void hear(const DnsMessage& m, int index = wired_index, Ipv4Address from = peer, std::uint16_t port = mdns_port,
              bool to_group = true) {
        core_.receive(Received{index, from, port, to_group, encode_dns_message(m)}, now_);
    }

    static DnsMessage query(const DnsName& n, std::uint16_t type, bool qu = false) {
        DnsMessage m;
        m.questions.push_back({n, type, class_in, qu});
        return m;
    }

    static DnsMessage response_with(DnsRecord r) {
        DnsMessage m;
        m.flags = dns_flags::response | dns_flags::authoritative;
        m.answers.push_back(std::move(r));
        return m;
    }

    const Clock::time_point start_ = Clock::time_point{} + 1h;
    Clock::time_point now_ = start_;
    ResponderCore core_;
};

std::vector<std::uint16_t> types_of(const std::vector<DnsRecord>& records) {
    std::vector<std::uint16_t> out;
    for (const auto& r : records) out.push_back(r.type);
    return out;
}

TEST_F(Responder, ProbesThreeTimesThenAnnouncesTwiceOnEachInterface) {
    auto sent = run_for(5s);
    ASSERT_EQ(sent.size(), 10u);  // (3 probes + 2 announcements) x 2 interfaces
    EXPECT_LE(sent[0].at - start_, 250ms);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& s = sent[i];
        const bool on_wired = i % 2 == 0;
        EXPECT_EQ(s.datagram.interface_index, on_wired ? wired_index : wireless_index);
        EXPECT_EQ(s.datagram.destination, mdns_group);
        EXPECT_EQ(s.datagram.port, mdns_port);
        const auto address = a_record(host, on_wired ? wired : wireless, 120);
        if (i < 6) {
            EXPECT_EQ(s.at - sent[0].at, static_cast<int>(i / 2) * 250ms);
            EXPECT_FALSE(s.message.is_response());
            ASSERT_EQ(s.message.questions.size(), 3u);
            for (const auto& q : s.message.questions) EXPECT_TRUE(q.unicast_response);
            EXPECT_EQ(s.message.questions[0].name, full);
            EXPECT_EQ(s.message.questions[0].type, rr_type::any);
            EXPECT_EQ(s.message.questions[1].name, host);
            EXPECT_EQ(s.message.questions[1].type, rr_type::any);
            EXPECT_EQ(s.message.questions[2].name, host);
            EXPECT_EQ(s.message.questions[2].type, rr_type::a);
            ASSERT_EQ(types_of(s.message.authorities), (std::vector<std::uint16_t>{rr_type::srv, rr_type::txt, rr_type::a}));
            EXPECT_TRUE(same_record(s.message.authorities[2], address));
            for (const auto& r : s.message.authorities) EXPECT_FALSE(r.cache_flush);
        } else {
            EXPECT_EQ(s.at - sent[0].at, 750ms + static_cast<int>(i / 2 - 3) * 1s);
            EXPECT_TRUE(s.message.is_response());
            const auto& rs = s.message.answers;
            ASSERT_EQ(types_of(rs), (std::vector<std::uint16_t>{rr_type::ptr, rr_type::srv, rr_type::txt, rr_type::a}));
            EXPECT_TRUE(same_record(rs[0], ptr_record(service_type, full, 0)));
            EXPECT_TRUE(same_record(rs[1], srv_record(full, 8765, host, 0)));
            EXPECT_TRUE(same_record(rs[2], txt_record(full, {"host=DESKTOP-AB12", "v=1"}, 0)));
            EXPECT_TRUE(same_record(rs[3], address));
            EXPECT_EQ((std::vector<bool>{rs[0].cache_flush, rs[1].cache_flush, rs[2].cache_flush, rs[3].cache_flush}),
                      (std::vector<bool>{false, true, true, true}));
            EXPECT_EQ((std::vector<std::uint32_t>{rs[0].ttl, rs[1].ttl, rs[2].ttl, rs[3].ttl}),
                      (std::vector<std::uint32_t>{4500, 120, 4500, 120}));
        }
    }
    EXPECT_EQ(core_.phase(), Phase::Announced);
    EXPECT_FALSE(core_.next_due());
}

TEST_F(Responder, SilentUntilItsNamesAreProbed) {
    run_for(100ms);
    hear(query(service_type, rr_type::ptr));
    hear(query(service_type, rr_type::ptr, true));
    for (const auto& s : run_for(600ms)) EXPECT_FALSE(s.message.is_response());
}

TEST_F(Responder, AnswersByMulticastWithTheAddressOfTheAskingInterface) {
    announce();
    struct Case {
        const char* what;
        DnsName name;
        std::uint16_t type;
        int index;
        std::vector<std::uint16_t> answers;
        std::vector<std::uint16_t> additionals;
        bool delayed;  // a shared record: answers spread over 20-120 ms
    } cases[] = {
        {"browse", service_type, rr_type::ptr, wired_index, {rr_type::ptr}, {rr_type::srv, rr_type::txt, rr_type::a}, true},
        {"service types", services_meta_name(), rr_type::ptr, wired_index, {rr_type::ptr}, {}, true},
        {"SRV", full, rr_type::srv, wired_index, {rr_type::srv}, {rr_type::a}, false},
        {"TXT", full, rr_type::txt, wired_index, {rr_type::txt}, {}, false},
        {"ANY of the instance", full, rr_type::any, wired_index, {rr_type::srv, rr_type::txt}, {rr_type::a}, false},
        {"A, upper case", name("desktop-ab12.LOCAL."), rr_type::a, wireless_index, {rr_type::a}, {}, false},
        {"AAAA", host, 28, wired_index, {}, {}, false},
        {"someone else", name("other._quillmere._tcp.local."), rr_type::any, wired_index, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_for(2s);  // past the one-second spacing of multicast answers
        const auto asked = now_;
        hear(query(c.name, c.type), c.index, c.index == wired_index ? peer : wireless_peer);
        auto sent = run_for(200ms);
        if (c.answers.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const auto& s = sent[0];
        EXPECT_EQ(s.datagram.destination, mdns_group);
        EXPECT_EQ(s.datagram.interface_index, c.index);
        if (c.delayed) {
            EXPECT_GE(s.at - asked, 20ms);
            EXPECT_LE(s.at - asked, 120ms);
        } else {
            EXPECT_EQ(s.at, asked);
        }
        EXPECT_EQ(s.message.id, 0);
        EXPECT_TRUE(s.message.questions.empty());
        EXPECT_EQ(types_of(s.message.answers), c.answers);
        EXPECT_EQ(types_of(s.message.additionals), c.additionals);
        for (const auto* section : {&s.message.answers, &s.message.additionals})
            for (const auto& r : *section)
                if (r.type == rr_type::a) {
                    EXPECT_EQ(r.rdata, a_record(host, c.index == wired_index ? wired : wireless, 0).rdata);
                }
    }
    EXPECT_TRUE(run_for(1s).empty());
}

TEST_F(Responder, AnswersDirectQuestionsByUnicast) {
    announce();
    // "QU": to the asker's port 5353, at once, even right after an announcement.
    hear(query(full, rr_type::srv, true));
    auto sent = run_for(0s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].datagram.destination, peer);
    EXPECT_EQ(sent[0].datagram.port, mdns_port);
    EXPECT_TRUE(sent[0].message.answers[0].cache_flush);

    // A plain resolver on another port: its id and question back, short lifetimes, no cache-flush bit.
    DnsMessage legacy = query(service_type, rr_type::ptr);
    legacy.id = 0xbeef;
    hear(legacy, wired_index, peer, 40000);
    sent = run_for(0s);
    ASSERT_EQ(sent.size(), 1u);
    const auto& m = sent[0].message;
    EXPECT_EQ(sent[0].datagram.destination, peer);
    EXPECT_EQ(sent[0].datagram.port, 40000);
    EXPECT_EQ(m.id, 0xbeef);
    ASSERT_EQ(m.questions.size(), 1u);
    EXPECT_EQ(m.questions[0].name, service_type);
    EXPECT_EQ(types_of(m.answers), (std::vector<std::uint16_t>{rr_type::ptr}));
    EXPECT_EQ(types_of(m.additionals), (std::vector<std::uint16_t>{rr_type::srv, rr_type::txt, rr_type::a}));
    for (const auto* section : {&m.answers, &m.additionals}) {
        for (const auto& r : *section) {
            EXPECT_LE(r.ttl, 10u);
            EXPECT_FALSE(r.cache_flush);
        }
    }

    // A query sent to this machine's own address rather than the group.
    hear(query(host, rr_type::a), wired_index, peer, mdns_port, false);
    sent = run_for(0s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].datagram.destination, peer);
}

TEST_F(Responder, KnownAnswersAndRecentMulticastsAreNotRepeated) {
    announce();
    run_for(2s);
    auto with_known = [](std::uint32_t ttl) {
        DnsMessage q = query(service_type, rr_type::ptr);
        q.answers.push_back(ptr_record(service_type, full, ttl));
        return q;
    };
    hear(with_known(2250));  // half of 4500: still fresh in the asker's cache
    EXPECT_TRUE(run_for(200ms).empty());
    hear(with_known(2249));
    EXPECT_EQ(run_for(200ms).size(), 1u);

    // Multicast once a second per record and interface; other interfaces are apart.
    run_for(2s);
    hear(query(full, rr_type::srv));
    EXPECT_EQ(run_for(500ms).size(), 1u);
    hear(query(full, rr_type::srv));
    EXPECT_TRUE(run_for(0s).empty());
    hear(query(full, rr_type::srv), wireless_index, wireless_peer);
    EXPECT_EQ(run_for(600ms).size(), 1u);
    hear(query(full, rr_type::srv));
    EXPECT_EQ(run_for(0s).size(), 1u);
}

TEST_F(Responder, IgnoresWhatDoesNotComeFromTheLink) {
    announce();
    run_for(2s);
    hear(query(full, rr_type::srv), wired_index, Ipv4Address{{192, 0, 2, 9}});      // another subnet
    hear(query(full, rr_type::srv), wireless_index, peer);                          // the wired peer on Wi-Fi
    hear(query(full, rr_type::srv), 9, peer);                                        // an interface not in use
    core_.receive(Received{wired_index, peer, mdns_port, true, {1, 2, 3}}, now_);   // not DNS
    DnsMessage update = query(full, rr_type::srv);
    update.flags = static_cast<std::uint16_t>(5 << 11);  // opcode UPDATE
    hear(update);
    EXPECT_TRUE(run_for(1s).empty());
    EXPECT_EQ(core_.phase(), Phase::Announced);
}

TEST_F(Responder, ConflictsSilenceIt) {
    struct Case {
        const char* what;
        DnsRecord record;
        std::uint16_t port;
        bool conflict;
    } cases[] = {
        {"our address under our host name", a_record(host, wired, 120), mdns_port, false},
        {"our other interface's address", a_record(name("desktop-ab12.local."), wireless, 120), mdns_port, false},
        {"another address", a_record(host, peer, 120), mdns_port, true},
        {"a goodbye for another address", a_record(host, peer, 0), mdns_port, false},
        {"our SRV, its target in other case", srv_record(full, 8765, name("desktop-ab12.LOCAL."), 120), mdns_port, false},
        {"an SRV with another port", srv_record(full, 9999, host, 120), mdns_port, true},
        {"an SRV with another target", srv_record(full, 8765, name("other.local."), 120), mdns_port, true},
        {"a TXT with other data", txt_record(full, {"host=elsewhere", "v=1"}, 4500), mdns_port, true},
        {"a PTR to our instance (shared)", ptr_record(service_type, full, 4500), mdns_port, false},
        {"an address under another name", a_record(name("other.local."), peer, 120), mdns_port, false},
        {"a conflict from a port other than 5353", srv_record(full, 9999, host, 120), 40000, false},
    };
    for (const bool after_announcing : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (after_announcing ? ", announced" : ", probing"));
            ResponderCore core(*describe_service("DESKTOP-AB12", 8765), interfaces(), 7, now_);
            std::swap(core, core_);
            run_for(after_announcing ? 5s : 400ms);
            hear(response_with(c.record), wired_index, peer, c.port);
            auto later = run_for(5s);
            hear(query(full, rr_type::srv, true));
            auto answers = run_for(0s);
            EXPECT_EQ(core_.phase() == Phase::Silent, c.conflict);
            const bool responded = std::any_of(later.begin(), later.end(), [](const Sent& s) { return s.message.is_response(); });
            if (!after_announcing) {
                EXPECT_EQ(responded, !c.conflict);
            }
            EXPECT_EQ(answers.empty(), c.conflict);
            EXPECT_EQ(core_.withdraw().empty(), c.conflict);  // silent means no goodbyes either
        }
    }
}

TEST_F(Responder, SimultaneousProbesFromAnotherHost) {
    auto rival_probe = [](std::uint16_t port) {
        DnsMessage m;
        m.questions.push_back({full, rr_type::any, class_in, true});
        m.authorities.push_back(srv_record(full, port, host, 120));
        m.authorities.push_back(txt_record(full, {"host=DESKTOP-AB12", "v=1"}, 4500));
        return m;
    };
    auto first_announcement = [](const std::vector<Sent>& sent) {
        auto it = std::find_if(sent.begin(), sent.end(), [](const Sent& s) { return s.message.is_response(); });
        return it == sent.end() ? Clock::time_point{} : it->at;
    };

    // Their data is earlier (a lower port): ours wins and probing goes on.
    auto sent = run_for(300ms);
    hear(rival_probe(1));
    sent = run_for(3s);
    EXPECT_LE(first_announcement(sent) - start_, 1s);

    // Their data is later: ours waits a second and probes again from the start.
    ResponderCore again(*describe_service("DESKTOP-AB12", 8765), interfaces(), 42, now_);
    std::swap(again, core_);
    run_for(300ms);
    const auto tie = now_;
    hear(rival_probe(9999));
    sent = run_for(5s);
    EXPECT_GE(first_announcement(sent) - tie, 1s + 750ms);
    EXPECT_EQ(core_.phase(), Phase::Announced);

    // Our own probe, heard back from our own address, is no rival.
    ResponderCore third(*describe_service("DESKTOP-AB12", 8765), interfaces(), 42, now_);
    std::swap(third, core_);
    const auto begun = now_;
    run_for(300ms);
    hear(rival_probe(9999), wired_index, wired);
    sent = run_for(3s);
    EXPECT_LE(first_announcement(sent) - begun, 1s);
}

TEST_F(Responder, WithdrawingSaysGoodbyeToTheServiceOnly) {
    announce();
    auto goodbyes = core_.withdraw();
    ASSERT_EQ(goodbyes.size(), 2u);
    for (const auto& d : goodbyes) {
        EXPECT_EQ(d.destination, mdns_group);
        auto m = decode_dns_message(d.bytes);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->is_response());
        EXPECT_EQ(types_of(m->answers), (std::vector<std::uint16_t>{rr_type::ptr, rr_type::srv, rr_type::txt}));
        for (const auto& r : m->answers) EXPECT_EQ(r.ttl, 0u);
    }
    EXPECT_EQ(core_.phase(), Phase::Withdrawn);
    hear(query(service_type, rr_type::ptr, true));
    EXPECT_TRUE(run_for(2s).empty());
    EXPECT_TRUE(core_.withdraw().empty());

    ResponderCore probing(*describe_service("DESKTOP-AB12", 8765), interfaces(), 42, now_);
    std::swap(probing, core_);
    EXPECT_FALSE(run_for(300ms).empty());
    EXPECT_TRUE(core_.withdraw().empty());  // probed, but nothing announced yet
}

}  // namespace
}  // namespace qm::remote::mdns
