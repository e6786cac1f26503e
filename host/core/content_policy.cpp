/*
 * Builds the Content-Security-Policy for one served HTML page. compose_policy replaces each nonce
 * placeholder in the page with a fresh decimal nonce. add_sources then merges those nonces and the
 * page's hash sources into script-src and style-src. policy_header joins the directives into one
 * value, in the order policy_map copied from the configuration.
 */
#include "core/content_policy.hpp"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace zelkora {
namespace {

// Replaces every occurrence of placeholder by a fresh nonce and returns the nonces in order.
Result<std::vector<std::string>> replace_nonces(std::string& html, std::string_view placeholder,
                                                const NonceSource& next_nonce) {
    std::vector<std::string> nonces;
    size_t at = 0;
    // Searching resumes after the inserted digits, and each occurrence draws its own nonce, so two
    // placeholders mean two calls to next_nonce.
    while ((at = html.find(placeholder, at)) != std::string::npos) {
        Result<std::uint64_t> nonce = next_nonce();
        // A failing nonce source aborts the whole page; compose_policy owns this html copy, so the
        // caller's text is untouched.
        if (!nonce) {
            return Error{"making a nonce for the page policy: " + nonce.error().message};
        }
        std::string text = std::to_string(nonce.value());
        html.replace(at, placeholder.size(), text);
        at += text.size();
        nonces.push_back(std::move(text));
    }
    return nonces;
}

bool has_source(std::string_view sources, std::string_view wanted) {
    // Sources are split on white space and compared as whole words, so only an exact token counts
    // as already present.
    std::istringstream words{std::string(sources)};
    std::string word;
    while (words >> word) {
        if (word == wanted) {
            return true;
        }
    }
    return false;
}

void add_sources(PolicyMap& policy, std::string_view directive,
                 const std::vector<std::string>& nonces,
                 const std::vector<std::string_view>& hashes) {
    // With nothing to add, the directive keeps exactly its configured sources, or stays absent
    // when it was not configured.
    if (nonces.empty() && hashes.empty()) {
        return;
    }
    auto entry = std::find_if(policy.begin(), policy.end(),
                              [&](const auto& item) { return item.first == directive; });
    // An unconfigured directive is appended after the configured ones; with one style nonce 7 it
    // becomes style-src 'self' 'nonce-7'.
    if (entry == policy.end()) {
        policy.emplace_back(std::string(directive), std::string());
        entry = std::prev(policy.end());
    }
    std::string& sources = entry->second;
    auto add = [&sources](std::string_view source) {
        if (!sources.empty()) {
            sources.push_back(' ');
        }
        sources.append(source);
    };
    if (!has_source(sources, "'self'")) {
        add("'self'");
    }
    // Additions come as 'self' if missing, then nonces in page order, then hashes; script-src
    // 'self' https: with nonce 42 becomes 'self' https: 'nonce-42' followed by the hashes.
    for (const std::string& nonce : nonces) {
        add("'nonce-" + nonce + "'");
    }
    for (std::string_view hash : hashes) {
        add(hash);
    }
}

}  // namespace

PolicyMap policy_map(std::span<const PolicyDirective> configured) {
    PolicyMap policy;
    for (const PolicyDirective& directive : configured) {
        policy.emplace_back(std::string(directive.name), std::string(directive.sources));
    }
    return policy;
}

PolicyHashes hashes_for(const PagePackage& package, std::string_view key) {
    PolicyHashes hashes;
    hashes.scripts.assign(package.script_hashes.begin(), package.script_hashes.end());
    for (const InlineHashes& inline_hashes : package.inline_hashes) {
        if (inline_hashes.key == key) {
            hashes.scripts.insert(hashes.scripts.end(), inline_hashes.script_hashes.begin(),
                                  inline_hashes.script_hashes.end());
            hashes.styles.assign(inline_hashes.style_hashes.begin(),
                                 inline_hashes.style_hashes.end());
        }
    }
    return hashes;
}

Result<ComposedHtml> compose_policy(std::string html, PolicyMap policy, const PolicyHashes& hashes,
                                    const NonceSource& next_nonce) {
    // Script placeholders draw their nonces before style placeholders, and policy arrives by
    // value, so the caller's map is never changed.
    auto script_nonces = replace_nonces(html, kScriptNoncePlaceholder, next_nonce);
    if (!script_nonces) {
        return script_nonces.error();
    }
    auto style_nonces = replace_nonces(html, kStyleNoncePlaceholder, next_nonce);
    if (!style_nonces) {
        return style_nonces.error();
    }
    add_sources(policy, "script-src", script_nonces.value(), hashes.scripts);
    add_sources(policy, "style-src", style_nonces.value(), hashes.styles);
    return ComposedHtml{std::move(html), policy_header(policy)};
}

std::string policy_header(const PolicyMap& policy) {
    std::string header;
    for (const auto& [name, sources] : policy) {
        if (!header.empty()) {
            header.append("; ");
        }
        header.append(name).append(" ").append(sources);
    }
    return header;
}

}  // namespace zelkora
