/*
 * Turns a URL under the page origin into a decoded path. It then looks that path up among the
 * packed assets through a fixed chain of fallback names and records each fallback for the debug
 * log.
 */
#include "core/asset_resolver.hpp"

#include "core/text.hpp"

namespace zelkora {
namespace {

const PackedAsset* find_asset(std::span<const PackedAsset> assets, std::string_view name) {
    for (const PackedAsset& asset : assets) {
        // A key matches only when it is exactly "/" followed by the name, so "app.js" finds
        // "/app.js". The size test runs first and guarantees that front() has a character to read.
        if (asset.key.size() == name.size() + 1 && asset.key.front() == '/' &&
            asset.key.substr(1) == name) {
            return &asset;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> request_path(std::string_view url, std::string_view origin) {
    url = url.substr(0, url.find_first_of("?#"));
    if (!url.starts_with(origin)) {
        return std::nullopt;
    }
    std::string_view path = url.substr(origin.size());
    // "zelkora://application/x" starts with "zelkora://app" too, but is another origin.
    if (!path.empty() && path.front() != '/') {
        return std::nullopt;
    }
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string decoded = percent_decode_lossy(path);
    // The origin itself, and the origin followed by a lone "/", both end up empty here.
    if (decoded.empty()) {
        return std::string("index.html");
    }
    if (decoded.front() == '/') {
        decoded.erase(0, 1);
    }
    return decoded;
}

Resolution resolve_asset(std::span<const PackedAsset> assets, std::string path) {
    Resolution resolution;
    resolution.path = std::move(path);
    const std::string& p = resolution.path;
    const std::string candidates[] = {p, p + ".html", p + "/index.html", "index.html"};
    for (size_t i = 0; i < std::size(candidates); ++i) {
        if (i > 0) {
            // A line is added for every candidate after the first, before it is looked up. So for
            // "sub", a hit on "sub.html" leaves exactly one line.
            resolution.diagnostics.push_back("Asset `" + p + "` not found; fallback to " +
                                             candidates[i]);
        }
        resolution.asset = find_asset(assets, candidates[i]);
        if (resolution.asset != nullptr) {
            break;
        }
    }
    return resolution;
}

}  // namespace zelkora
