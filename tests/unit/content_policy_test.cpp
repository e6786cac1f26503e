/*
 * Checks how the content policy header and the packed page script are built: the hash sources in
 * script-src, the replacement of nonce placeholders in HTML, the merging of computed sources into
 * configured directives, and the header the page server actually sends for index.html. Hash
 * sources are cross-checked against an external sed and openssl pipeline run through popen. Packed
 * assets are read back by Brotli-decompressing them out of the packed page. A counting nonce
 * source makes composed output exact, and a failing source shows that nonce errors propagate.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/brotli.hpp"
#include "core/content_policy.hpp"
#include "core/os_random.hpp"
#include "core/page_server.hpp"
#include "packer/page_packer.hpp"
#include "packer/settings.hpp"

namespace {

using zelkora::PolicyMap;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command and returns its whole standard output, read in 256-byte chunks, with
// trailing newlines removed so a digest compares exactly; returns an empty string if popen fails.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

// The hash source of a text, computed outside this program: CR LF to LF with sed, SHA-256 and
// Base64 with openssl.
std::string openssl_hash_source(const std::string& text) {
    // mkstemp fills in the XXXXXX suffix in place, so path must be a writable array rather than a
    // string literal.
    char path[] = "/tmp/zelkora-hash-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        // A marker that can never equal a real hash source, so any test comparing against it fails
        // visibly.
        return "(mkstemp failed)";
    }
    std::FILE* file = fdopen(fd, "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    // sed drops a CR only at the end of a line, which matches the CR LF rule; a lone CR elsewhere
    // stays in the hashed bytes.
    std::string digest = run(std::string("sed 's/\\r$//' ") + path +
                             " | openssl dgst -sha256 -binary | openssl base64 -A");
    std::remove(path);
    return "'sha256-" + digest + "'";
}

// Returns the decompressed body of the packed asset whose key matches, or an empty string when no
// asset has that key.
std::string plain(std::string_view key) {
    for (const zelkora::PackedAsset& asset : zelkora::packed_page().assets) {
        if (asset.key == key) {
            return zelkora::brotli_decompress(asset.body, asset.plain_size).value();
        }
    }
    return {};
}

TEST(ContentPolicy, ExactHeaderOfThePackedIndex) {
    const std::string app_js = plain("/app.js");
    const std::string app_hash = openssl_hash_source(app_js);
    // A SHA-256 digest is 32 bytes, which Base64 writes as 44 characters, so any other length
    // means the openssl pipeline produced nothing usable.
    ASSERT_EQ(app_hash.size(), std::string("'sha256-'").size() + 44) << app_hash;
    auto settings = zelkora::packer::parse_settings(read_text(ZELKORA_TEST_SETTINGS), "settings");
    ASSERT_TRUE(settings.ok()) << settings.error().message;
    auto service = zelkora::packer::service_sources(settings.value().supabase_url);
    ASSERT_TRUE(service.ok());

    zelkora::PageServer server(zelkora::packed_page(), "zelkora://app", zelkora::random_u64);
    auto answer = server.answer("zelkora://app/index.html");
    ASSERT_TRUE(answer.ok());
    std::string csp;
    // If the header appeared more than once, the last value would be the one compared.
    for (const auto& [name, value] : answer.value().headers) {
        if (name == "Content-Security-Policy") {
            csp = value;
        }
    }
    // Directive order is part of the expectation: the app script's hash follows 'self' in
    // script-src, and the service sources close connect-src.
    EXPECT_EQ(csp, "default-src 'self'; script-src 'self' " + app_hash +
                       "; style-src 'self' 'unsafe-inline'; img-src 'self' data: zelkora-asset: "
                       "zelkora-asset://localhost; connect-src 'self' zelkora-ipc: "
                       "zelkora-ipc://localhost " +
                       service.value());
}

TEST(ContentPolicy, PackedScriptCarriesTheSettings) {
    const std::string app_js = plain("/app.js");
    auto settings = zelkora::packer::parse_settings(read_text(ZELKORA_TEST_SETTINGS), "settings");
    ASSERT_TRUE(settings.ok());
    // Every settings placeholder must have been substituted when the script was packed, and the
    // quoted setting values must appear in its text.
    for (std::string_view name : zelkora::packer::kSettingNames) {
        EXPECT_EQ(app_js.find("{{" + std::string(name) + "}}"), std::string::npos) << name;
    }
    EXPECT_NE(app_js.find("\"" + settings.value().supabase_url + "\""), std::string::npos);
    EXPECT_NE(app_js.find("\"" + settings.value().rev_valdrin + "\""), std::string::npos);
}

TEST(ContentPolicy, HashSourceMatchesAnIndependentComputation) {
    // FIPS 180-2 test vector for "abc".
    EXPECT_EQ(zelkora::packer::hash_source("abc"),
              "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // CR LF pairs are normalised, lone CRs are not.
    const std::string text = "const a = 1;\r\nconst b = 2;\r\n\rx\n";
    // The external pipeline applies the same CR LF rule, so both must agree even with a lone CR in
    // the text.
    EXPECT_EQ(zelkora::packer::hash_source(text), openssl_hash_source(text));
    EXPECT_EQ(zelkora::packer::hash_source(text),
              zelkora::packer::hash_source("const a = 1;\nconst b = 2;\n\rx\n"));
    EXPECT_NE(zelkora::packer::hash_source(text), zelkora::packer::hash_source("\rx\n"));
}

// Nonces handed out in a known order so the composition can be checked exactly.
zelkora::NonceSource counting_nonces(std::uint64_t first) {
    // next starts as a copy of first owned by the lambda; each call returns it and then increments
    // it.
    return [next = first]() mutable -> zelkora::Result<std::uint64_t> { return next++; };
}

TEST(ContentPolicy, NonceCompositionWithPlaceholders) {
    const PolicyMap configured = {
        {"default-src", "'self'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
    };
    const std::string html =
        "<script nonce=\"__ZELKORA_SCRIPT_NONCE__\">a()</script>"
        "<style nonce=\"__ZELKORA_STYLE_NONCE__\">p{}</style>"
        "<script nonce=\"__ZELKORA_SCRIPT_NONCE__\">b()</script>";
    zelkora::PolicyHashes hashes{{"'sha256-A='"}, {"'sha256-S='"}};
    // Starting at 18446744073709551610 gives nonces ending 610, 611 and 612. Both script
    // placeholders are filled before the style placeholder, so the style gets 612 even though it
    // sits between them. Within each directive, nonces come before hashes.
    auto composed =
        zelkora::compose_policy(html, configured, hashes, counting_nonces(18446744073709551610u));
    ASSERT_TRUE(composed.ok());
    EXPECT_EQ(composed.value().html,
              "<script nonce=\"18446744073709551610\">a()</script>"
              "<style nonce=\"18446744073709551612\">p{}</style>"
              "<script nonce=\"18446744073709551611\">b()</script>");
    EXPECT_EQ(composed.value().header,
              "default-src 'self'; "
              "script-src 'self' 'nonce-18446744073709551610' 'nonce-18446744073709551611' "
              "'sha256-A='; "
              "style-src 'self' 'unsafe-inline' 'nonce-18446744073709551612' 'sha256-S='");
}

TEST(ContentPolicy, MissingDirectiveIsCreatedAndUntouchedOnesStayAsConfigured) {
    const PolicyMap configured = {{"default-src", "'none'"},
                                  {"style-src", "'self' 'unsafe-inline'"}};
    auto composed = zelkora::compose_policy("<p>no placeholders</p>", configured,
                                            {{"'sha256-A='"}, {}}, counting_nonces(1));
    ASSERT_TRUE(composed.ok());
    EXPECT_EQ(
        composed.value().header,
        "default-src 'none'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-A='");

    // Without nonce or hash nothing changes, not even a missing 'self'.
    auto untouched =
        zelkora::compose_policy("<p></p>", {{"script-src", "https:"}}, {}, counting_nonces(1));
    ASSERT_TRUE(untouched.ok());
    EXPECT_EQ(untouched.value().header, "script-src https:");
}

TEST(ContentPolicy, SelfIsMatchedAsAWholeSource) {
    // "'self'x" is not "'self'", so 'self' is still added.
    auto composed = zelkora::compose_policy("", {{"script-src", "'self'x"}}, {{"'sha256-A='"}, {}},
                                            counting_nonces(1));
    ASSERT_TRUE(composed.ok());
    EXPECT_EQ(composed.value().header, "script-src 'self'x 'self' 'sha256-A='");
}

TEST(ContentPolicy, FailingRandomGeneratorFailsTheAnswer) {
    zelkora::NonceSource broken = []() -> zelkora::Result<std::uint64_t> {
        return zelkora::Error{"no entropy"};
    };
    auto composed =
        zelkora::compose_policy("<script nonce=\"__ZELKORA_SCRIPT_NONCE__\">", {}, {}, broken);
    ASSERT_FALSE(composed.ok());
    EXPECT_NE(composed.error().message.find("no entropy"), std::string::npos);
}

}  // namespace
