#pragma once
#include <functional>
#include <optional>
#include <string>

namespace qm::port {

struct OpenFileDialog {
    std::string title;
};

// Gets the chosen file's absolute path, or nullopt when the dialog was
// cancelled or closed. Runs on the main thread.
using FileChosen = std::function<void(std::optional<std::string> path)>;

// The native dialogs the core may open, served by the native-dialog plug-in.
class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the platform's dialog for opening one existing file, owned by no
    // window, on the main loop. Callable from any thread; returns at once, so
    // the caller holds no thread while the user chooses. A path that is not
    // valid UTF-8 cannot be handed on as text and counts as no choice.
    virtual void pick_file(OpenFileDialog dialog, FileChosen done) = 0;
};

}  // namespace qm::port
