/*
 * Pins the exact text of the messages the server sends: key order, the spelling of enum values,
 * null for absent texts and numbers at their limits. Tables pair a message with its expected text
 * and compare whole strings, so even a reordering that means the same in JSON fails. Further tests
 * cover escaping, the replacement of bytes that are not UTF-8, the text of each listed error code
 * and who owns an error's message.
 */
#include "remote/server/server_message.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qm::remote {
namespace {

using M = ServerMessage;

// A pane with its fields set away from their defaults. The seq is 2^64 - 1, which would be rounded
// if it passed through a double on its way to the text.
PaneInfo pane(std::string id) {
    PaneInfo p;
    p.id = std::move(id);
    p.title = "vim";
    p.cwd = "/home/u";
    p.cols = 80;
    p.rows = 24;
    p.preview = "$ ls";
    p.backgrounded = true;
    p.window = "main";
    p.seq = 18446744073709551615u;
    return p;
}

TEST(EncodeServerMessage, EveryVariantInWireOrder) {
    // Only id and window are set, so the encoded text shows the defaults of the rest: null for
    // title and cwd, and zeros, an empty preview and false for the others.
    PaneInfo bare;
    bare.id = "pane-2";
    bare.window = "detached-pane-2";
    struct Case {
        M message;
        const char* text;
    };
    const Case cases[] = {
        {M::Welcome(1, "0.2.0", "desk", {"resize"}),
         R"({"type":"welcome","proto":1,"serverVersion":"0.2.0","hostName":"desk","features":["resize"]})"},
        {M::Welcome(1, "0.2.0", "desk", {}),
         R"({"type":"welcome","proto":1,"serverVersion":"0.2.0","hostName":"desk","features":[]})"},
        {M::Paired("d-1", "tok"), R"({"type":"paired","deviceId":"d-1","token":"tok"})"},
        {M::Panes({}), R"({"type":"panes","panes":[]})"},
        {M::Panes({pane("pane-1"), bare}),
         R"({"type":"panes","panes":[)"
         R"({"id":"pane-1","title":"vim","cwd":"/home/u","cols":80,"rows":24,"preview":"$ ls",)"
         R"("backgrounded":true,"window":"main","seq":18446744073709551615},)"
         R"({"id":"pane-2","title":null,"cwd":null,"cols":0,"rows":0,"preview":"",)"
         R"("backgrounded":false,"window":"detached-pane-2","seq":0}]})"},
        {M::Snapshot("pane-1", "\x1b[1mhi", 65535, 0),
         R"({"type":"snapshot","paneId":"pane-1","serialized":"\u001b[1mhi","cols":65535,"rows":0})"},
        {M::Snapshot("pane-9", "", 0, 0), R"({"type":"snapshot","paneId":"pane-9","serialized":"","cols":0,"rows":0})"},
        {M::PaneClosed("pane-1", PaneCloseReason::Exit), R"({"type":"paneClosed","paneId":"pane-1","reason":"exit"})"},
        {M::PaneClosed("pane-1", PaneCloseReason::Closed),
         R"({"type":"paneClosed","paneId":"pane-1","reason":"closed"})"},
        {M::PaneClosed("pane-1", PaneCloseReason::WindowClosed),
         R"({"type":"paneClosed","paneId":"pane-1","reason":"window_closed"})"},
        {M::Resync("pane-4"), R"({"type":"resync","paneId":"pane-4"})"},
        {M::Error(RemoteErrorCode::NotPermitted, "resize is off"),
         R"({"type":"error","code":"not_permitted","message":"resize is off"})"},
        {M::Pong(-5), R"({"type":"pong","t":-5})"},
        {M::Pong(std::numeric_limits<std::int64_t>::min()), R"({"type":"pong","t":-9223372036854775808})"},
        {M::Pong(std::numeric_limits<std::int64_t>::max()), R"({"type":"pong","t":9223372036854775807})"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_server_message(c.message), c.text);
}

TEST(EncodeServerMessage, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"a\nb\tc", R"("a\nb\tc")"},
        {"\b\f\r", R"("\b\f\r")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x1b", R"("\u001b")"},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"/usr/bin", R"("/usr/bin")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) {
        // Resync carries a single string, so everything around the escaped text is constant.
        EXPECT_EQ(encode_server_message(M::Resync(c.in)), std::string(R"({"type":"resync","paneId":)") + c.out + "}")
            << c.out;
    }
}

TEST(EncodeServerMessage, BytesThatAreNotUtf8StillGiveValidJson) {
    // The byte 0xFF cannot occur in UTF-8. It alone is replaced by U+FFFD, the bytes EF BF BD,
    // while the letters on both sides stay.
    EXPECT_EQ(encode_server_message(M::Welcome(1, "0.2.0", "h\xFFost", {})),
              "{\"type\":\"welcome\",\"proto\":1,\"serverVersion\":\"0.2.0\",\"hostName\":\"h\xEF\xBF\xBDost\","
              "\"features\":[]}");
}

TEST(ServerMessageTexts, FixedTextsAndCodes) {
    // The constant has to match the encoder's output for the same error byte for byte, so a change
    // to the layout of error messages must be made in the constant too.
    EXPECT_EQ(kEncodeFailedText.size(), 63u);
    EXPECT_EQ(encode_server_message(error_message(RemoteErrorCode::ProtoError, "encode failed")), kEncodeFailedText);
    EXPECT_EQ(encode_server_message(error_message(RemoteErrorCode::ProtoError, kUnparseableMessage)),
              R"({"type":"error","code":"proto_error","message":"unparseable message"})");

    // These texts go out in the code field of an error message, so changing one changes what the
    // receiver sees. Nothing here walks the enum: a new code is checked only once it has a row.
    const std::pair<RemoteErrorCode, const char*> codes[] = {
        {RemoteErrorCode::ProtoMismatch, "proto_mismatch"},   {RemoteErrorCode::Unauthorized, "unauthorized"},
        {RemoteErrorCode::PairingExpired, "pairing_expired"}, {RemoteErrorCode::PairingRejected, "pairing_rejected"},
        {RemoteErrorCode::RateLimited, "rate_limited"},       {RemoteErrorCode::UnknownPane, "unknown_pane"},
        {RemoteErrorCode::NotPermitted, "not_permitted"},     {RemoteErrorCode::NoWindow, "no_window"},
        {RemoteErrorCode::ProtoError, "proto_error"},         {RemoteErrorCode::ServerDisabled, "server_disabled"},
    };
    for (auto [code, text] : codes) EXPECT_EQ(remote_error_code_text(code), text);
}

TEST(ServerMessageTexts, ErrorMessageCopiesItsText) {
    std::string text = "no such pane";
    ServerMessage m = error_message(RemoteErrorCode::UnknownPane, text);
    // Overwrites the source after the message was built. A message that merely pointed into it
    // would now show the new text and fail the comparison.
    text.assign("changed afterwards");
    EXPECT_EQ(m, ServerMessage(M::Error(RemoteErrorCode::UnknownPane, "no such pane")));
}

}  // namespace
}  // namespace qm::remote
