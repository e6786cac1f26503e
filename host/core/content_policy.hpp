// The Content-Security-Policy of HTML answers: the configured directives, plus fresh nonces for
// the placeholders found in the page and the hash sources that apply to it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/page_package.hpp"
#include "core/result.hpp"

namespace zelkora {

// Placeholders a page may carry (e.g. <script nonce="__ZELKORA_SCRIPT_NONCE__">); every
// occurrence is replaced by its own fresh nonce when the page is served.
inline constexpr std::string_view kScriptNoncePlaceholder = "__ZELKORA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__ZELKORA_STYLE_NONCE__";

// Directive name and its sources, in the configured order.
using PolicyMap = std::vector<std::pair<std::string, std::string>>;

// Gives one nonce: 8 random bytes read as an unsigned 64-bit number.
using NonceSource = std::function<Result<std::uint64_t>()>;

struct PolicyHashes {
    std::vector<std::string_view> scripts;  // for all pages and this file's inline scripts
    std::vector<std::string_view> styles;   // this file's inline styles
};

struct ComposedHtml {
    std::string html;    // the page with its placeholders replaced
    std::string header;  // the Content-Security-Policy value
};

PolicyMap policy_map(std::span<const PolicyDirective> configured);

// The hashes that apply to the HTML file with this key.
PolicyHashes hashes_for(const PagePackage& package, std::string_view key);

// Replaces the nonce placeholders and composes the header. A directive with neither nonce nor
// hash keeps exactly its configured sources (so style-src keeps 'unsafe-inline' in force).
Result<ComposedHtml> compose_policy(std::string html, PolicyMap policy, const PolicyHashes& hashes,
                                    const NonceSource& next_nonce);

// Directives joined by "; ", each its name, one space and its sources.
std::string policy_header(const PolicyMap& policy);

}  // namespace zelkora
