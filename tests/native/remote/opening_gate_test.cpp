#include "remote/server/opening_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::remote {
namespace {

using boost::asio::ip::make_address;

struct Held {
    std::string from;
    OpeningGate::Slot slot;
};

bool dropped(const Held& h) { return h.slot.dropped()->is_raised(); }

TEST(OpeningGateTest, AFullGateDropsTheLeastRecentOpeningOfTheAddressWithTheMostPlaces) {
    OpeningGate gate(4, 3);
    std::vector<Held> held;
    for (const char* from : {"10.0.0.1", "10.0.0.2", "10.0.0.2", "10.0.0.3"})
        held.push_back({from, gate.enter(make_address(from))});
    // 10.0.0.2 holds two places: its older one goes, not 10.0.0.1's older still.
    held.push_back({"10.0.0.9", gate.enter(make_address("10.0.0.9"))});
    EXPECT_FALSE(dropped(held[0]));
    EXPECT_TRUE(dropped(held[1]));
    EXPECT_FALSE(dropped(held[2]));
    EXPECT_EQ(gate.in_use(), 4u);
    // Now one each: the one that made progress least recently goes; a touch
    // moves an opening behind the others.
    held[0].slot.touch();
    held.push_back({"10.0.0.8", gate.enter(make_address("10.0.0.8"))});
    EXPECT_FALSE(dropped(held[0]));
    EXPECT_TRUE(dropped(held[2]));
    EXPECT_EQ(gate.in_use(), 4u);
    // A dropped opening cannot go on; one that was not gives its place back.
    EXPECT_FALSE(held[2].slot.release());
    EXPECT_TRUE(held[0].slot.release());
    EXPECT_EQ(gate.in_use(), 3u);
}

TEST(OpeningGateTest, SilentOpeningsGoBeforeOnesThatSpoke) {
    OpeningGate gate(3, 3);
    Held phone{"10.0.0.1", gate.enter(make_address("10.0.0.1"))};
    phone.slot.heard();
    Held silent_a{"10.0.0.2", gate.enter(make_address("10.0.0.2"))};
    Held silent_b{"10.0.0.3", gate.enter(make_address("10.0.0.3"))};
    phone.slot.touch();
    Held c{"10.0.0.4", gate.enter(make_address("10.0.0.4"))};
    Held d{"10.0.0.5", gate.enter(make_address("10.0.0.5"))};
    EXPECT_TRUE(dropped(silent_a));
    EXPECT_TRUE(dropped(silent_b));
    EXPECT_FALSE(dropped(phone));
    // c and d are silent and newer than the phone: they go before it.
    Held e{"10.0.0.6", gate.enter(make_address("10.0.0.6"))};
    EXPECT_TRUE(dropped(c));
    EXPECT_FALSE(dropped(phone));
}

TEST(OpeningGateTest, AnAddressAtItsBoundMakesRoomFromItsOwnPlaces) {
    OpeningGate gate(8, 2);
    Held other{"10.0.0.5", gate.enter(make_address("10.0.0.5"))};
    Held a{"10.0.0.1", gate.enter(make_address("10.0.0.1"))};
    Held b{"10.0.0.1", gate.enter(make_address("10.0.0.1"))};
    Held c{"10.0.0.1", gate.enter(make_address("10.0.0.1"))};
    EXPECT_TRUE(dropped(a));
    EXPECT_FALSE(dropped(b));
    EXPECT_FALSE(dropped(c));
    EXPECT_FALSE(dropped(other));
    EXPECT_EQ(gate.in_use(), 3u);
}

TEST(OpeningGateTest, AReleasedOpeningIsNeverDropped) {
    OpeningGate gate(1, 1);
    Held a{"10.0.0.1", gate.enter(make_address("10.0.0.1"))};
    auto signal = a.slot.dropped();
    EXPECT_TRUE(a.slot.release());
    Held b{"10.0.0.2", gate.enter(make_address("10.0.0.2"))};
    EXPECT_FALSE(signal->is_raised());
    EXPECT_EQ(gate.in_use(), 1u);
}

}  // namespace
}  // namespace qm::remote
