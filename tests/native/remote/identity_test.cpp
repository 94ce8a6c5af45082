#include "remote/crypto/identity.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "common/base64.hpp"
#include "remote/crypto/pem.hpp"
#include "remote/crypto/sha256.hpp"
#include "remote/host_info.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

using test::mode_of;
using test::read_file;
using test::run_command;
using test::TempDir;
using test::write_text;
using ::testing::HasSubstr;

// 2026-03-05T07:09:02Z
const auto kNow = std::chrono::system_clock::from_time_t(1772694542);

class Identity : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("COMPUTERNAME", "qm-test-host", 1); }
    void TearDown() override { ::unsetenv("COMPUTERNAME"); }

    std::shared_ptr<const TlsIdentity> load(const std::string& dir) {
        auto r = load_or_create_identity(dir, kNow);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
        return r.ok() ? r.value() : nullptr;
    }

    TempDir tmp;
    std::string dir = (tmp / "config/quillmere/remote");
};

TEST_F(Identity, EmptyFolderGetsAPrivatePairThatReloadsUnchanged) {
    auto first = load(dir);
    ASSERT_TRUE(first);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir + "/key.pem"), 0600u);
    EXPECT_EQ(first->key_kind, KeyKind::Pkcs8);
    EXPECT_EQ(read_file(dir + "/cert.pem"), pem_encode("CERTIFICATE", first->cert_der));
    EXPECT_EQ(read_file(dir + "/key.pem"), pem_encode("PRIVATE KEY", first->key_der));
    EXPECT_EQ(first->fingerprint, sha256_digest(first->cert_der));

    auto second = load(dir);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fingerprint, first->fingerprint);
    EXPECT_EQ(second->key_der, first->key_der);
}

TEST_F(Identity, CertificateAsTheOpensslCommandSeesIt) {
    auto id = load(dir);
    ASSERT_TRUE(id);
    auto text = run_command("openssl x509 -noout -text -in '" + dir + "/cert.pem'");
    ASSERT_EQ(text.status, 0);
    EXPECT_THAT(text.out, HasSubstr("Version: 3 (0x2)"));
    EXPECT_THAT(text.out, HasSubstr("Issuer: CN = Quillmere Remote\n"));
    EXPECT_THAT(text.out, HasSubstr("Subject: CN = Quillmere Remote\n"));
    EXPECT_THAT(text.out, HasSubstr("Signature Algorithm: ecdsa-with-SHA256"));
    EXPECT_THAT(text.out, HasSubstr("ASN1 OID: prime256v1"));
    // One clock reading: a day before, and 3,650 days after (3,651 days in all).
    EXPECT_THAT(text.out, HasSubstr("Not Before: Mar  4 07:09:02 2026 GMT"));
    EXPECT_THAT(text.out, HasSubstr("Not After : Mar  2 07:09:02 2036 GMT"));
    std::string sans = "DNS:localhost, IP Address:127.0.0.1, DNS:qm-test-host";
    if (auto lan = local_lan_ipv4()) sans += ", IP Address:" + lan->to_string();
    EXPECT_THAT(text.out, HasSubstr("X509v3 Subject Alternative Name: \n                " + sans + "\n"));

    auto fp = run_command("openssl x509 -noout -fingerprint -sha256 -in '" + dir + "/cert.pem'");
    ASSERT_EQ(fp.status, 0);
    EXPECT_EQ(fp.out, "sha256 Fingerprint=" + fingerprint_text(id->fingerprint) + "\n");

    auto key = run_command("openssl pkey -noout -text -in '" + dir + "/key.pem'");
    EXPECT_EQ(key.status, 0);
    EXPECT_THAT(key.out, HasSubstr("prime256v1"));
}

TEST_F(Identity, NonAsciiHostNameGivesNoDnsName) {
    ::setenv("COMPUTERNAME", "B\xC3\xBCro", 1);
    ASSERT_TRUE(load(dir));
    auto text = run_command("openssl x509 -noout -ext subjectAltName -in '" + dir + "/cert.pem'");
    std::string sans = "DNS:localhost, IP Address:127.0.0.1";
    if (auto lan = local_lan_ipv4()) sans += ", IP Address:" + lan->to_string();
    EXPECT_EQ(text.out, "X509v3 Subject Alternative Name: \n    " + sans + "\n");
}

TEST_F(Identity, PemInputs) {
    auto base = load(dir);
    ASSERT_TRUE(base);
    const std::string cert_pem = read_file(dir + "/cert.pem");
    const std::string key_pem = read_file(dir + "/key.pem");
    const std::string pub_pem = run_command("openssl pkey -pubout -in '" + dir + "/key.pem'").out;
    const std::string sec1_pem = run_command("openssl ec -in '" + dir + "/key.pem' 2>/dev/null").out;
    ASSERT_THAT(pub_pem, HasSubstr("-----BEGIN PUBLIC KEY-----"));
    ASSERT_THAT(sec1_pem, HasSubstr("-----BEGIN EC PRIVATE KEY-----"));

    struct Case {
        const char* name;
        std::string cert;  // empty: no file
        std::string key;
        bool kept;
        KeyKind kind = KeyKind::Pkcs8;
    };
    const Case cases[] = {
        {"public key block before the certificate", pub_pem + cert_pem, key_pem, true},
        {"text around the blocks", "comment\n" + cert_pem + "tail\n", key_pem, true},
        {"SEC1 key only", cert_pem, sec1_pem, true, KeyKind::Sec1},
        {"public key block before the key", cert_pem, pub_pem + key_pem, true},
        {"BEGIN without END", "-----BEGIN CERTIFICATE-----\nMIIB\n", key_pem, false},
        {"certificate file missing", "", key_pem, false},
        {"no certificate block", pub_pem, key_pem, false},
        {"no key block", cert_pem, pub_pem, false},
        {"certificate bytes that are no certificate", pem_encode("CERTIFICATE", Bytes(40, 7)), key_pem, false},
        {"key bytes that are no key", cert_pem, pem_encode("PRIVATE KEY", Bytes(40, 7)), false},
        {"not UTF-8", cert_pem + "\xff\n", key_pem, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir + "/cert.pem");
        if (!c.cert.empty()) write_text(dir + "/cert.pem", c.cert);
        write_text(dir + "/key.pem", c.key);
        auto id = load(dir);
        ASSERT_TRUE(id);
        if (c.kept) {
            EXPECT_EQ(id->fingerprint, base->fingerprint);
            EXPECT_EQ(id->key_kind, c.kind);
        } else {
            EXPECT_NE(id->fingerprint, base->fingerprint);
            // Both files were rewritten with the new pair.
            EXPECT_EQ(read_file(dir + "/cert.pem"), pem_encode("CERTIFICATE", id->cert_der));
            EXPECT_EQ(read_file(dir + "/key.pem"), pem_encode("PRIVATE KEY", id->key_der));
        }
    }
}

TEST_F(Identity, RsaPairInTraditionalFormIsLoadedAsPkcs1) {
    std::filesystem::create_directories(dir);
    auto made = run_command("cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k8.pem -out cert.pem "
                            "-subj /CN=x -days 2 2>/dev/null && openssl rsa -traditional -in k8.pem -out key.pem 2>/dev/null");
    ASSERT_EQ(made.status, 0);
    const std::string cert_before = read_file(dir + "/cert.pem");
    auto id = load(dir);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->key_kind, KeyKind::Pkcs1);
    EXPECT_EQ(read_file(dir + "/cert.pem"), cert_before);
}

TEST_F(Identity, MismatchedPairIsRegenerated) {
    TempDir other;
    auto a = load(dir);
    auto b = load(other.path());
    ASSERT_TRUE(a && b);
    write_text(dir + "/key.pem", read_file(other.path() + "/key.pem"));
    auto c = load(dir);
    ASSERT_TRUE(c);
    EXPECT_NE(c->fingerprint, a->fingerprint);
    EXPECT_NE(c->fingerprint, b->fingerprint);
    auto check = run_command("cd '" + dir + "' && test \"$(openssl x509 -noout -pubkey -in cert.pem)\" = "
                             "\"$(openssl pkey -pubout -in key.pem)\"");
    EXPECT_EQ(check.status, 0);
}

TEST_F(Identity, OurReadableKeyIsMadePrivateAgain) {
    auto a = load(dir);
    ASSERT_TRUE(a);
    ASSERT_EQ(::chmod((dir + "/key.pem").c_str(), 0644), 0);
    auto b = load(dir);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->fingerprint, a->fingerprint);
    EXPECT_EQ(mode_of(dir + "/key.pem"), 0600u);
}

TEST_F(Identity, KeyIsNotReadableByAnotherAccount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
    ASSERT_TRUE(load(dir));
    // Let the other account into the folders, so only the key's own mode stands in its way.
    for (std::string p = dir; p.size() > tmp.path().size(); p = p.substr(0, p.rfind('/'))) ::chmod(p.c_str(), 0711);
    ::chmod(tmp.path().c_str(), 0711);
    std::string key = dir + "/key.pem";
    auto result = test::in_child([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("setuid failed");
        int fd = ::open(key.c_str(), O_RDONLY);
        return std::string(fd < 0 && errno == EACCES ? "denied" : "readable");
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "denied");
}

TEST_F(Identity, FolderThatCannotBeMadeIsAnIoError) {
    write_text((tmp / "file"), "x");
    auto r = load_or_create_identity((tmp / "file/remote"), kNow);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "io error: Not a directory (os error 20)");
}

TEST(Pem, EncodeCutsLinesOf64) {
    EXPECT_EQ(pem_encode("X", Bytes(48, 0)),
              "-----BEGIN X-----\n" + std::string(64, 'A') + "\n-----END X-----\n");
    EXPECT_EQ(pem_encode("X", Bytes(49, 0)),
              "-----BEGIN X-----\n" + std::string(64, 'A') + "\nAA==\n-----END X-----\n");
    Bytes data{1, 2, 3, 250, 251, 252};
    auto back = first_pem_block(pem_encode("DATA", data), {"DATA"});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->der, data);
}

TEST(Fingerprint, Forms) {
    Sha256 fp = sha256_digest(std::string_view("abc"));
    EXPECT_EQ(hex_lower(fp), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string text = fingerprint_text(fp);
    EXPECT_EQ(text.size(), 95u);
    EXPECT_EQ(text.substr(0, 12), "BA:78:16:BF:");
    EXPECT_EQ(fingerprint_hex_pairs(fp).size(), 32u);
    std::string b64 = base64url_encode(fp);
    EXPECT_EQ(b64, "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    EXPECT_EQ(b64.size(), 43u);
}

}  // namespace
}  // namespace qm::remote
