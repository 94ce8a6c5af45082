#include "remote/remote_config.hpp"

#include <gtest/gtest.h>

#include "common/json_parse.hpp"

namespace qm::remote {
namespace {

TEST(RemoteConfigReader, AcceptsBothFormsAndRefusesWithExactTexts) {
    struct Case {
        const char* json;
        std::optional<RemoteConfig> config;  // none: refused with `error`
        const char* error;
    };
    const Case cases[] = {
        {R"({"bind":"loopback","port":0,"allowResize":false,"extra":1})", RemoteConfig{BindMode::Loopback, 0, false}, ""},
        {R"({"allowResize":true,"port":65535,"bind":"lan"})", RemoteConfig{BindMode::Lan, 65535, true}, ""},
        {R"(["loopback", 9000, true])", RemoteConfig{BindMode::Loopback, 9000, true}, ""},
        {R"({"bind":"LAN","port":8765,"allowResize":true})", {}, "unknown variant `LAN`, expected `lan` or `loopback`"},
        {R"({"bind":" lan","port":8765,"allowResize":true})", {}, "unknown variant ` lan`, expected `lan` or `loopback`"},
        {R"({"bind":"lan","port":70000,"allowResize":true})", {}, "invalid value: integer `70000`, expected u16"},
        {R"({"bind":"lan","port":-1,"allowResize":true})", {}, "invalid value: integer `-1`, expected u16"},
        {R"({"bind":"lan","port":8765.0,"allowResize":true})", {}, "invalid type: floating point `8765.0`, expected u16"},
        {R"({"bind":"lan","port":8765,"allowResize":"true"})", {}, "invalid type: string \"true\", expected a boolean"},
        {R"({"bind":"lan","port":8765})", {}, "missing field `allowResize`"},
        {R"({"bind":"lan","port":8765,"allowResize":true,"port":9000})", {}, "duplicate field `port`"},
        {R"(null)", {}, "invalid type: null, expected struct RemoteConfig"},
        {R"("lan")", {}, "invalid type: string \"lan\", expected struct RemoteConfig"},
        {R"(["lan", 8765])", {}, "invalid length 2, expected struct RemoteConfig with 3 elements"},
        {R"(["lan", 8765, true, 1])", {}, "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        auto value = parse_json(c.json);
        ASSERT_TRUE(value) << c.json;
        auto config = deserialize_remote_config(*value);
        if (c.config) {
            ASSERT_TRUE(config) << c.json << ": " << config.error().text;
            EXPECT_EQ(*config, *c.config) << c.json;
        } else {
            ASSERT_FALSE(config) << c.json;
            EXPECT_EQ(config.error().text, c.error) << c.json;
        }
    }
}

TEST(RemoteConfigReader, BindModeTexts) {
    EXPECT_EQ(serialize_bind_mode(BindMode::Lan), "lan");
    EXPECT_EQ(serialize_bind_mode(BindMode::Loopback), "loopback");
    EXPECT_EQ(bind_mode_name(BindMode::Lan), "Lan");
    EXPECT_EQ(bind_mode_name(BindMode::Loopback), "Loopback");
}

}  // namespace
}  // namespace qm::remote
