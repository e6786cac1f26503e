// Answers the web view's requests under the page origin from the packed page.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content_policy.hpp"
#include "core/page_package.hpp"
#include "core/result.hpp"

namespace zelkora {

struct PageAnswer {
    std::string content_type;
    std::string body;
    // Access-Control-Allow-Origin always; Content-Security-Policy on HTML answers only.
    std::vector<std::pair<std::string, std::string>> headers;
};

class PageServer {
  public:
    PageServer(const PagePackage& package, std::string origin, NonceSource next_nonce);

    // Resolves, decompresses (once per file, then from memory), types and, for HTML, composes
    // the policy. Fails only for a URL outside the origin, a damaged packed file, a failing
    // random generator, or a package without /index.html.
    Result<PageAnswer> answer(std::string_view url);

  private:
    Result<std::shared_ptr<const std::string>> plain_body(const PackedAsset& asset);

    const PagePackage& package_;
    std::string origin_;
    NonceSource next_nonce_;
    std::mutex cache_mutex_;
    std::map<std::string_view, std::shared_ptr<const std::string>> cache_;
};

}  // namespace zelkora
