#pragma once
// Real folders and a recording channel for the directory-watching tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/json_parse.hpp"
#include "fake_host.hpp"

namespace qm::files::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh folder under the temporary folder, removed with everything in it.
class TempTree {
public:
    TempTree() {
        std::string tmpl = (fs::temp_directory_path() / "qm-watch-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
    }
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The absolute path of `rel` under the root ("" for the root itself).
    std::string path(const std::string& rel = "") const { return rel.empty() ? root_.string() : (root_ / rel).string(); }
    std::string mkdir(const std::string& rel) const {
        fs::create_directories(root_ / rel);
        return path(rel);
    }
    void write(const std::string& rel, const std::string& text) const { std::ofstream(root_ / rel) << text; }

private:
    fs::path root_;
};

using Batch = std::multiset<std::string>;

inline Batch batch_of(const std::string& json) {
    Batch b;
    auto parsed = parse_json(json);
    EXPECT_TRUE(parsed.ok() && parsed->is_array()) << json;
    if (!parsed.ok() || !parsed->is_array()) return b;
    for (const auto& v : parsed->as_array()) b.insert(v.as_string());
    return b;
}

// The batches a channel has received so far.
inline std::vector<Batch> batches(qm::test::FakeChannel& ch) {
    std::vector<Batch> out;
    for (const auto& m : ch.messages()) out.push_back(batch_of(m));
    return out;
}

// Waits until no batch has arrived for a whole quiet period (the debounce window
// and then some), so that a test starts from a settled channel.
inline void settle(qm::test::FakeChannel& ch, std::chrono::milliseconds quiet = 400ms) {
    std::size_t n = ch.messages().size();
    while (ch.wait_for(n + 1, quiet)) n = ch.messages().size();
}

}  // namespace qm::files::test
