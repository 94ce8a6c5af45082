#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <string>

#include "common/oneshot.hpp"
#include "remote/server/ws_connection.hpp"
#include "remote/server_app.hpp"

namespace qm::remote {

enum class ApprovalOutcome {
    Approved,
    Refused,     // the desktop said no, or the question can no longer be answered
    ClientGone,  // the phone closed its connection while waiting
};

// Waits for the desktop's answer to a pairing request shown in window
// `window`. Besides an answer, the wait ends as a refusal when the answer can
// no longer come: the request was withdrawn (its sending end dropped), remote
// control was switched off or on anew since the server of `generation`
// accepted the connection, the window no longer publishes a roster (it was
// destroyed), or the approval time-out passed. It ends as ClientGone when the
// phone closes or its stream ends. Frames the phone sends meanwhile are read
// (so its close is seen) and appended to `carried`, in order, for the session
// to handle first; once `carried` holds as much as the connection would read
// ahead, reading pauses until the wait ends.
boost::asio::awaitable<ApprovalOutcome> await_pairing_approval(const ServerApp& app, WsConnection& connection,
                                                               std::uint64_t generation, const std::string& window,
                                                               async::OneShotReceiver<bool>& answer,
                                                               std::deque<WsIncoming>& carried);

}  // namespace qm::remote
