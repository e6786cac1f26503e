// Finds the packed file that answers a request under the page origin, with a fixed fallback
// order so every such request gets a page. Examples (page origin zelkora://app):
//
//   zelkora://app                      -> /index.html
//   zelkora://app/styles.css?v=2#top   -> /styles.css
//   zelkora://app/app.js/              -> /app.js       (one trailing "/" is dropped)
//   zelkora://app/%61pp.js             -> /app.js       (percent escapes are decoded)
//   zelkora://app/sub/                 -> tries /sub, /sub.html, /sub/index.html, /index.html
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/page_package.hpp"

namespace zelkora {

struct Resolution {
    std::string path;                      // the decoded request path without its leading "/"
    const PackedAsset* asset = nullptr;    // null only when even /index.html is missing
    std::vector<std::string> diagnostics;  // one line per fallback taken, for the debug log
};

// The request path of a URL under origin, cut at "?" or "#", without one trailing "/", percent-
// decoded, with "index.html" for the origin itself and one leading "/" removed. Empty optional
// when the URL is not under origin at all.
std::optional<std::string> request_path(std::string_view url, std::string_view origin);

// Looks the path up as it is, then with ".html", then with "/index.html", then "index.html".
Resolution resolve_asset(std::span<const PackedAsset> assets, std::string path);

}  // namespace zelkora
