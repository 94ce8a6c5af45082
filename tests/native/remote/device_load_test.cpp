/*
 * Checks the way from the text of devices.json to a filled registry. parse_devices is tested on
 * text alone; the load tests write a real file in a temporary folder, read it with
 * read_device_file and hand the result to install_devices, which fills the registry and sets its
 * path. They also follow what a load leaves for later calls: an invalid file is set aside before a
 * new pairing saves over it, a stored hash must authenticate its token, and refused ids must not
 * come back.
 */
#include <gtest/gtest.h>

#include "remote/devices/device_file.hpp"
#include "remote/devices/device_registry.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

using test::mode_of;
using test::read_file;
using test::run_command;
using test::TempDir;
using test::write_text;

// Has the length and digits of a SHA-256 in hex, but belongs to no token used here, so devices
// carrying it serve for loading and not for authentication.
const std::string kHash = std::string(64, 'a');

// Splices its arguments into the JSON unescaped. extra goes just before the closing brace, so it
// must start with its own comma, as in ,"name":"again" for the duplicate key case.
std::string device_object(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":"n","platform":"p","tokenSha256":")" + kHash +
           R"(","pairedAt":10,"lastSeen":20)" + extra + "}";
}

TEST(ParseDevices, Table) {
    const std::string a = device_object("dev-a");
    struct Case {
        const char* name;
        std::string text;
        int count;  // -1: invalid
    };
    // One bad element makes the whole list invalid: a good device followed by 5 gives no result,
    // not a list of one. An empty list is valid with 0 devices, whereas an empty file is invalid.
    const Case cases[] = {
        {"empty list", "[]", 0},
        {"white space around", " \n\t[" + a + "]\r\n ", 1},
        {"extra key ignored", "[" + device_object("dev-a", R"(,"color":{"x":[1,2]})") + "]", 1},
        {"array form", R"([["dev-a","n","p",")" + kHash + R"(",10,20]])", 1},
        {"both forms", "[" + a + R"(,["dev-b","n","p",")" + kHash + R"(",1,2]])", 2},
        {"missing key", R"([{"id":"dev-a","name":"n","platform":"p","tokenSha256":"x","pairedAt":1}])", -1},
        {"duplicate key", "[" + device_object("dev-a", R"(,"name":"again")") + "]", -1},
        {"trailing text", "[" + a + "] x", -1},
        {"two values", "[][]", -1},
        {"array of five", R"([["dev-a","n","p","h",1]])", -1},
        {"array of seven", R"([["dev-a","n","p","h",1,2,3]])", -1},
        {"negative time", R"([{"id":"dev-a","name":"n","platform":"p","tokenSha256":"h","pairedAt":-1,"lastSeen":2}])", -1},
        {"fractional time", R"([{"id":"dev-a","name":"n","platform":"p","tokenSha256":"h","pairedAt":1.5,"lastSeen":2}])", -1},
        {"number as text", R"([{"id":"dev-a","name":"n","platform":"p","tokenSha256":"h","pairedAt":"1","lastSeen":2}])", -1},
        {"null name", R"([{"id":"dev-a","name":null,"platform":"p","tokenSha256":"h","pairedAt":1,"lastSeen":2}])", -1},
        {"element of another shape", "[" + a + ",5]", -1},
        {"object at the top", a, -1},
        {"empty file", "", -1},
        {"not UTF-8", "[\"\xff\"]", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parse_devices(c.text);
        if (c.count < 0) {
            EXPECT_FALSE(got);
        } else {
            ASSERT_TRUE(got);
            EXPECT_EQ(static_cast<int>(got->size()), c.count);
        }
    }
    // The name holds a two-byte character and quotation marks, so the round trip fails if either
    // the escaping or the UTF-8 handling differs between writer and reader.
    auto round = parse_devices(encode_devices({{"dev-1", "B\xC3\xBCro \"x\"", "ios", kHash, 5, 6}}));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->at(0), (Device{"dev-1", "B\xC3\xBCro \"x\"", "ios", kHash, 5, 6}));
}

TEST(LoadDevices, LaterDuplicateIdWins) {
    TempDir tmp;
    // Three entries with two distinct ids: the last one repeats dev-a in the array form, so the
    // rule for duplicates has to hold across both forms.
    write_text((tmp / "devices.json"), "[" + device_object("dev-a") + "," +
                                            device_object("dev-b") + R"(,["dev-a","second","p",")" + kHash +
                                            R"(",1,2]])");
    DeviceRegistry reg;
    install_devices(reg, tmp.path(), read_device_file(tmp.path()));
    EXPECT_EQ(reg.path, (tmp / "devices.json"));
    ASSERT_EQ(reg.devices.size(), 2u);
    EXPECT_EQ(reg.devices.at("dev-a").name, "second");
}

TEST(LoadDevices, InvalidFileEmptiesTheRegistryAndIsKeptAside) {
    TempDir tmp;
    const std::string broken = "[" + device_object("dev-a") + ",";
    write_text((tmp / "devices.json"), broken);
    DeviceRegistry reg;
    // Put in beforehand to show that a failed load clears the registry instead of leaving the
    // earlier devices in force.
    reg.devices["dev-old"] = Device{"dev-old", "", "", kHash, 1, 1};
    install_devices(reg, tmp.path(), read_device_file(tmp.path()));
    EXPECT_TRUE(reg.devices.empty());
    EXPECT_EQ(reg.path, (tmp / "devices.json"));
    EXPECT_EQ(read_file((tmp / "devices.json")), broken);  // untouched until the next save
    EXPECT_EQ(read_file((tmp / "devices.json.invalid")), broken);
    // The copy still holds token hashes, so it has to be readable and writable by its owner alone.
    EXPECT_EQ(mode_of((tmp / "devices.json.invalid")), 0600u);

    // The path was set despite the failed load, so this pairing saves over the broken
    // devices.json. The copy set aside must survive that save, as it is then the only place where
    // the old text remains.
    ASSERT_TRUE(add_paired_device(reg, "new", "ios", 5).ok());
    EXPECT_EQ(read_file((tmp / "devices.json.invalid")), broken);
    EXPECT_EQ(read_file((tmp / "devices.json")), encode_devices({reg.devices.begin()->second}));
}

TEST(LoadDevices, MissingFileGivesNoDevices) {
    TempDir tmp;
    DeviceRegistry reg;
    install_devices(reg, tmp.path(), read_device_file(tmp.path()));
    EXPECT_TRUE(reg.devices.empty());
    EXPECT_FALSE(std::filesystem::exists((tmp / "devices.json.invalid")));
}

TEST(LoadDevices, SeededHashOfEitherCaseAuthenticates) {
    const std::string token = "Qm3x_Z8kP-2vR7tY0wE5uI9oA4sD6fG1hJ3kL5zX7cV";  // 43 characters
    ASSERT_EQ(token.size(), 43u);
    // printf '%s' adds no newline, which would change the hash. The token sits between single
    // quotes in the shell command and so must not contain one.
    auto dgst = run_command("printf '%s' '" + token + "' | openssl dgst -sha256 -r");
    ASSERT_EQ(dgst.status, 0);
    // With -r openssl prints the digest first and the input's name after it, so the first 64
    // characters are the hex digits alone.
    const std::string lower = dgst.out.substr(0, 64);
    std::string upper = lower;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    for (const std::string& hash : {lower, upper}) {
        SCOPED_TRACE(hash);
        TempDir tmp;
        write_text((tmp / "devices.json"), R"([{"id":"dev-0123456789abcdef","name":"Pixel","platform":"android",)"
                                            R"("tokenSha256":")" + hash + R"(","pairedAt":100,"lastSeen":100}])");
        DeviceRegistry reg;
        install_devices(reg, tmp.path(), read_device_file(tmp.path()));
        // The time passed in becomes lastSeen: the file says 100, and the returned device must say
        // 500.
        auto d = authenticate_in(reg, "dev-0123456789abcdef", token, 500);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->name, "Pixel");
        EXPECT_EQ(d->lastSeen, 500u);
        // Only the case of the first letter changes. Case is ignored in the stored hash but counts
        // in the token, since another letter case hashes to another value.
        std::string wrong_case = token;
        wrong_case[0] = 'q';
        EXPECT_FALSE(authenticate_in(reg, "dev-0123456789abcdef", wrong_case, 600));
    }
}

TEST(LoadDevices, RefusedIdsStayOutOfAReload) {
    TempDir tmp;
    write_text((tmp / "devices.json"), "[" + device_object("dev-a") + "," + device_object("dev-b") + "]");
    DeviceRegistry reg;
    // An id in refused is left out even though the file still lists it. Without this, a reload
    // would bring back a device whose removal never reached the disk.
    reg.refused.insert("dev-a");
    install_devices(reg, tmp.path(), read_device_file(tmp.path()));
    ASSERT_EQ(reg.devices.size(), 1u);
    EXPECT_TRUE(reg.devices.contains("dev-b"));
}

}  // namespace
}  // namespace qm::remote
