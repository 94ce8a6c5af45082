/*
 * Feeds hand-made watch events straight into dir_watch_handle_event and checks which of the page's
 * strings come out of the change channel. The handler owns the sending end and shares the folder
 * map, while the fixture keeps the receiving end. Nearly every test goes through sent(), which
 * handles one event and then empties the channel, so nothing is left over for the next check. No
 * folder on disk is touched and no thread runs, so the order of the strings is exact.
 */
#include "files/dir_watch_handler.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qm::files {
namespace {

using platform::ModifyKind;
using platform::WatchEvent;
using platform::WatchKind;

class HandlerTest : public ::testing::Test {
protected:
    HandlerTest() {
        auto [tx, rx] = change_channel();
        rx_ = std::make_unique<ChangeReceiver>(std::move(rx));
        handler_ = std::make_unique<DirWatchHandler>(std::move(tx), std::make_shared<PoisonMutex<DirMap>>());
        // The lock is held until the constructor returns, so it is free again before a test body
        // handles an event.
        auto dirs = handler_->dirs->lock();
        // The page's strings keyed by their normal forms.
        for (const char* s : {"/w", "/w/sub/", "/w/other", "/"}) (*dirs)[normalise(s)] = std::make_shared<const std::string>(s);
    }
    // Drops one trailing slash and keeps the root: "/w/sub/" becomes "/w/sub", "/" stays "/". That
    // is enough for the strings listed above; doubled slashes are not folded.
    static std::string normalise(const char* s) {
        std::string out(s);
        if (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    }
    // What the handler sent for one event, in order.
    std::vector<std::string> sent(const platform::WatchResult& r) {
        dir_watch_handle_event(*handler_, r);
        std::vector<std::string> out;
        for (;;) {
            // A deadline of now takes what is already waiting and never sleeps; the first answer
            // without a value ends the drain.
            Received got = rx_->recv_until(ChangeSource::Clock::now());
            if (got.status != Received::Status::Value) return out;
            out.push_back(*got.value);
        }
    }
    static WatchEvent event(WatchKind kind, std::vector<std::string> paths, ModifyKind modify = ModifyKind::Any) {
        WatchEvent e;
        e.kind = kind;
        e.modify = modify;
        e.paths = std::move(paths);
        return e;
    }

    std::unique_ptr<ChangeReceiver> rx_;
    std::unique_ptr<DirWatchHandler> handler_;
};

TEST_F(HandlerTest, ListingChangesReportTheFolderAndAListedEntry) {
    using V = std::vector<std::string>;
    // "/w/new.txt" is not in the map itself, so its folder "/w" is the one string sent.
    EXPECT_EQ(sent(event(WatchKind::Create, {"/w/new.txt"})), V{"/w"});
    EXPECT_EQ(sent(event(WatchKind::Remove, {"/w/new.txt"})), V{"/w"});
    EXPECT_EQ(sent(event(WatchKind::Any, {"/w/x"})), V{"/w"});
    EXPECT_EQ(sent(event(WatchKind::Other, {"/w/x"})), V{"/w"});
    // A listed directory renamed: its folder, then itself, as the page spelled it.
    EXPECT_EQ(sent(event(WatchKind::Modify, {"/w/sub", "/w/renamed"}, ModifyKind::Name)), (V{"/w", "/w/sub/", "/w"}));
    // Deeper changes report only their own folder, when it is listed.
    EXPECT_EQ(sent(event(WatchKind::Create, {"/w/sub/deep/x"})), V{});
    // The lookup goes by "/w/sub", but what is sent is the page's "/w/sub/".
    EXPECT_EQ(sent(event(WatchKind::Create, {"/w/sub/x"})), V{"/w/sub/"});
    // The root reports its entries; it has no folder of its own.
    EXPECT_EQ(sent(event(WatchKind::Create, {"/etc"})), V{"/"});
    EXPECT_EQ(sent(event(WatchKind::Remove, {"/"})), V{"/"});
    EXPECT_EQ(sent(event(WatchKind::Create, {"/unlisted/x"})), V{});
}

TEST_F(HandlerTest, ContentAttributeAndAccessChangesAreIgnored) {
    // "/w/sub" is listed, so a Create on the same path would be reported; it is the kind that
    // silences these events.
    for (ModifyKind m : {ModifyKind::Any, ModifyKind::Data, ModifyKind::Metadata, ModifyKind::Other})
        EXPECT_TRUE(sent(event(WatchKind::Modify, {"/w/x", "/w/sub"}, m)).empty());
    EXPECT_TRUE(sent(event(WatchKind::Access, {"/w/x"})).empty());
    EXPECT_TRUE(sent(platform::WatchError{"boom"}).empty());
}

TEST_F(HandlerTest, RescanReportsEveryDirectoryWhateverTheKind) {
    // Without the rescan flag this event would send nothing: it has no paths and its kind is
    // ignored.
    WatchEvent e = event(WatchKind::Access, {});
    e.rescan = true;
    auto got = sent(e);
    // Compared without order, though a folder sent twice would still fail.
    EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
              (std::multiset<std::string>{"/w", "/w/sub/", "/w/other", "/"}));
}

TEST_F(HandlerTest, PoisonedMapIgnoresEvents) {
    handler_->dirs->poison_for_test();
    WatchEvent e = event(WatchKind::Create, {"/w/x"});
    EXPECT_TRUE(sent(e).empty());
    // A rescan needs the whole map, so it too must give up on a poisoned one.
    e.rescan = true;
    EXPECT_TRUE(sent(e).empty());
}

TEST_F(HandlerTest, SendsAfterTheReceiverIsGoneAreDropped) {
    // With rx_ gone sent() cannot be used, so the handler is called directly.
    rx_.reset();
    dir_watch_handle_event(*handler_, event(WatchKind::Create, {"/w/x"}));  // no failure, no block
}

}  // namespace
}  // namespace qm::files
