/*
 * Serves packed page assets by URL. answer maps the URL to a path under the origin, resolves that
 * path to a packed asset, and returns the decompressed body with a content type and a CORS header.
 * HTML bodies also go through compose_policy, which receives the nonce source and supplies the
 * final body and the Content-Security-Policy header. Decompressed bodies are cached by asset key.
 */
#include "core/page_server.hpp"

#include "core/asset_resolver.hpp"
#include "core/brotli.hpp"
#include "core/content_type.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace zelkora {

PageServer::PageServer(const PagePackage& package, std::string origin, NonceSource next_nonce)
    : package_(package), origin_(std::move(origin)), next_nonce_(std::move(next_nonce)) {}

Result<std::shared_ptr<const std::string>> PageServer::plain_body(const PackedAsset& asset) {
    // The lock is held through decompression, so two first requests for the same asset decompress
    // it only once.
    std::lock_guard lock(cache_mutex_);
    auto cached = cache_.find(asset.key);
    if (cached != cache_.end()) {
        return cached->second;
    }
    Result<std::string> plain = brotli_decompress(asset.body, asset.plain_size);
    if (!plain) {
        // A failed decompression is not cached, so the next request for the asset tries again.
        return Error{std::string(asset.key) + ": " + plain.error().message};
    }
    auto body = std::make_shared<const std::string>(std::move(plain).value());
    cache_.emplace(asset.key, body);
    return body;
}

Result<PageAnswer> PageServer::answer(std::string_view url) {
    std::optional<std::string> path = request_path(url, origin_);
    if (!path) {
        return Error{"serving " + std::string(url) + ": not under the page origin " + origin_};
    }
    Resolution resolution = resolve_asset(package_.assets, std::move(*path));
    for (const std::string& line : resolution.diagnostics) {
        log::debug(line);
    }
    if (resolution.asset == nullptr) {
        return Error{"serving " + std::string(url) + ": the packed page has no index.html"};
    }
    auto body = plain_body(*resolution.asset);
    if (!body) {
        return Error{"serving " + std::string(url) + ": " + body.error().message};
    }

    PageAnswer answer;
    answer.content_type = choose_content_type(resolution.path, *body.value());
    answer.headers.emplace_back("Access-Control-Allow-Origin", origin_);
    // Non-HTML assets are sent as stored, with no policy header.
    if (!resolution.asset->key.ends_with(".html")) {
        answer.body = *body.value();
        return answer;
    }
    auto composed = compose_policy(utf8_lossy(*body.value()), policy_map(package_.policy),
                                   hashes_for(package_, resolution.asset->key), next_nonce_);
    if (!composed) {
        return Error{"serving " + std::string(url) + ": " + composed.error().message};
    }
    answer.body = std::move(composed.value().html);
    answer.headers.emplace_back("Content-Security-Policy", std::move(composed.value().header));
    return answer;
}

}  // namespace zelkora
