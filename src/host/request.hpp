#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_attachments.hpp"
#include "port/channel.hpp"

namespace qm::host {

// Where an answer goes: the page's pending call, or a recorder in tests.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    // `json` is the resolved value, or the rejection value when !ok. Any thread.
    virtual void answer(bool ok, std::string json) = 0;
    // A resolved value with its long strings beside its JSON text. A sink that
    // carries one text gets them written back into it.
    virtual void answer_split(SplitJson value) { answer(true, join_split_json(value)); }
};

// Answers one request exactly once, from any thread. A responder dropped without
// an answer (a lost task, an exception in a body) rejects the request, so no call
// is ever left pending in the page.
class Responder {
public:
    Responder() = default;
    explicit Responder(std::shared_ptr<AnswerSink> sink) : sink_(std::move(sink)) {}
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&& other) noexcept {
        if (this != &other) {
            drop();
            sink_ = std::move(other.sink_);
        }
        return *this;
    }
    ~Responder() { drop(); }

    void resolve(std::string json) { answer(true, std::move(json)); }
    void resolve(SplitJson value) {
        if (auto s = std::move(sink_)) s->answer_split(std::move(value));
    }
    void reject(std::string json) { answer(false, std::move(json)); }
    bool answered() const { return !sink_; }

private:
    void answer(bool ok, std::string json) {
        if (auto s = std::move(sink_)) s->answer(ok, std::move(json));
    }
    void drop() { answer(false, "\"the command ended without an answer\""); }
    std::shared_ptr<AnswerSink> sink_;
};

// The envelope a page's answer travels in: {"ok":true,"value":…} or
// {"ok":false,"error":…}, which the page client turns into resolve or
// reject-with-the-plain-value (WebKit's own rejection cannot carry a value).
inline std::string answer_envelope(bool ok, std::string_view json) {
    std::string out = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
    out.reserve(out.size() + json.size() + 1);
    out += json;
    out += '}';
    return out;
}

// Turns a page's channel reference into a channel bound to the calling page.
class ChannelBinder {
public:
    virtual ~ChannelBinder() = default;
    virtual std::shared_ptr<port::Channel> bind(std::uint64_t id) = 0;
};

// One command request from a page.
struct Request {
    std::string cmd;
    std::string payload;       // the JSON text of the argument object
    std::string window_label;  // the calling window, known from the view that sent it
    Responder responder;
    std::shared_ptr<ChannelBinder> channels;
    // Strings posted beside the JSON text, which placeholders in it name
    // (json_attachments.hpp); the dispatch puts them in place.
    std::vector<std::string> attachments = {};
};

// The key under which the page client writes a channel reference: {"__qmChannel": 7}.
inline constexpr const char* kChannelKey = "__qmChannel";

}  // namespace qm::host
