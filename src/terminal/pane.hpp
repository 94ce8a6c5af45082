#pragma once
#include <memory>

#include "platform/pty/pty_child.hpp"
#include "platform/pty/pty_master.hpp"
#include "terminal/output_sink.hpp"
#include "terminal/pane_input.hpp"

namespace qm::terminal {

// One entry of the pane registry. Dropping it releases the pane's terminal,
// which hangs up the shell and ends the reader thread at the end of its output.
struct Pane {
    Pane(std::shared_ptr<PaneInput> writer, platform::PtyMaster master, platform::PtyKiller killer,
         std::shared_ptr<OutputSink> output)
        : writer(std::move(writer)), master(std::move(master)), killer(std::move(killer)), output(std::move(output)) {}
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;
    ~Pane() {
        // Queued input and a wait for room in the page end with the pane; the
        // terminal itself is released by `master` below.
        if (writer) writer->close();
        if (output) output->close();
    }

    std::shared_ptr<PaneInput> writer;
    platform::PtyMaster master;
    platform::PtyKiller killer;
    std::shared_ptr<OutputSink> output;
};

}  // namespace qm::terminal
