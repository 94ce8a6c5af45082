#include "app/dispatch.hpp"

namespace qm::app {

bool invoke_handler(host::Request&) {
    // Page requests reach the core once the host's request path is in place.
    return false;
}

}  // namespace qm::app
