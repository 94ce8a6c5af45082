// A phone's requests for a new pane and for closing one, relayed to a window.
#include "remote/panes/pane_actions.hpp"

#include <gtest/gtest.h>

#include "common/json_parse.hpp"
#include "relay_support.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/remote_state.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::FakeClock;
using testing::PageStandIn;
using testing::TaskThreads;

// Builds a pane in which just the id and directory vary; the other values are fixed because these
// tests do not depend on them.
PublishedPane pane(std::string id, std::optional<std::string> cwd = std::nullopt) {
    return PublishedPane{std::move(id), std::nullopt, std::move(cwd), 80, 24, "", false};
}

// The time-out of the tests whose creations must end before it: far beyond what
// a page's answer takes however busy the machine, so only a creation that waited
// for the time-out takes half of it. The tests of the time-out itself shorten it.
constexpr auto kLongTimeout = 20s;
// Ten seconds. A creation that waited for the time-out would need twenty, so staying below this
// shows it did not wait.
constexpr auto kAtOnce = kLongTimeout / 2;

class PaneActions : public ::testing::Test {
protected:
    PaneActions() { make_state(kLongTimeout); }

    // Replaces the whole state, so a test that wants another time-out has to call this before
    // publishing; windows published earlier are lost with the old state.
    void make_state(std::chrono::milliseconds timeout) {
        RemoteTuning tuning = clock.tuning();
        tuning.create_timeout = timeout;
        state = std::make_unique<RemoteState>(std::nullopt, std::move(tuning));
        // The server slot is filled without starting a real server.
        state->server.lock()->emplace();
    }

    void publish(std::string label, double focused_at, std::vector<PublishedPane> panes,
                 std::optional<std::string> focused = std::nullopt) {
        ChunkCounts counts;
        // Counts for pane-1 to pane-20 cover the ids these tests publish, so no test has to build
        // its own.
        for (int i = 1; i <= 20; ++i) counts.emplace("pane-" + std::to_string(i), 0);
        WindowPanes w{std::move(label), focused_at, std::move(focused), std::move(panes)};
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(publish_window_panes(*state, std::move(w), counts).ok());
    }

    // Runs one creation to its end and returns how long it took. The outcome is in the queue by
    // then, to be read with result().
    std::chrono::steady_clock::duration create(std::optional<std::string> cwd) {
        return threads.run(relay_create_pane(ServerApp{state.get(), page.get()}, std::move(cwd), SessionEventSender(queue)));
    }
    // The one item the creation queued.
    std::variant<std::string, RemoteErrorCode> result() {
        // Draining empties the queue, so each outcome has to be read before the next creation or
        // the count below would be two.
        auto items = drain(*queue);
        EXPECT_EQ(items.size(), 1u);
        // Avoids reading the front of an empty list. No test here expects ProtoError, so a missing
        // item cannot pass for a real outcome.
        if (items.empty()) return RemoteErrorCode::ProtoError;
        return std::get<SessionEvent::PaneCreated>(items.front().value).result;
    }

    FakeClock clock;
    std::unique_ptr<RemoteState> state;
    std::shared_ptr<PageStandIn> page = std::make_shared<PageStandIn>();
    std::shared_ptr<SessionEventQueue> queue = make_session_event_queue();
    TaskThreads threads;
};

using Result = std::variant<std::string, RemoteErrorCode>;

// The request id the page is to answer with.
std::uint64_t request_id_of(const PageStandIn::Sent& sent) {
    // Returns 0 when the payload does not parse or has no usable id; tests that need a real id
    // check for more than 0.
    auto json = parse_json(sent.payload);
    if (!json || !json->find("requestId")) return 0;
    return json->find("requestId")->to_u64().value_or(0);
}

// The payload without its request id, which differs from run to run.
std::string without_request_id(const std::string& payload) {
    // Cuts from the id to the end and closes the brace again, which works because the id is the
    // last field.
    const auto at = payload.find(R"(,"requestId":)");
    return at == std::string::npos ? payload : payload.substr(0, at) + "}";
}

TEST_F(PaneActions, NoWindowFailsAtOnce) {
    EXPECT_LT(create(std::nullopt), kAtOnce);
    EXPECT_EQ(result(), Result(RemoteErrorCode::NoWindow));
    // With no window published there is nobody to ask, so the failure comes without a request
    // being sent.
    EXPECT_TRUE(page->sent().empty());
}

TEST_F(PaneActions, TheFocusedWindowIsAskedAndTheDirectoryChosen) {
    make_state(500ms);  // no pane ever appears
    // main was focused one second later than qm-win-2, so it is the one asked although both have a
    // focused pane.
    publish("main", 1772694542000.0, {pane("pane-1", "/home/u"), pane("pane-2", "/srv")}, "pane-2");
    publish("qm-win-2", 1772694541000.0, {pane("pane-3", "/tmp")}, "pane-3");
    publish("no-cwd", 0, {pane("pane-4")}, "pane-4");
    struct Case {
        std::optional<std::string> asked;
        std::string cwd_json;
    } cases[] = {
        {std::nullopt, R"("/srv")"},  // the focused window's focused pane
        {"/opt/x", R"("/opt/x")"},
        {"", R"("")"},  // an empty directory is kept, not replaced
    };
    for (const Case& c : cases) {
        create(c.asked);
        // Nothing is published in answer to a request, so each one runs into its time-out.
        EXPECT_EQ(result(), Result(RemoteErrorCode::NoWindow));  // nothing appeared
    }
    auto sent = page->sent();
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].window, "main");
        EXPECT_EQ(sent[i].event, "remote-action");
        EXPECT_EQ(without_request_id(sent[i].payload),
                  R"({"windowLabel":"main","action":"create_pane","paneId":null,"cwd":)" + cases[i].cwd_json + "}");
        EXPECT_GT(request_id_of(sent[i]), 0u);
    }

    // A focused pane without a directory gives none.
    unpublish_window(*state, "main", {});
    // With both gone, no-cwd is the one window left, and its focused pane has no directory to pass
    // on.
    unpublish_window(*state, "qm-win-2", {});
    create(std::nullopt);
    // Called to empty the queue; the payload is what matters here.
    result();
    EXPECT_EQ(without_request_id(page->sent().back().payload),
              R"({"windowLabel":"no-cwd","action":"create_pane","paneId":null,"cwd":null})");
}

TEST_F(PaneActions, OnlyDetachedWindowsAreAskedAndFailAfterTheTimeOut) {
    make_state(500ms);
    publish("detached-1", 0, {pane("pane-1")});
    publish("detached-2", 0, {pane("pane-2")});
    auto took = create(std::nullopt);
    // The page never answers, so the wait has to last its full 500 ms.
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 10s);  // the time-out ends the wait: twenty times its length
    EXPECT_EQ(result(), Result(RemoteErrorCode::NoWindow));
    auto sent = page->sent();
    ASSERT_EQ(sent.size(), 1u);
    // Both windows have the same focus time, so either choice is accepted, but just one may be
    // asked.
    EXPECT_TRUE(sent[0].window == "detached-1" || sent[0].window == "detached-2") << sent[0].window;
}

TEST_F(PaneActions, TheAnswerIsThePaneThePageMadeForThisRequest) {
    publish("main", 1, {pane("pane-1")}, "pane-1");
    std::thread page_thread;
    // The page answers from its own thread, so that the send can return and the creation gets to
    // wait.
    page->on_emit = [&](const PageStandIn::Sent& sent) {
        const std::uint64_t id = request_id_of(sent);
        // The id is copied because it is local to the callback, which may return before the thread
        // uses it.
        page_thread = std::thread([&, id] {
            // The user splits a pane of their own meanwhile: it is not taken.
            publish("main", 1, {pane("pane-1"), pane("pane-4")}, "pane-4");
            // Leaves time for a creation that wrongly took the first new pane to finish with
            // pane-4.
            std::this_thread::sleep_for(150ms);
            publish("main", 1, {pane("pane-1"), pane("pane-4"), pane("pane-5")}, "pane-5");
            // True means the request was still waiting and has taken this pane.
            EXPECT_EQ(complete_pane_creation(*state, id, "pane-5").value(), true);
        });
    };
    create(std::nullopt);
    // The join has to happen before the thread object goes away, since destroying a joinable
    // std::thread ends the program.
    page_thread.join();
    EXPECT_EQ(result(), Result(std::string("pane-5")));
}

TEST_F(PaneActions, AnAnswerGivenWhileTheRequestIsSentIsFound) {
    publish("main", 1, {pane("pane-1")}, "pane-1");
    page->on_emit = [&](const PageStandIn::Sent& sent) {
        // The answer comes from inside the send, before the creation starts to wait, so the
        // request must be on record before it goes out. No window publishes pane-7, so the result
        // can come from the answer alone.
        EXPECT_TRUE(complete_pane_creation(*state, request_id_of(sent), "pane-7").value());
    };
    EXPECT_LT(create(std::nullopt), kAtOnce);
    EXPECT_EQ(result(), Result(std::string("pane-7")));
}

TEST_F(PaneActions, APageThatMadeNoPaneFailsAtOnce) {
    publish("main", 1, {pane("pane-1")}, "pane-1");
    page->on_emit = [&](const PageStandIn::Sent& sent) {
        // An answer without a pane is still accepted as the answer to a known request; the
        // creation then ends with NoWindow instead of waiting out the 20 seconds.
        EXPECT_TRUE(complete_pane_creation(*state, request_id_of(sent), std::nullopt).value());
    };
    EXPECT_LT(create(std::nullopt), kAtOnce);
    EXPECT_EQ(result(), Result(RemoteErrorCode::NoWindow));
}

TEST_F(PaneActions, AnAnswerAfterTheTimeOutIsTurnedAwaySoThePageTakesItsPaneBack) {
    make_state(500ms);
    publish("main", 1, {pane("pane-1")}, "pane-1");
    std::uint64_t id = 0;
    // Just notes the id and gives no answer, so the request times out and can be answered too late
    // below.
    page->on_emit = [&](const PageStandIn::Sent& sent) { id = request_id_of(sent); };
    create(std::nullopt);
    EXPECT_EQ(result(), Result(RemoteErrorCode::NoWindow));
    // False tells the page that nobody took its pane. An id that was never issued gets the same
    // reply.
    EXPECT_EQ(complete_pane_creation(*state, id, "pane-8").value(), false);
    EXPECT_EQ(complete_pane_creation(*state, 987654, "pane-8").value(), false);  // never asked
    // The time-out removed the waiting entry, and the late answers did not put one back.
    EXPECT_TRUE(state->pending_creations.lock()->empty());
}

TEST_F(PaneActions, AFailedSendFailsAtOnce) {
    publish("main", 1, {pane("pane-1")});
    // The window is known, but the request cannot reach it, so waiting would be pointless.
    page->deliver = false;
    EXPECT_LT(create(std::nullopt), kAtOnce);
    EXPECT_EQ(result(), Result(RemoteErrorCode::NoWindow));
}

TEST_F(PaneActions, AnEndedSessionLosesTheItem) {
    // Closed before the creation starts. No window is published either, so the creation fails
    // straight away and its outcome is dropped by the closed queue.
    queue->close();
    create(std::nullopt);
    EXPECT_TRUE(drain(*queue).empty());
}

TEST_F(PaneActions, CloseAsksTheFirstPublisher) {
    publish("main", 1, {pane("pane-1"), pane("pane-2")});
    publish("detached-1", 0, {pane("pane-2")});
    // No error code means the request was passed on. pane-2 is in both windows, yet only main is
    // asked.
    EXPECT_FALSE(close_pane_action(*state, *page, "pane-2"));
    EXPECT_FALSE(close_pane_action(*state, *page, "pane-2"));  // again, before the page republishes
    auto sent = page->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].window, "main");
    EXPECT_EQ(sent[0].event, "remote-action");
    EXPECT_EQ(sent[0].payload, R"({"windowLabel":"main","action":"close_pane","paneId":"pane-2","cwd":null})");

    // An id that no window published is turned down before the page is asked, so the count of sent
    // requests stays at two.
    EXPECT_EQ(close_pane_action(*state, *page, "pane-9"), RemoteErrorCode::UnknownPane);
    EXPECT_EQ(close_pane_action(*state, *page, ""), RemoteErrorCode::UnknownPane);
    EXPECT_EQ(page->sent().size(), 2u);
    page->deliver = false;
    // pane-1 is known, so the error here comes from the failed send and not from the lookup.
    EXPECT_EQ(close_pane_action(*state, *page, "pane-1"), RemoteErrorCode::NoWindow);
}

// The one creation on the real clock: the standard time-out.
TEST(PaneActionsRealTime, AWindowThatDoesNotActFailsAfterFiveSeconds) {
    // Uses the standard tuning in place of the fixture's, so the five seconds are really waited.
    RemoteState state(std::nullopt, RemoteTuning::standard());
    state.server.lock()->emplace();
    WindowPanes detached{"detached-1", 0, std::nullopt, {pane("pane-1")}};
    ASSERT_TRUE(publish_window_panes(state, detached, ChunkCounts{{"pane-1", 0}}).ok());
    auto page = std::make_shared<PageStandIn>();
    auto queue = make_session_event_queue();
    TaskThreads threads;
    // The page is given no callback, so the time-out is what ends this creation.
    auto took = threads.run(relay_create_pane(ServerApp{&state, page.get()}, std::nullopt, SessionEventSender(queue)));
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 60s);  // the time-out ends the wait: twelve times its length
    auto items = drain(*queue);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<SessionEvent::PaneCreated>(items[0].value).result, Result(RemoteErrorCode::NoWindow));
    ASSERT_EQ(page->sent().size(), 1u);
    EXPECT_EQ(page->sent()[0].window, "detached-1");
}

}  // namespace
}  // namespace qm::remote
