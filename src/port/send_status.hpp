#pragma once

namespace qm::port {

// What a bounded send did: queued it, refused it because the receiver has no
// room yet, or refused it because the receiver is gone for good.
enum class SendStatus { Sent, Full, Closed };

}  // namespace qm::port
