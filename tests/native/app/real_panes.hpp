#pragma once
// Real shells in real pseudo-terminals in the registry of an AppState, for the
// rows that read the registry's chunk counts. The shells run in a private
// temporary home and are closed, and their ends awaited, on the way out.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "fake_host.hpp"
#include "terminal/pane_queries.hpp"
#include "terminal/pane_registry.hpp"

namespace qm::test {

class RealPanes {
public:
    RealPanes(FakeHost& host, terminal::PaneTable& state) : host_(host), state_(state) {
        root_ = std::filesystem::temp_directory_path() /
                ("qm-real-panes-" + std::to_string(::getpid()) + "-" + std::to_string(++instances()));
        std::filesystem::create_directories(root_);
        env_.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", root_.string()}, {"PS1", "$ "}};
        env_.home = root_.string();
        env_.temp_dir = root_.string();
        env_.exists = [](const std::string&) { return true; };
        env_.now_ns = terminal::system_clock_ns;
    }
    ~RealPanes() {
        for (const auto& id : ids_) (void)terminal::close_pty(state_, id);
        EXPECT_TRUE(host_.wait_for("pty-exit", ids_.size(), std::chrono::seconds(30)));
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // A plain sh whose first prompt has been counted as output; "" on failure.
    std::string spawn() {
        terminal::SpawnOpts opts;
        opts.shell = "/bin/sh";
        opts.cwd = root_.string();
        auto id = terminal::spawn_pty(host_, state_, std::make_shared<FakeChannel>(), opts, env_);
        EXPECT_TRUE(id.ok()) << id.error().display();
        if (!id.ok()) return "";
        ids_.push_back(*id);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            auto counts = terminal::pane_chunk_counts(state_);
            if (counts.ok() && counts->count(*id) && counts->at(*id) > 0) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no output from " << *id;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return *id;
    }

private:
    static int& instances() {
        static int n = 0;
        return n;
    }
    FakeHost& host_;
    terminal::PaneTable& state_;
    std::filesystem::path root_;
    terminal::LaunchEnv env_;
    std::vector<std::string> ids_;
};

}  // namespace qm::test
