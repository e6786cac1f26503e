#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/asset_resolver.hpp"
#include "core/brotli.hpp"
#include "core/os_random.hpp"
#include "core/page_server.hpp"

namespace {

using zelkora::PackedAsset;

// Returns the first header with exactly that name, or "(none)", so a missing header shows up as a
// readable mismatch.
std::string header(const zelkora::PageAnswer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers) {
        if (key == name) {
            return value;
        }
    }
    return "(none)";
}

// Decompresses the packed asset stored under key to its announced plain size. An unknown key gives
// a marker string that cannot equal a real body.
std::string plain(std::string_view key) {
    for (const PackedAsset& asset : zelkora::packed_page().assets) {
        if (asset.key == key) {
            return zelkora::brotli_decompress(asset.body, asset.plain_size).value();
        }
    }
    return "(missing " + std::string(key) + ")";
}

TEST(PageServer, ResolvesRequestsAgainstThePackedPage) {
    struct Case {
        const char* url;
        const char* key;  // whose body answers
        const char* type;
        bool has_policy;
    };
    // Queries and fragments are cut before lookup (app.js#x?y finds app.js), a trailing slash
    // after a file name is dropped, escapes are decoded, and /index finds index.html. Unknown or
    // undecodable names fall back to index.html. In these cases only the HTML answers carry a
    // Content-Security-Policy.
    const Case cases[] = {
        {"zelkora://app", "/index.html", "text/html", true},
        {"zelkora://app/", "/index.html", "text/html", true},
        {"zelkora://app/index.html", "/index.html", "text/html", true},
        {"zelkora://app/index", "/index.html", "text/html", true},
        {"zelkora://app/styles.css?v=2#top", "/styles.css", "text/css", false},
        {"zelkora://app/app.js#x?y", "/app.js", "text/javascript", false},
        {"zelkora://app/app.js/", "/app.js", "text/javascript", false},
        {"zelkora://app/%61pp.js", "/app.js", "text/javascript", false},
        {"zelkora://app/nada", "/index.html", "text/html", true},
        {"zelkora://app/nada.css", "/index.html", "text/html", true},
        {"zelkora://app/sub/", "/index.html", "text/html", true},
        {"zelkora://app/%zz", "/index.html", "text/html", true},
    };
    zelkora::PageServer server(zelkora::packed_page(), "zelkora://app", zelkora::random_u64);
    for (const Case& c : cases) {
        auto answer = server.answer(c.url);
        ASSERT_TRUE(answer.ok()) << c.url << ": " << answer.error().message;
        EXPECT_EQ(answer.value().content_type, c.type) << c.url;
        EXPECT_EQ(answer.value().body, plain(c.key)) << c.url;
        // Every answer names the page origin as the allowed origin.
        EXPECT_EQ(header(answer.value(), "Access-Control-Allow-Origin"), "zelkora://app") << c.url;
        EXPECT_EQ(header(answer.value(), "Content-Security-Policy") != "(none)", c.has_policy)
            << c.url;
    }
}

TEST(PageServer, RefusesUrlsOutsideThePageOrigin) {
    zelkora::PageServer server(zelkora::packed_page(), "zelkora://app", zelkora::random_u64);
    for (const char* url :
         {"zelkora://application/index.html", "zelkora://other/", "http://app/"}) {
        EXPECT_FALSE(server.answer(url).ok()) << url;
    }
}

TEST(AssetResolver, FallbackOrderAndDiagnostics) {
    // These cases look only at keys, so every asset shares a dummy body with a plain size of 0.
    const unsigned char none[] = {0};
    const PackedAsset assets[] = {
        {"/index.html", none, 0},
        {"/about.html", none, 0},
        {"/docs/index.html", none, 0},
    };
    struct Case {
        const char* url;
        const char* key;
        std::vector<std::string> diagnostics;
    };
    // Fallbacks are tried in the order <name>.html, <name>/index.html, then index.html. Each
    // attempt adds a diagnostic, including the one that succeeds: docs/ stops at the second
    // attempt and sub/ reaches the third.
    const Case cases[] = {
        {"zelkora://app/about", "/about.html", {"Asset `about` not found; fallback to about.html"}},
        {"zelkora://app/docs/",
         "/docs/index.html",
         {"Asset `docs` not found; fallback to docs.html",
          "Asset `docs` not found; fallback to docs/index.html"}},
        {"zelkora://app/sub/",
         "/index.html",
         {"Asset `sub` not found; fallback to sub.html",
          "Asset `sub` not found; fallback to sub/index.html",
          "Asset `sub` not found; fallback to index.html"}},
    };
    for (const Case& c : cases) {
        auto path = zelkora::request_path(c.url, "zelkora://app");
        ASSERT_TRUE(path.has_value()) << c.url;
        auto resolution = zelkora::resolve_asset(assets, *path);
        ASSERT_NE(resolution.asset, nullptr) << c.url;
        EXPECT_EQ(resolution.asset->key, c.key) << c.url;
        EXPECT_EQ(resolution.diagnostics, c.diagnostics) << c.url;
    }
}

TEST(AssetResolver, NoIndexMeansAnErrorAnswer) {
    const unsigned char none[] = {0};
    const PackedAsset assets[] = {{"/app.js", none, 0}};
    // The package has no /index.html, so a name that falls back has nothing to land on and the
    // answer is an error.
    const zelkora::PagePackage package{assets, {}, {}, {}};
    zelkora::PageServer server(package, "zelkora://app", zelkora::random_u64);
    auto answer = server.answer("zelkora://app/nada");
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().message.find("no index.html"), std::string::npos);
}

TEST(PageServer, DamagedPackedFileIsAnErrorNotACrash) {
    const unsigned char garbage[] = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02};
    // These bytes do not decompress to the announced 100 plain bytes, so answer must return an
    // error.
    const PackedAsset assets[] = {{"/index.html", garbage, 100}};
    const zelkora::PagePackage package{assets, {}, {}, {}};
    zelkora::PageServer server(package, "zelkora://app", zelkora::random_u64);
    EXPECT_FALSE(server.answer("zelkora://app/").ok());
}

}  // namespace
