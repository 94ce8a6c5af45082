/*
 * Follows devices through a registry's life: pairing, authentication, removal and the saves that
 * each of these triggers. The fixture gives every test an empty registry whose path lies in a
 * temporary folder, so a test can compare the file with encode_devices of what is in memory.
 * Failed saves are provoked by a folder standing where the file should go, which shows what stays
 * in memory and which ids are refused meanwhile. The last tests cover sorting and the exact text
 * of the file.
 */
#include "remote/devices/device_registry.hpp"

#include <gtest/gtest.h>

#include "remote/devices/device_file.hpp"
#include "test_support.hpp"

#include <regex>

namespace qm::remote {
namespace {

using test::read_file;
using test::run_command;
using test::TempDir;

// The SHA-256 of a text, as the openssl command computes it (lower-case hex).
std::string openssl_sha256(const std::string& text) {
    // The text goes into the shell command between single quotes, so it must not contain one;
    // tokens consist of letters, digits, - and _ and meet this. printf '%s' keeps a newline out of
    // the hashed bytes.
    auto r = run_command("printf '%s' '" + text + "' | openssl dgst -sha256 -r");
    return r.out.substr(0, 64);
}

class Registry : public ::testing::Test {
protected:
    // Must be declared before reg, because members are initialised in order of declaration and
    // reg's path is built from tmp.
    TempDir tmp;
    DeviceRegistry reg{(tmp / "devices.json"), {}, {}};
};

TEST_F(Registry, RegisteredDeviceKeepsOnlyTheTokensHash) {
    // The name loses its outer spaces and the control character. The empty platform turns into the
    // same fallback text as an empty name would, so both pass through the label rules.
    auto made = add_paired_device(reg, " Ann\x01's phone ", "", 1700000000);
    ASSERT_TRUE(made.ok());
    const Device& d = made->device;
    EXPECT_TRUE(std::regex_match(made->token, std::regex("[A-Za-z0-9_-]{43}"))) << made->token;
    EXPECT_TRUE(std::regex_match(d.id, std::regex("dev-[0-9a-f]{16}"))) << d.id;
    EXPECT_EQ(d.name, "Ann's phone");
    EXPECT_EQ(d.platform, "Unnamed device");
    EXPECT_EQ(d.tokenSha256, openssl_sha256(made->token));
    EXPECT_EQ(d.pairedAt, 1700000000u);
    EXPECT_EQ(d.lastSeen, 1700000000u);
    EXPECT_EQ(read_file((tmp / "devices.json")), encode_devices({d}));
    // The token exists only in the returned value; neither the registry file nor the device record
    // carries it, so it cannot be recovered later.
    EXPECT_EQ(read_file((tmp / "devices.json")).find(made->token), std::string::npos);

    auto other = add_paired_device(reg, "b", "ios", 1700000000);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(other->token, made->token);
    EXPECT_NE(other->device.id, d.id);
}

TEST_F(Registry, AuthenticationComparesTheTokensHash) {
    auto made = add_paired_device(reg, "phone", "android", 100);
    ASSERT_TRUE(made.ok());
    const std::string id = made->device.id;
    std::string flipped = made->token;
    // Flips the case of the first letter only, giving a token of the same length that differs in
    // one character, to show that tokens are compared with regard to case.
    for (char& c : flipped) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : static_cast<char>(std::toupper(c));
            break;
        }
    }
    EXPECT_FALSE(authenticate_in(reg, id, flipped, 200));
    EXPECT_FALSE(authenticate_in(reg, id, "", 200));
    EXPECT_FALSE(authenticate_in(reg, "dev-0000000000000000", made->token, 200));
    // None of the three refusals above may move lastSeen, which still holds the time of pairing.
    EXPECT_EQ(reg.devices.at(id).lastSeen, 100u);

    auto ok = authenticate_in(reg, id, made->token, 200);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->lastSeen, 200u);
    // A successful authentication also saves, so the new lastSeen is on disk and not just in
    // memory.
    EXPECT_EQ(read_file((tmp / "devices.json")), encode_devices({reg.devices.at(id)}));

    // A hash stored in upper case still matches; one that is not 64 hex digits never does.
    for (char& c : reg.devices.at(id).tokenSha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(authenticate_in(reg, id, made->token, 300));
    // Dropping a digit leaves 63 characters. The g added below restores the length to 64, so there
    // it is the digit itself that rules the hash out.
    reg.devices.at(id).tokenSha256.pop_back();
    EXPECT_FALSE(authenticate_in(reg, id, made->token, 400));
    reg.devices.at(id).tokenSha256 += "g";
    EXPECT_FALSE(authenticate_in(reg, id, made->token, 400));
}

TEST_F(Registry, SavingBeforeTheFirstSwitchOnWritesNothing) {
    // This registry has no path yet. Saving then counts as a success and writes nothing, so
    // pairing works before a folder is known.
    DeviceRegistry unset;
    unset.devices["dev-1"] = Device{"dev-1", "a", "b", std::string(64, '0'), 1, 1};
    EXPECT_TRUE(save_devices(unset).ok());
    auto made = add_paired_device(unset, "x", "y", 5);
    EXPECT_TRUE(made.ok());
}

TEST_F(Registry, FailedSaveOfARegistrationKeepsTheDeviceInMemory) {
    // A folder in the file's place makes the final rename fail.
    ASSERT_TRUE(std::filesystem::create_directory(tmp / "devices.json"));
    auto made = add_paired_device(reg, "phone", "android", 100);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().display(), "io error: Is a directory (os error 21)");
    // The caller gets the error and no token, yet the new device stays in the registry; the failed
    // save does not undo the insertion.
    EXPECT_EQ(reg.devices.size(), 1u);
}

TEST_F(Registry, RevokingAnUnknownIdWritesNothing) {
    // removed and saved are separate answers: nothing was removed, and saved is still a success
    // because no write was tried.
    auto r = remove_device(reg, "dev-0000000000000000");
    EXPECT_FALSE(r.removed);
    EXPECT_TRUE(r.saved.ok());
    EXPECT_FALSE(std::filesystem::exists((tmp / "devices.json")));
}

TEST_F(Registry, RevocationWhoseSaveFailsRefusesTheDeviceUntilASaveSucceeds) {
    auto a = add_paired_device(reg, "a", "android", 100);
    auto b = add_paired_device(reg, "b", "android", 100);
    ASSERT_TRUE(a.ok() && b.ok());
    const std::string on_disk = read_file((tmp / "devices.json"));

    // Points the registry at a path taken by a folder, so that the next save fails while the good
    // file from the two pairings stays as it was.
    reg.path = tmp / "other/devices.json";
    ASSERT_TRUE(std::filesystem::create_directories(tmp / "other/devices.json"));
    auto r = remove_device(reg, a->device.id);
    EXPECT_TRUE(r.removed);
    ASSERT_FALSE(r.saved.ok());
    // The device has left memory but the file still lists it, so its id is remembered as refused
    // until the disk agrees.
    EXPECT_TRUE(reg.refused.contains(a->device.id));
    EXPECT_FALSE(authenticate_in(reg, a->device.id, a->token, 200));
    EXPECT_EQ(read_file((tmp / "devices.json")), on_disk);

    reg.path = (tmp / "devices.json");
    // Authenticating b saves the registry, which no longer contains a. That write completes the
    // earlier removal, and refused can be emptied.
    EXPECT_TRUE(authenticate_in(reg, b->device.id, b->token, 200));  // its save reaches the disk
    EXPECT_TRUE(reg.refused.empty());
    EXPECT_EQ(read_file((tmp / "devices.json")), encode_devices({reg.devices.at(b->device.id)}));
}

TEST(SortDevices, NewestFirstAndStable) {
    // b has the latest times and comes first; a and c are equal at 5 and keep the order they came
    // in.
    std::vector<Device> v{{"a", "", "", "", 5, 5}, {"b", "", "", "", 9, 9}, {"c", "", "", "", 5, 5}};
    sort_devices(v);
    EXPECT_EQ(v[0].id, "b");
    EXPECT_EQ(v[1].id, "a");
    EXPECT_EQ(v[2].id, "c");
    DeviceInfo info = device_info_of(Device{"dev-1", "n", "p", "hash", 3, 4});
    EXPECT_EQ(info.id, "dev-1");
    EXPECT_EQ(info.name, "n");
    EXPECT_EQ(info.platform, "p");
    EXPECT_EQ(info.pairedAt, 3u);
    EXPECT_EQ(info.lastSeen, 4u);
}

TEST(EncodeDevices, ExactLayout) {
    EXPECT_EQ(encode_devices({}), "[]");
    Device one{"dev-0011223344556677", "Ann's \"phone\"", "android", std::string(64, 'a'), 1700000000, 1700000100};
    // Pins key order, two-space indentation and the absence of a final newline.
    EXPECT_EQ(encode_devices({one}),
              "[\n"
              "  {\n"
              "    \"id\": \"dev-0011223344556677\",\n"
              "    \"name\": \"Ann's \\\"phone\\\"\",\n"
              "    \"platform\": \"android\",\n"
              "    \"tokenSha256\": \"" + std::string(64, 'a') + "\",\n"
              "    \"pairedAt\": 1700000000,\n"
              "    \"lastSeen\": 1700000100\n"
              "  }\n"
              "]");
    Device two{"dev-ffffffffffffffff", "B\xC3\xBCro", "ios", std::string(64, 'b'), 0, 0};
    EXPECT_EQ(encode_devices({one, two}),
              "[\n"
              "  {\n"
              "    \"id\": \"dev-0011223344556677\",\n"
              "    \"name\": \"Ann's \\\"phone\\\"\",\n"
              "    \"platform\": \"android\",\n"
              "    \"tokenSha256\": \"" + std::string(64, 'a') + "\",\n"
              "    \"pairedAt\": 1700000000,\n"
              "    \"lastSeen\": 1700000100\n"
              "  },\n"
              "  {\n"
              "    \"id\": \"dev-ffffffffffffffff\",\n"
              "    \"name\": \"B\xC3\xBCro\",\n"
              "    \"platform\": \"ios\",\n"
              "    \"tokenSha256\": \"" + std::string(64, 'b') + "\",\n"
              "    \"pairedAt\": 0,\n"
              "    \"lastSeen\": 0\n"
              "  }\n"
              "]");
}

}  // namespace
}  // namespace qm::remote
