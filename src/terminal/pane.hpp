#pragma once
#include <memory>
#include <string>

#include "platform/pty/pty_child.hpp"
#include "platform/pty/pty_master.hpp"
#include "terminal/output_sink.hpp"
#include "terminal/pane_input.hpp"

namespace qm::terminal {

// One entry of the pane registry. Dropping it releases the pane's terminal,
// which hangs up the shell and ends the reader thread at the end of its output.
struct Pane {
    Pane(std::shared_ptr<PaneInput> writer, platform::PtyMaster master, platform::PtyKiller killer,
         std::shared_ptr<OutputSink> output, std::string command_key = {})
        : writer(std::move(writer)),
          master(std::move(master)),
          killer(std::move(killer)),
          output(std::move(output)),
          command_key(std::move(command_key)) {}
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
    // The secret its shell's OSC 5170 commands carry; handed to the window that
    // attaches the pane, so that window can tell them from program output.
    std::string command_key;
};

}  // namespace qm::terminal
