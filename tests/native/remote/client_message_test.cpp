/*
 * Feeds JSON texts to parse_client_message and compares each result with a whole expected message,
 * or expects a refusal. The tables cover the object form, integer ranges, the array form and the
 * strictness of the JSON itself, and check runs their rows one by one. The parser judges form and
 * range, not meaning: a resize to 0 columns or an unfamiliar proto number still reads.
 */
#include "remote/server/client_message.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace qm::remote {
namespace {

using C = ClientMessage;

// `arrays` nested arrays in an ignored member of a "ping" object, which is itself
// the first level.
std::string ping_with_nesting(int arrays) {
    // The brackets are balanced, so the text is valid JSON at any count and depth alone can get it
    // refused. With 2 arrays it ends in "x":[[]]} and is 3 levels deep. The fixed t of 0 is why
    // the accepted case expects Ping(0).
    return R"({"type":"ping","t":0,"x":)" + std::string(static_cast<std::size_t>(arrays), '[') +
           std::string(static_cast<std::size_t>(arrays), ']') + "}";
}

// The text is a std::string and not a C string, so a row can also hold generated text.
struct Case {
    std::string text;
    std::optional<ClientMessage> expected;  // nothing: the reader refuses the text
};

// Being a separate void function, it lets a fatal assertion end just the current row. The loop in
// the test then goes on with the next one, and the text in the message tells which row failed.
void check(const Case& c) {
    auto r = parse_client_message(c.text);
    if (!c.expected) {
        EXPECT_FALSE(r.ok()) << "read: " << c.text;
        return;
    }
    // This has to be fatal, since the next line dereferences the result, which holds a message
    // only on success.
    ASSERT_TRUE(r.ok()) << c.text << "\n  refused: " << r.error().text;
    EXPECT_EQ(*r, *c.expected) << c.text;
}

TEST(ParseClientMessage, ObjectForm) {
    // Two null values for cwd are refused as well, so the parser must track that a field was seen
    // and not merely whether it holds a value. Unknown members are free of that rule, also inside
    // nested objects. Names match by exact case: "Type" is just an unknown member, harmless beside
    // a real "type" and no substitute for it. A number in an ignored member needs valid syntax but
    // no range, which is why thirty digits pass.
    const Case cases[] = {
        // Every variant.
        {R"({"type":"hello","proto":1,"deviceId":"d-1","token":"tk","client":"ios 1.0"})",
         C::Hello(1, "d-1", "tk", "ios 1.0")},
        {R"({"type":"pair","proto":1,"code":"ABCD2345","deviceName":"Phone","platform":"android"})",
         C::Pair(1, "ABCD2345", "Phone", "android")},
        {R"({"type":"subscribe","paneId":"pane-1"})", C::Subscribe("pane-1")},
        {R"({"type":"unsubscribe","paneId":"pane-1"})", C::Unsubscribe("pane-1")},
        {R"({"type":"requestSnapshot","paneId":"pane-1"})", C::RequestSnapshot("pane-1")},
        {R"({"type":"createPane","cwd":"/srv"})", C::CreatePane("/srv")},
        {R"({"type":"closePane","paneId":"pane-2"})", C::ClosePane("pane-2")},
        {R"({"type":"resize","paneId":"pane-1","cols":80,"rows":24})", C::Resize("pane-1", 80, 24)},
        {R"({"type":"ping","t":1700000000000})", C::Ping(1700000000000)},
        // "type" anywhere; optional fields missing or null.
        {R"({"proto":1,"deviceId":"d","token":"t","type":"hello"})", C::Hello(1, "d", "t", std::nullopt)},
        {R"({"proto":1,"type":"hello","deviceId":"d","token":"t","client":null})", C::Hello(1, "d", "t", std::nullopt)},
        {R"({"type":"createPane"})", C::CreatePane(std::nullopt)},
        {R"({"cwd":null,"type":"createPane"})", C::CreatePane(std::nullopt)},
        // Unknown members are ignored whatever they hold, given twice too.
        {R"({"x":{"a":[1,{"b":null}]},"type":"subscribe","paneId":"pane-1","x":[true,1e5]})", C::Subscribe("pane-1")},
        {R"({"type":"ping","t":1,"extra":{"k":1,"k":2}})", C::Ping(1)},
        {R"({"type":"ping","t":1,"big":123456789012345678901234567890,"f":-0.5e-3})", C::Ping(1)},
        {R"({"type":"ping","t":1,"Type":"hello","paneId":"x"})", C::Ping(1)},
        // A repeated "type" or field is refused, whatever its value and place.
        {R"({"type":"subscribe","paneId":"a","paneId":"b"})", std::nullopt},
        {R"({"paneId":"a","paneId":"a","type":"subscribe"})", std::nullopt},
        {R"({"type":"ping","type":"ping","t":1})", std::nullopt},
        {R"({"type":"ping","t":1,"type":"pong"})", std::nullopt},
        {R"({"type":"createPane","cwd":null,"cwd":null})", std::nullopt},
        // No tag, or no variant of that exact name.
        {R"({})", std::nullopt},
        {R"({"Type":"ping","t":1})", std::nullopt},
        {R"({"type":"Ping","t":1})", std::nullopt},
        {R"({"type":"PING","t":1})", std::nullopt},
        {R"({"type":"createpane"})", std::nullopt},
        {R"({"type":"ping ","t":1})", std::nullopt},
        {R"({"type":"pong","t":1})", std::nullopt},
        {R"({"type":"","t":1})", std::nullopt},
        {R"({"type":1,"t":1})", std::nullopt},
        {R"({"type":null})", std::nullopt},
        {R"({"type":["ping"],"t":1})", std::nullopt},
        // Missing required fields, and strings that are not strings.
        {R"({"type":"hello","proto":1,"deviceId":"d"})", std::nullopt},
        {R"({"type":"subscribe"})", std::nullopt},
        {R"({"type":"subscribe","paneId":null})", std::nullopt},
        {R"({"type":"subscribe","paneId":7})", std::nullopt},
        {R"({"type":"createPane","cwd":5})", std::nullopt},
        {R"({"type":"hello","proto":1,"deviceId":"d","token":"t","client":false})", std::nullopt},
        {R"({"type":"ping"})", std::nullopt},
    };
    // The rows do not depend on each other, so a new one can go anywhere in the table.
    for (const Case& c : cases) check(c);
}

TEST(ParseClientMessage, IntegerRanges) {
    // The limits are the exact ends of the range of t. The rows step one past each of them, to
    // 9223372036854775808 and -9223372036854775809.
    constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
    // The argument is pasted in as raw JSON text and not as a number, so a row can try spellings
    // no integer could produce, such as 080, +80 or a quoted "80".
    auto resize = [](const std::string& cols) { return R"({"type":"resize","paneId":"p","rows":1,"cols":)" + cols + "}"; };
    auto hello = [](const std::string& proto) {
        return R"({"type":"hello","deviceId":"d","token":"t","proto":)" + proto + "}";
    };
    // The field decides the range: t is signed 64-bit, cols ends at 65535 and proto at 4294967295.
    // The spelling counts too, so 1.0, 1e3 and 8e1 are refused although their values are whole.
    // 18446744073709551616 is 2^64, which would wrap round to 0 in unsigned 64-bit arithmetic and
    // look like a good value if overflow went unnoticed.
    const Case cases[] = {
        {R"({"type":"ping","t":-1})", C::Ping(-1)},
        {R"({"type":"ping","t":0})", C::Ping(0)},
        {R"({"type":"ping","t":-0})", C::Ping(0)},
        {R"({"type":"ping","t":9223372036854775807})", C::Ping(i64_max)},
        {R"({"type":"ping","t":-9223372036854775808})", C::Ping(i64_min)},
        {R"({"type":"ping","t":9223372036854775808})", std::nullopt},
        {R"({"type":"ping","t":-9223372036854775809})", std::nullopt},
        {R"({"type":"ping","t":18446744073709551616})", std::nullopt},
        {R"({"type":"ping","t":1.0})", std::nullopt},
        {R"({"type":"ping","t":1e3})", std::nullopt},
        {R"({"type":"ping","t":"1"})", std::nullopt},
        {R"({"type":"ping","t":null})", std::nullopt},
        {R"({"type":"ping","t":true})", std::nullopt},
        {resize("65535"), C::Resize("p", 65535, 1)},
        {resize("0"), C::Resize("p", 0, 1)},
        {resize("65536"), std::nullopt},
        {resize("-1"), std::nullopt},
        {resize("80.0"), std::nullopt},
        {resize("8e1"), std::nullopt},
        {resize("\"80\""), std::nullopt},
        {resize("080"), std::nullopt},
        {resize("+80"), std::nullopt},
        {hello("1"), C::Hello(1, "d", "t", std::nullopt)},
        {hello("2"), C::Hello(2, "d", "t", std::nullopt)},
        {hello("4294967295"), C::Hello(4294967295u, "d", "t", std::nullopt)},
        {hello("4294967296"), std::nullopt},
        {hello("-1"), std::nullopt},
    };
    for (const Case& c : cases) check(c);
}

TEST(ParseClientMessage, ArrayForm) {
    // Here position replaces the names: the type text comes first and the fields follow in a fixed
    // order, so 120,40 means 120 columns and 40 rows. An optional field stands last and may be
    // left out or null, as with the client of hello. An extra element is refused, unlike an
    // unknown member in the object form, because it has no name to be ignored by. Values follow
    // the same rules as in objects, so 80.0 is no column count.
    const Case cases[] = {
        {R"(["hello",1,"d","t"])", C::Hello(1, "d", "t", std::nullopt)},
        {R"(["hello",1,"d","t","android 14"])", C::Hello(1, "d", "t", "android 14")},
        {R"(["hello",1,"d","t",null])", C::Hello(1, "d", "t", std::nullopt)},
        {R"(["pair",1,"ABCD2345","Phone","ios"])", C::Pair(1, "ABCD2345", "Phone", "ios")},
        {R"(["subscribe","pane-1"])", C::Subscribe("pane-1")},
        {R"(["unsubscribe","pane-1"])", C::Unsubscribe("pane-1")},
        {R"(["requestSnapshot","pane-1"])", C::RequestSnapshot("pane-1")},
        {R"(["createPane"])", C::CreatePane(std::nullopt)},
        {R"(["createPane",null])", C::CreatePane(std::nullopt)},
        {R"(["createPane","/tmp"])", C::CreatePane("/tmp")},
        {R"(["closePane","pane-1"])", C::ClosePane("pane-1")},
        {R"(["resize","pane-1",120,40])", C::Resize("pane-1", 120, 40)},
        {R"(["ping",-7])", C::Ping(-7)},
        // Missing required elements, one element too many, no type text.
        {R"([])", std::nullopt},
        {R"(["subscribe"])", std::nullopt},
        {R"(["hello",1,"d"])", std::nullopt},
        {R"(["resize","pane-1",80])", std::nullopt},
        {R"(["ping"])", std::nullopt},
        {R"(["hello",1,"d","t","c","x"])", std::nullopt},
        {R"(["createPane","/tmp","x"])", std::nullopt},
        {R"(["subscribe","a","b"])", std::nullopt},
        {R"(["ping",1,2])", std::nullopt},
        {R"([1,"pane-1"])", std::nullopt},
        {R"(["Subscribe","pane-1"])", std::nullopt},
        {R"([["subscribe"],"pane-1"])", std::nullopt},
        {R"(["resize","pane-1",80.0,24])", std::nullopt},
    };
    for (const Case& c : cases) check(c);
}

// Ignored members must be valid JSON too: NaN or a lone surrogate under "x" spoils a message whose
// own fields are all in order.
TEST(ParseClientMessage, StrictJsonText) {
    const Case cases[] = {
        // Around the value: only space, tab, line feed and carriage return.
        {" \t\r\n{\"type\":\"ping\",\"t\":3}\r\n ", C::Ping(3)},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {"\f{\"type\":\"ping\",\"t\":3}", std::nullopt},
        {"{\"type\":\"ping\",\"t\":3}\v", std::nullopt},
        // Exactly one value, and of an object or array kind.
        {R"({"type":"ping","t":1}{"type":"ping","t":1})", std::nullopt},
        {R"({"type":"ping","t":1} 5)", std::nullopt},
        {R"(["ping",1] ["ping",1])", std::nullopt},
        {R"("ping")", std::nullopt},
        {R"(5)", std::nullopt},
        {R"(null)", std::nullopt},
        {R"(true)", std::nullopt},
        // Nothing beyond RFC 8259.
        {R"({"type":"ping","t":1,})", std::nullopt},
        {R"(["ping",1,])", std::nullopt},
        {R"({'type':'ping','t':1})", std::nullopt},
        {R"({type:"ping","t":1})", std::nullopt},
        {R"({"type":"ping","t":1} // hi)", std::nullopt},
        {R"({"type":"ping","t":1,"x":NaN})", std::nullopt},
        {R"({"type":"ping","t":1)", std::nullopt},
        {"{\"type\":\"subscribe\",\"paneId\":\"a\tb\"}", std::nullopt},
        {"{\"type\":\"subscribe\",\"paneId\":\"\xFF\"}", std::nullopt},
        // Escapes are undone before keys, type texts and values are compared.
        {R"({"typ\u0065":"p\u0069ng","t":2})", C::Ping(2)},
        {R"({"type":"subscribe","paneId":"pane-\u0031\n\/"})", C::Subscribe("pane-1\n/")},
        {R"({"type":"subscribe","paneId":"\ud83d\ude00 \u00e9"})", C::Subscribe("\xF0\x9F\x98\x80 \xC3\xA9")},
        {R"({"type":"subscribe","paneId":"a\u0000b"})", C::Subscribe(std::string("a\0b", 3))},
        // Lone surrogates, in a field or in an ignored member.
        {R"({"type":"subscribe","paneId":"\ud800"})", std::nullopt},
        {R"({"type":"subscribe","paneId":"\udc00x"})", std::nullopt},
        {R"({"type":"subscribe","paneId":"\ud800\u0041"})", std::nullopt},
        {R"({"type":"ping","t":1,"x":"\ude00"})", std::nullopt},
        // Nesting: 127 levels with the message as the first, ignored values included.
        {ping_with_nesting(126), C::Ping(0)},
        {ping_with_nesting(127), std::nullopt},
        {ping_with_nesting(100000), std::nullopt},
    };
    // In the last rows the object adds one level to the arrays: 126 give 127 and pass, 127 give
    // 128 and are refused. The row with 100000 arrays must come back as an ordinary refusal, so
    // the depth has to be limited while reading, before nested calls could use up the stack.
    for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace qm::remote
