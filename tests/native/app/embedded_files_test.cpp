/*
 * Checks the table of UI files embedded in the program against the built directory QM_UI_DIST,
 * then the rules for looking a request up in such a table. The EmbeddedTable tests read the real
 * embedded_table() and compare its paths, bytes, script hashes and page links with the build, so
 * QM_UI_DIST must be the directory the table was made from. The lookup tests mostly run
 * EmbeddedFiles over the small kFixture table, so their results don't depend on what the build
 * produced.
 */
#include "app/embedded_files.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace qm::app {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing file shows up as a byte
// mismatch unless the entry is empty too.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// 32 digest bytes encode to 44 characters, and EVP_EncodeBlock adds a NUL, so 45 of the 64 bytes
// are used. The returned n leaves the NUL out.
std::string sha256_base64(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, 32);
    return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

// The view borrows the asset's bytes, so copy it before they go away.
std::string_view text(const host::Asset& a) {
    return {reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()};
}

TEST(EmbeddedTable, HoldsEveryBuiltFileByteForByte) {
    std::set<std::string> built;
    // Keys take the table's form: a file assets/x.js under the directory becomes "/assets/x.js".
    for (const auto& e : fs::recursive_directory_iterator(QM_UI_DIST))
        if (e.is_regular_file()) built.insert("/" + fs::relative(e.path(), QM_UI_DIST).generic_string());
    std::set<std::string> embedded;
    for (const EmbeddedEntry& e : embedded_table()) {
        embedded.insert(std::string(e.path));
        std::string_view bytes(reinterpret_cast<const char*>(e.begin), static_cast<std::size_t>(e.end - e.begin));
        // substr(1) drops the leading "/", because joining an absolute path would replace
        // QM_UI_DIST instead of extending it.
        EXPECT_EQ(bytes, read_file(fs::path(QM_UI_DIST) / std::string(e.path).substr(1))) << e.path;
    }
    EXPECT_EQ(embedded, built);
    EXPECT_TRUE(embedded.count("/index.html"));
}

TEST(EmbeddedTable, OneScriptHashPerScriptMatchingItsBytes) {
    EmbeddedFiles files(embedded_table());
    std::size_t scripts = 0;
    // A 32-byte digest gives 43 base64 characters and one "=". With the 8 characters of 'sha256-
    // in front and the closing quote, that makes 8 + 44 + 1 = 53.
    const std::regex form("'sha256-[A-Za-z0-9+/]{43}='");
    for (const EmbeddedEntry& e : files.iter()) {
        bool is_script = e.path.ends_with(".js");
        if (!is_script) {
            EXPECT_TRUE(e.script_hash.empty()) << e.path;
            continue;
        }
        ++scripts;
        std::string hash(e.script_hash);
        EXPECT_EQ(hash.size(), 53u);
        EXPECT_TRUE(std::regex_match(hash, form)) << hash;
        std::string_view bytes(reinterpret_cast<const char*>(e.begin), static_cast<std::size_t>(e.end - e.begin));
        EXPECT_EQ(hash, "'sha256-" + sha256_base64(bytes) + "'");
    }
    EXPECT_GE(scripts, 2u);  // the main script and at least one chunk it loads on demand
    // The page's policy must list the chunks' hashes as well as the main script's.
    EXPECT_EQ(files.csp_hashes("/index.html").size(), scripts);
}

TEST(EmbeddedTable, PageLinksItsScriptAndStylesheet) {
    EmbeddedFiles files(embedded_table());
    std::string page(text(files.resolve("/index.html")));
    std::smatch m;
    // The backslash before the last quote keeps the raw string from ending at the group's closing
    // bracket. ASSERT stops the test here, since m[1] means nothing without a match.
    ASSERT_TRUE(std::regex_search(page, m, std::regex(R"(<script type="module" crossorigin src="(/assets/index-[A-Za-z0-9_-]{8}\.js)\")")));
    EXPECT_NE(files.get(m[1].str()), nullptr);
    ASSERT_TRUE(std::regex_search(page, m, std::regex(R"(<link rel="stylesheet" crossorigin href="(/assets/index-[A-Za-z0-9_-]{8}\.css)\")")));
    EXPECT_NE(files.get(m[1].str()), nullptr);
    EXPECT_NE(page.find("<div id=\"app\"></div>"), std::string::npos);
}

// A small table to show the lookup rules on their own.
const std::uint8_t kPage[] = "PAGE";
const std::uint8_t kScript[] = "SCRIPT";
const std::uint8_t kDoc[] = "DOC";
const std::uint8_t kDocIndex[] = "DOCINDEX";
const std::uint8_t kDotted[] = "DOTTED";
// Each end pointer stops before the literal's NUL: "PAGE" takes 5 bytes, but its entry covers 4.
const EmbeddedEntry kFixture[] = {
    {"/index.html", kPage, kPage + 4, ""},
    {"/assets/index-AbCd1234.js", kScript, kScript + 6, "'sha256-x'"},
    {"/about.html", kDoc, kDoc + 3, ""},
    {"/docs/index.html", kDocIndex, kDocIndex + 8, ""},
    {"/a.b", kDotted, kDotted + 6, ""},
};

TEST(EmbeddedLookup, Rules) {
    EmbeddedFiles files(kFixture);
    struct Case {
        const char* request;
        const char* body;
        const char* mime;
    };
    // A request that finds no entry gets the page itself. The type follows the file found, not the
    // request: "/about" has no extension yet is text/html, and "/a%2Eb" finds "/a.b", whose
    // extension gives application/octet-stream.
    const Case cases[] = {
        {"", "PAGE", "text/html"},
        {"/", "PAGE", "text/html"},
        {"/index.html", "PAGE", "text/html"},
        {"/assets/index-AbCd1234.js", "SCRIPT", "text/javascript"},
        {"/assets/index-AbCd1234.js/", "SCRIPT", "text/javascript"},  // a trailing "/" is dropped
        {"/ASSETS/index-AbCd1234.js", "PAGE", "text/html"},           // paths are case-sensitive
        {"/no/such", "PAGE", "text/html"},
        {"/about", "DOC", "text/html"},                               // + ".html"
        {"/docs", "DOCINDEX", "text/html"},                           // + "/index.html"
        {"/docs/", "DOCINDEX", "text/html"},
        {"/a%2Eb", "DOTTED", "application/octet-stream"},             // percent-decoded
        {"/a%2eb", "DOTTED", "application/octet-stream"},
        {"/a%zzb", "PAGE", "text/html"},                              // a bad escape stays as it is
    };
    for (const Case& c : cases) {
        host::Asset a = files.resolve(c.request);
        EXPECT_EQ(text(a), c.body) << c.request;
        EXPECT_EQ(a.mime_type, c.mime) << c.request;
    }
}

TEST(EmbeddedLookup, ServesBytesWhereTheTableHoldsThem) {
    EmbeddedFiles files(kFixture);
    // This compares addresses, not contents, so a copy with equal bytes would fail.
    EXPECT_EQ(files.resolve("/about").bytes.data(), kDoc);
}

TEST(EmbeddedLookup, ContentTypes) {
    EXPECT_EQ(mime_type_of("/index.html"), "text/html");
    EXPECT_EQ(mime_type_of("/assets/index-x.css"), "text/css");
    EXPECT_EQ(mime_type_of("/assets/index-x.js"), "text/javascript");
}

}  // namespace
}  // namespace qm::app
