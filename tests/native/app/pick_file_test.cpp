#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "fake_host.hpp"

namespace qm::app {
namespace {

TEST(PickFile, AnswersFromTheDialogWithoutHoldingAWorker) {
    test::FakeHost host;
    // More dialogs open at once than the pool has threads: each task handed its
    // request to the dialog and returned.
    const std::size_t n = 4 * std::thread::hardware_concurrency() + 8;
    std::vector<test::FakeHost::Call> calls;
    for (std::size_t i = 0; i < n; ++i) {
        calls.push_back(test::FakeHost::call("pick_file", "{}"));
        ASSERT_TRUE(invoke_handler(host, calls.back().request));
    }
    ASSERT_TRUE(host.fake_dialogs.wait_opened(n));
    EXPECT_EQ(host.fake_dialogs.titles.front(), "Insert file path");
    EXPECT_EQ(calls[0].answer->count, 0);

    // The tasks ran in any order: one request gets the path, the others null.
    host.fake_dialogs.answer("/home/u/a \"b\".txt");
    for (std::size_t i = 1; i < n; ++i) host.fake_dialogs.answer(std::nullopt);
    std::size_t with_path = 0;
    for (auto& c : calls) {
        ASSERT_TRUE(c.answer->wait());
        EXPECT_TRUE(c.answer->ok);
        if (c.answer->json == R"("/home/u/a \"b\".txt")") {
            ++with_path;
        } else {
            EXPECT_EQ(c.answer->json, "null");
        }
    }
    EXPECT_EQ(with_path, 1u);
}

TEST(PickFile, NoDialogPlugInMeansNothingChosen) {
    test::FakeHost host;
    host.with_dialogs = false;
    auto c = test::FakeHost::call("pick_file", R"({"ignored":1})");
    ASSERT_TRUE(invoke_handler(host, c.request));
    ASSERT_TRUE(c.answer->wait());
    EXPECT_TRUE(c.answer->ok);
    EXPECT_EQ(c.answer->json, "null");
}

}  // namespace
}  // namespace qm::app
