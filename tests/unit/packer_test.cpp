/*
 * Checks the packer's path from a settings file to a packed page. The settings text is read line
 * by line, and every problem is gathered into one message. The validated values then replace
 * placeholders in scripts, and packing refuses a script whose placeholders are missing or an icon
 * of the wrong size. Other tests check the origins derived from the service address, the hashing
 * of inline script and style bodies, and that compressed bodies come back exactly only when the
 * announced size is right.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/brotli.hpp"
#include "packer/page_packer.hpp"
#include "packer/settings.hpp"

namespace {

using zelkora::packer::parse_settings;

// The good file mixes a comment line, a CRLF line ending, a blank line, and UUIDs in lower and
// upper case, so all of these must be accepted.
const std::string kGood =
    "# local tracker\n"
    "SUPABASE_URL=http://127.0.0.1:54321\n"
    "SUPABASE_KEY=sb_publishable_ZelkoraLocalDemoKeyForTracker01\r\n"
    "\n"
    "REV_OSMARO=6f1c2a10-0000-4000-8000-000000000001\n"
    "REV_VALDRIN=6F1C2A10-0000-4000-8000-00000000000A\n";

// Replaces the value after the first "NAME=" up to the line end and keeps that line's \r\n or \n;
// e.g. with("REV_OSMARO", "x") turns the line into REV_OSMARO=x.
std::string with(std::string_view name, std::string_view value) {
    std::string text = kGood;
    size_t at = text.find(std::string(name) + "=");
    size_t end = text.find_first_of("\r\n", at);
    return text.replace(at, end - at, std::string(name) + "=" + std::string(value));
}

TEST(PackerSettings, GoodFileParses) {
    auto settings = parse_settings(kGood, "local.env");
    ASSERT_TRUE(settings.ok()) << settings.error().message;
    EXPECT_EQ(settings.value().supabase_url, "http://127.0.0.1:54321");
    EXPECT_EQ(settings.value().supabase_key, "sb_publishable_ZelkoraLocalDemoKeyForTracker01");
    // The uppercase UUID is kept exactly as written.
    EXPECT_EQ(settings.value().rev_valdrin, "6F1C2A10-0000-4000-8000-00000000000A");
}

TEST(PackerSettings, BadValuesNameTheSettingAndTheProblem) {
    struct Case {
        std::string text;
        std::string expected;  // part of the message
    };
    const Case cases[] = {
        {with("SUPABASE_URL", "127.0.0.1:54321"), "SUPABASE_URL: '127.0.0.1:54321' is not a URL"},
        {with("SUPABASE_URL", "ftp://x.example.com"),
         "SUPABASE_URL: 'ftp://x.example.com' must use https"},
        {with("SUPABASE_URL", "https://abc.supabase.co/"), "without a path"},
        {with("SUPABASE_URL", "https://abc.supabase.co/rest/v1"), "without a path"},
        {with("SUPABASE_URL", "https://abc.supabase.co?x=1"), "without a path"},
        {with("SUPABASE_URL", "https://user:pw@abc.supabase.co"), "user name or password"},
        {with("SUPABASE_URL", "https://abc.supabase.co:99999"), "invalid port '99999'"},
        {with("SUPABASE_URL", "https://abc.supabase.co:"), "invalid port ''"},
        {with("SUPABASE_URL", "https://bad_host.example.com"), "invalid host name"},
        {with("SUPABASE_URL", "https://"), "has no host"},
        {with("SUPABASE_URL", "http://tracker.example.com"), "plain http, which is allowed only"},
        {with("SUPABASE_URL", "https://example.com"), "no parent domain"},
        {with("SUPABASE_URL", "https://10.0.0.5"), "by its domain"},
        {with("SUPABASE_KEY", "sb_publishable_short"),
         "SUPABASE_KEY: must be 46 characters long, is 20"},
        {with("SUPABASE_KEY", "sb_publishable_ZelkoraLocalDemoKeyForTracker0!"),
         "SUPABASE_KEY: character 46 is not allowed"},
        {with("SUPABASE_KEY", "sb_secret_ZelkoraLocalDemoKeyForTracker01abcde"),
         "SUPABASE_KEY: must be a publishable key"},
        {with("REV_OSMARO", "6f1c2a10-0000-4000-8000-00000000001"), "REV_OSMARO: '6f1c2a10"},
        {with("REV_VALDRIN", "6f1c2a10000040008000000000000002"), "REV_VALDRIN: "},
        {with("REV_VALDRIN", "6f1c2a10-0000-4000-8000-00000000000g"), "is not a UUID"},
        {kGood + "SUPABASE_KEY=sb_publishable_ZelkoraLocalDemoKeyForTracker01\n",
         "local.env:7: SUPABASE_KEY is set twice"},
        {kGood + "SUPABASE_SECRET=x\n", "local.env:7: unknown setting SUPABASE_SECRET"},
        {kGood + "just words\n", "local.env:7: expected NAME=value"},
        {"SUPABASE_URL=http://127.0.0.1:54321\n", "SUPABASE_KEY: missing from local.env"},
    };
    // Each case must fail, and its message need only contain the expected text, since a message
    // can hold other problems too; in the last case the key and both REV settings are missing.
    for (const Case& c : cases) {
        auto settings = parse_settings(c.text, "local.env");
        ASSERT_FALSE(settings.ok()) << c.expected;
        EXPECT_NE(settings.error().message.find(c.expected), std::string::npos)
            << "expected \"" << c.expected << "\" in: " << settings.error().message;
    }
}

TEST(PackerSettings, EveryProblemIsReportedAtOnce) {
    // Both values are invalid and both REV settings are absent, yet all four are named in one
    // message instead of stopping at the first.
    auto settings = parse_settings("SUPABASE_URL=x\nSUPABASE_KEY=y\n", "f.env");
    ASSERT_FALSE(settings.ok());
    const std::string& message = settings.error().message;
    for (const char* name : {"SUPABASE_URL:", "SUPABASE_KEY:", "REV_OSMARO:", "REV_VALDRIN:"}) {
        EXPECT_NE(message.find(name), std::string::npos) << name << " in " << message;
    }
}

TEST(PackerSettings, ServiceSourcesFromTheBaseAddress) {
    struct Case {
        const char* url;
        const char* sources;
    };
    const Case cases[] = {
        {"https://abcdefgh.supabase.co", "https://*.supabase.co wss://*.supabase.co"},
        {"https://ABC.Tracker.Example.com",
         "https://*.tracker.example.com wss://*.tracker.example.com"},
        {"https://api.example.com:8443", "https://*.example.com:8443 wss://*.example.com:8443"},
        {"http://127.0.0.1:54321", "http://127.0.0.1:54321 ws://127.0.0.1:54321"},
        {"http://localhost:8080", "http://localhost:8080 ws://localhost:8080"},
        {"http://[::1]:9000", "http://[::1]:9000 ws://[::1]:9000"},
    };
    for (const Case& c : cases) {
        auto sources = zelkora::packer::service_sources(c.url);
        ASSERT_TRUE(sources.ok()) << c.url << ": " << sources.error().message;
        EXPECT_EQ(sources.value(), c.sources) << c.url;
    }
}

// value() is called unchecked because kGood is known to parse, as the first test shows.
zelkora::packer::Settings good_settings() {
    return parse_settings(kGood, "local.env").value();
}

TEST(PagePacker, SettingsGoIntoTheScriptAndEveryPlaceholderMustExist) {
    // Every occurrence of a placeholder is filled: {{REV_OSMARO}} appears twice and both get the
    // same value.
    auto filled = zelkora::packer::substitute_settings(
        "const U = \"{{SUPABASE_URL}}\"; const K = \"{{SUPABASE_KEY}}\";\n"
        "const A = \"{{REV_OSMARO}}\", B = \"{{REV_VALDRIN}}\", C = \"{{REV_OSMARO}}\";",
        good_settings());
    ASSERT_TRUE(filled.ok());
    EXPECT_EQ(
        filled.value(),
        "const U = \"http://127.0.0.1:54321\"; const K = "
        "\"sb_publishable_ZelkoraLocalDemoKeyForTracker01\";\n"
        "const A = \"6f1c2a10-0000-4000-8000-000000000001\", B = "
        "\"6F1C2A10-0000-4000-8000-00000000000A\", C = \"6f1c2a10-0000-4000-8000-000000000001\";");

    auto missing =
        zelkora::packer::substitute_settings("const U = \"{{SUPABASE_URL}}\";", good_settings());
    ASSERT_FALSE(missing.ok());
    // The error lists every placeholder absent from the script, not only the first.
    EXPECT_EQ(missing.error().message,
              "placeholders not found: {{SUPABASE_KEY}}, {{REV_OSMARO}}, {{REV_VALDRIN}}");
}

TEST(PagePacker, PackFailsOnAScriptWithoutItsSettingsOrABadIcon) {
    const std::vector<zelkora::packer::SourceFile> sources = {
        {"/index.html", "<!DOCTYPE html>"},
        {"/app.js", "const U = \"{{SUPABASE_URL}}\";"},
    };
    // The script lacks {{SUPABASE_KEY}} and the REV placeholders, so packing fails and names them.
    auto page = zelkora::packer::pack_page(sources, good_settings(), std::string(4096, '\0'));
    ASSERT_FALSE(page.ok());
    EXPECT_NE(page.error().message.find("{{SUPABASE_KEY}}"), std::string::npos);

    // A 10-byte icon is refused, and the message states the required 4096 bytes.
    auto bad_icon = zelkora::packer::pack_page(sources, good_settings(), std::string(10, '\0'));
    ASSERT_FALSE(bad_icon.ok());
    EXPECT_NE(bad_icon.error().message.find("4096 bytes"), std::string::npos);
}

TEST(PagePacker, InlineScriptsAndStylesAreHashed) {
    // Only inline bodies count: the script with src and the empty script add nothing, the tag
    // match ignores case, and <scripted> is not a script tag.
    const std::string html =
        "<html><head><style>p { color: red }</style>"
        "<script src=\"app.js\"></script><SCRIPT type=\"module\">go()\r\n</SCRIPT>"
        "<script></script><scripted>no</scripted></head></html>";
    auto sources = zelkora::packer::inline_sources("/index.html", html);
    // The body "go()\r\n" is hashed as "go()\n", so CR LF is hashed as LF.
    EXPECT_EQ(sources.script_hashes,
              std::vector<std::string>{zelkora::packer::hash_source("go()\n")});
    EXPECT_EQ(sources.style_hashes,
              std::vector<std::string>{zelkora::packer::hash_source("p { color: red }")});
}

TEST(PagePacker, CompressedBodiesComeBackExactly) {
    // 500 near-identical lines compress well, so the compressed size must be under a quarter of
    // the text.
    std::string text;
    for (int i = 0; i < 500; ++i) {
        text += "linha " + std::to_string(i) + " com acentua\xC3\xA7\xC3\xA3o\r\n";
    }
    auto compressed = zelkora::packer::brotli_compress(text);
    ASSERT_TRUE(compressed.ok());
    EXPECT_LT(compressed.value().size(), text.size() / 4);
    // Views the compressed bytes as unsigned char to build the span that brotli_decompress takes.
    std::span<const unsigned char> stream(
        reinterpret_cast<const unsigned char*>(compressed.value().data()),
        compressed.value().size());
    auto plain = zelkora::brotli_decompress(stream, text.size());
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value(), text);
    // A wrong announced size is an error either way.
    EXPECT_FALSE(zelkora::brotli_decompress(stream, text.size() - 1).ok());
    EXPECT_FALSE(zelkora::brotli_decompress(stream, text.size() + 1).ok());
}

}  // namespace
