// remote/ is built in floors: the vocabulary and the state its rooms share at the
// top, the rooms (devices, pairing, sessions, panes, ...) on them, the status
// that gathers the rooms above them, the server above all. An #include that
// points back up closes a cycle, and then no part can be read, built or tested
// without the rest. This reads the sources' #include lines and fails on any
// cycle between units (a header with its source file) of remote/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Unit (a path below src/ without its extension) -> the units of the same
// folder tree that it includes.
using Graph = std::map<std::string, std::set<std::string>>;

Graph include_graph(const fs::path& src, const std::string& folder) {
    static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)\.(hpp|cpp)")re");
    Graph graph;
    for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
        const auto ext = entry.path().extension();
        if (ext != ".hpp" && ext != ".cpp") continue;
        const std::string unit = fs::relative(entry.path(), src).replace_extension().generic_string();
        auto& edges = graph[unit];
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, include) && m[1].str().starts_with(folder + "/") && m[1] != unit)
                edges.insert(m[1]);
    }
    return graph;
}

// One cycle, its units in order with the first repeated at the end; empty when
// there is none.
std::vector<std::string> find_cycle(const Graph& graph) {
    enum class Mark { open, done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::vector<std::string> cycle;
    auto visit = [&](auto& self, const std::string& unit) -> bool {
        marks[unit] = Mark::open;
        path.push_back(unit);
        if (auto edges = graph.find(unit); edges != graph.end()) {
            for (const auto& next : edges->second) {
                auto mark = marks.find(next);
                if (mark != marks.end() && mark->second == Mark::open) {
                    cycle.assign(std::find(path.begin(), path.end(), next), path.end());
                    cycle.push_back(next);
                    return true;
                }
                if (mark == marks.end() && self(self, next)) return true;
            }
        }
        path.pop_back();
        marks[unit] = Mark::done;
        return false;
    };
    for (const auto& [unit, edges] : graph)
        if (!marks.contains(unit) && visit(visit, unit)) return cycle;
    return {};
}

TEST(IncludeCycles, FindsACycleAndOnlyACycle) {
    EXPECT_EQ(find_cycle({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}), (std::vector<std::string>{"a", "b", "c", "a"}));
    EXPECT_EQ(find_cycle({{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}, {"d", {"a"}}}), std::vector<std::string>{});
}

TEST(IncludeCycles, NoneBetweenTheUnitsOfRemote) {
    const Graph graph = include_graph(fs::path(QM_SOURCE_DIR) / "src", "remote");
    ASSERT_GT(graph.size(), 50u) << "the sources of remote/ were not found under " << QM_SOURCE_DIR;
    std::string shown;
    for (const auto& unit : find_cycle(graph)) shown += (shown.empty() ? "" : " -> ") + unit;
    EXPECT_EQ(shown, "") << "an #include cycle in remote/";
}

}  // namespace
