/*
 * Compares the JSON text of three event payloads character by character, so key order, escaping
 * and the treatment of absent values are all fixed.
 */
#include "remote/event_payloads.hpp"

#include <gtest/gtest.h>

namespace qm::remote {
namespace {

TEST(EventPayloads, KeysInOrderAndNullsWritten) {
    // An absent paneId or cwd is still written, as null, so a reader finds both keys in each
    // action.
    EXPECT_EQ(remote_action_json({"main", "create_pane", std::nullopt, std::nullopt, std::nullopt}),
              R"({"windowLabel":"main","action":"create_pane","paneId":null,"cwd":null})");
    EXPECT_EQ(remote_action_json({"qm-win-1", "close_pane", "pane-3", std::nullopt, std::nullopt}),
              R"({"windowLabel":"qm-win-1","action":"close_pane","paneId":"pane-3","cwd":null})");
    EXPECT_EQ(remote_action_json({"main", "create_pane", std::nullopt, "/home/a \"b\"", std::nullopt}),
              R"({"windowLabel":"main","action":"create_pane","paneId":null,"cwd":"/home/a \"b\""})");
    // requestId follows another rule: it appears only when it has a value, and the cases above
    // have no such key.
    EXPECT_EQ(remote_action_json({"main", "create_pane", std::nullopt, "/srv", 12}),
              R"({"windowLabel":"main","action":"create_pane","paneId":null,"cwd":"/srv","requestId":12})");
    // This is the largest 64-bit unsigned value. It must be printed as an integer, since a double
    // cannot hold it exactly.
    EXPECT_EQ(pairing_request_json({18446744073709551615ull, "Ann's\nphone", "android", "192.168.1.20"}),
              R"({"requestId":18446744073709551615,"deviceName":"Ann's\nphone","platform":"android","address":"192.168.1.20"})");
    EXPECT_EQ(snapshot_request_json({"detached-pane-2", 7, "pane-2"}),
              R"({"windowLabel":"detached-pane-2","requestId":7,"paneId":"pane-2"})");
}

}  // namespace
}  // namespace qm::remote
