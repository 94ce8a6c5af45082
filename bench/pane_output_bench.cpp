// Pane output throughput: a real shell's `cat` of a large file read by a
// pane's reader thread into its output sink and on into a channel that only
// counts, beside the raw read throughput of the same kind of pseudo-terminal
// in the same run (the physical limit here), then the same with one, four (the
// remote session limit) and eight remote receivers draining the broadcast
// queue, each beside the run with none.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pty/pty_master.hpp"
#include "platform/pty/pty_spawn.hpp"
#include "terminal/output_sink.hpp"
#include "terminal/pane_threads.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qm;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBytes = 32u << 20;
// One round's ratio swings by a fifth with how the threads happen to be
// scheduled; the median of this many is steady to a few hundredths.
constexpr int kRounds = 9;

// A window that takes everything at once: only the sink's own cost remains.
class CountingChannel final : public port::Channel {
public:
    bool send_json(std::string) override { return true; }
    bool send_bytes(std::span<const std::uint8_t> b) override { return count(b); }
    port::SendStatus try_send_bytes(std::span<const std::uint8_t> b) override {
        count(b);
        return port::SendStatus::Sent;
    }
    port::SendStatus try_send_json(std::string) override { return port::SendStatus::Sent; }
    bool wait_for_room(std::chrono::milliseconds) override { return true; }
    bool closed() const override { return false; }
    std::atomic<std::size_t> bytes{0};

private:
    bool count(std::span<const std::uint8_t> b) {
        bytes.fetch_add(b.size(), std::memory_order_relaxed);
        return true;
    }
};

struct Shell {
    platform::PtyMaster master;
    platform::PtyChild child;
};

Shell start_cat(const fs::path& file) {
    auto pair = platform::open_pty({24, 80});
    if (!pair) throw std::runtime_error(pair.error().step);
    platform::PtyCommand cmd("/bin/bash");
    cmd.add_arg("-c");
    cmd.add_arg("cat '" + file.string() + "'");
    auto child = platform::spawn_in_pty(pair->slave, cmd);
    if (!child) throw std::runtime_error(child.error().step);
    pair->slave.fd.reset();
    return Shell{std::move(pair->master), std::move(*child)};
}

// CPU time of the calling thread, in seconds: steadier than wall time on a
// shared machine.
double thread_cpu_s() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double mb_per_s(std::size_t bytes, Clock::duration d) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(d).count();
}

struct Run {
    double mb_s = 0;
    double cpu_us_per_mb = 0;  // of the reading thread
    std::uint64_t chunks = 0;
    std::uint64_t lagged = 0;  // receiver lag reports, over all receivers
};

// The reference: the same command, its terminal read with nothing behind it.
Run raw_read(const fs::path& file) {
    Shell shell = start_cat(file);
    auto reader = shell.master.make_reader();
    std::vector<std::uint8_t> buf(terminal::kReadBufferSize);
    std::size_t total = 0;
    Run run;
    auto start = Clock::now();
    double cpu = thread_cpu_s();
    while (std::size_t n = reader.read(buf)) {
        total += n;
        ++run.chunks;
    }
    cpu = thread_cpu_s() - cpu;
    run.mb_s = mb_per_s(total, Clock::now() - start);
    run.cpu_us_per_mb = cpu * 1e6 / (static_cast<double>(total) / 1e6);
    (void)shell.child.wait();
    return run;
}

Run through_sink(const fs::path& file, int receivers) {
    auto channel = std::make_shared<CountingChannel>();
    auto sink = terminal::output_sink_new(channel);
    std::atomic<std::uint64_t> lagged{0};
    std::vector<std::thread> drains;
    for (int i = 0; i < receivers; ++i) {
        drains.emplace_back([rx = sink->subscribe(), &lagged]() mutable {
            for (;;) {
                auto r = rx.try_recv();
                using Kind = terminal::BroadcastRecv<terminal::Chunk>::Kind;
                if (r.kind == Kind::Closed) return;
                if (r.kind == Kind::Lagged) lagged += 1;
                if (r.kind == Kind::Empty) rx.wait_for(std::chrono::milliseconds(100));
            }
        });
    }
    Shell shell = start_cat(file);
    double cpu = 0;
    auto start = Clock::now();
    std::thread reader([&cpu, r = shell.master.make_reader(), sink]() mutable {
        double begin = thread_cpu_s();
        terminal::pty_reader_loop(std::move(r), std::move(sink));
        cpu = thread_cpu_s() - begin;
    });
    reader.join();
    Run run;
    const double mb = static_cast<double>(channel->bytes.load()) / 1e6;
    run.mb_s = mb_per_s(channel->bytes.load(), Clock::now() - start);
    run.cpu_us_per_mb = cpu * 1e6 / mb;
    run.chunks = sink->chunks();
    sink.reset();  // the queue closes: the drains end
    for (auto& t : drains) t.join();
    run.lagged = lagged.load();
    (void)shell.child.wait();
    return run;
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("qm-bench-pane-output-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "large.txt";
    {
        std::ofstream out(file);
        std::string line;
        for (std::size_t n = 0, written = 0; written < kFileBytes; ++n) {
            line = "line " + std::to_string(n) + ": the quick brown fox jumps over the lazy dog 0123456789\n";
            out << line;
            written += line.size();
        }
    }
    // The machine may be shared: the configurations take turns within each
    // round, and each ratio is taken within its round, against that round's
    // raw read, then the median over the rounds is reported.
    const int configs[] = {0, 1, 4, 8};
    constexpr int kConfigs = std::size(configs);
    std::vector<Run> raw_runs;
    std::vector<std::vector<double>> ratios(kConfigs), cpu_ratios(kConfigs), of_none(kConfigs);
    std::vector<std::vector<Run>> runs(kConfigs);
    for (int round = 0; round < kRounds; ++round) {
        Run raw = raw_read(file);
        raw_runs.push_back(raw);
        for (int c = 0; c < kConfigs; ++c) {
            Run r = through_sink(file, configs[c]);
            runs[c].push_back(r);
            ratios[c].push_back(r.mb_s / raw.mb_s);
            cpu_ratios[c].push_back(r.cpu_us_per_mb / raw.cpu_us_per_mb);
            of_none[c].push_back(r.mb_s / runs[0].back().mb_s);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto median_of = [&](const std::vector<Run>& v, double Run::*field) {
        std::vector<double> xs;
        for (const Run& r : v) xs.push_back(r.*field);
        return median(xs);
    };
    std::printf("pane output, %zu MiB `cat` through a pseudo-terminal, median of %d rounds\n", kFileBytes >> 20,
                kRounds);
    std::printf("  raw terminal read:          %6.1f MB/s, reader CPU %5.0f us/MB (reference)\n",
                median_of(raw_runs, &Run::mb_s), median_of(raw_runs, &Run::cpu_us_per_mb));
    for (int c = 0; c < kConfigs; ++c) {
        const Run& r = runs[c].back();
        std::printf("  reader + sink, %d receiver%s: %6.1f MB/s, ratio %.2f, %.2f of none; reader CPU %5.0f us/MB,"
                    " ratio %.2f (avg chunk %.0f B, %llu lag reports)\n",
                    configs[c], configs[c] == 1 ? " " : "s", median_of(runs[c], &Run::mb_s), median(ratios[c]),
                    median(of_none[c]), median_of(runs[c], &Run::cpu_us_per_mb), median(cpu_ratios[c]),
                    static_cast<double>(kFileBytes) / static_cast<double>(std::max<std::uint64_t>(r.chunks, 1)),
                    static_cast<unsigned long long>(r.lagged));
    }
    fs::remove_all(dir);
    return 0;
}
