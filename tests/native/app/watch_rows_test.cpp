// The three watch command rows through the dispatch, with a real watcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_state.hpp"
#include "app/dispatch.hpp"
#include "common/json_parse.hpp"
#include "fake_host.hpp"
#include "files/fs_watch_debounce.hpp"
#include "proc_probe.hpp"
#include "remote/remote_state.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WatchRows : public ::testing::Test {
protected:
    WatchRows() {
        host_.states().manage(std::make_unique<AppState>());
        std::string tmpl = (fs::temp_directory_path() / "qm-rows-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs a mutable
        // string, and dir_ takes a copy of the result.
        dir_ = mkdtemp(tmpl.data());
        // Threads are counted by name, so one still ending from an earlier test would spoil the
        // counts below; each test starts from zero.
        EXPECT_TRUE(test::eventually([] { return test::threads_named(files::kDebounceThreadName) == 0; }));
    }
    ~WatchRows() override { fs::remove_all(dir_); }

    // Runs a command from `label`; gives its answer (the rejection decoded).
    std::pair<bool, std::string> call(const std::string& cmd, const std::string& payload,
                                      const std::string& label = "main",
                                      std::shared_ptr<test::FakeBinder>* binder = nullptr) {
        auto c = test::FakeHost::call(cmd, payload, label);
        EXPECT_TRUE(invoke_handler(host_, c.request));
        EXPECT_TRUE(c.answer->wait());
        if (binder) *binder = c.binder;
        std::string text = c.answer->json;
        // A rejection is a JSON string and is unquoted here, while a success stays raw JSON. That
        // is why a null answer is compared with the text "null".
        if (!c.answer->ok) text = parse_json(text)->as_string();
        return {c.answer->ok, text};
    }
    std::string dirs_payload() const { return R"({"dirs":[)" + json_quoted(dir_) + "]}"; }
    static std::string json_quoted(const std::string& s) { return "\"" + s + "\""; }

    test::FakeHost host_;
    std::string dir_;
};

TEST_F(WatchRows, WatchDirsUnwatchAnswerNullAndBatchesReachTheChannel) {
    // No watch exists for this window yet, and both commands must still succeed.
    EXPECT_EQ(call("fs_watch_dirs", dirs_payload()), std::make_pair(true, std::string("null")));
    EXPECT_EQ(call("fs_unwatch", "{}"), std::make_pair(true, std::string("null")));

    std::shared_ptr<test::FakeBinder> binder;
    EXPECT_EQ(call("fs_watch", R"({"onChange":{"__qmChannel":7}})", "main", &binder),
              std::make_pair(true, std::string("null")));
    // The number is the one sent as "__qmChannel" in the payload above.
    auto ch = binder->channel(7);
    ASSERT_TRUE(ch);
    EXPECT_EQ(test::threads_named(files::kDebounceThreadName), 1);
    EXPECT_EQ(call("fs_watch_dirs", dirs_payload()), std::make_pair(true, std::string("null")));
    // Another window's commands touch only its own entry.
    EXPECT_EQ(call("fs_unwatch", "{}", "qm-win-2").first, true);

    // Creating a file in the watched directory triggers a batch, which names the directory and not
    // the file: one JSON list holding dir_.
    std::ofstream(dir_ + "/new.txt") << "x";
    ASSERT_TRUE(ch->wait_for(1));
    EXPECT_EQ(ch->messages()[0], "[" + json_quoted(dir_) + "]");

    EXPECT_EQ(call("fs_unwatch", "{}"), std::make_pair(true, std::string("null")));
    // The debounce thread may end a little after the answer, so its absence is polled for.
    EXPECT_TRUE(test::eventually([] { return test::threads_named(files::kDebounceThreadName) == 0; }));
}

TEST_F(WatchRows, PoisonedWatchersRejectEachCommand) {
    // The lock is poisoned before the first command, so fs_watch cannot store a watcher; the last
    // check shows that its rejection leaves no debounce thread behind.
    host_.state<AppState>()->watches.watchers.poison_for_test();
    for (auto [cmd, payload] : {std::pair<const char*, std::string>{"fs_watch", R"({"onChange":{"__qmChannel":1}})"},
                                {"fs_watch_dirs", dirs_payload()},
                                {"fs_unwatch", "{}"}})
        EXPECT_EQ(call(cmd, payload), std::make_pair(false, std::string("state lock poisoned"))) << cmd;
    EXPECT_TRUE(test::eventually([] { return test::threads_named(files::kDebounceThreadName) == 0; }));
}

}  // namespace
}  // namespace qm::app
