// Packs the page: puts the deployment settings into its scripts, compresses every file,
// computes the hash sources and the content policy, and writes it all as C++ sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "packer/settings.hpp"

namespace zelkora::packer {

struct SourceFile {
    std::string key;  // "/app.js"
    std::string text;
};

struct PackedFile {
    std::string key;
    std::string compressed;
    std::size_t plain_size = 0;
};

struct InlineSources {
    std::string key;
    std::vector<std::string> script_hashes;
    std::vector<std::string> style_hashes;
};

struct PackedPage {
    std::vector<PackedFile> files;
    std::vector<std::string> script_hashes;
    std::vector<InlineSources> inline_sources;  // one per HTML file
    std::vector<std::pair<std::string, std::string>> policy;
    std::string window_icon_rgba;  // 32 x 32 x 4 bytes
};

// Every CR LF pair becomes a single LF (lone CRs stay).
std::string normalize_line_endings(std::string_view text);

// "'sha256-" + Base64 of the SHA-256 of the text with CR LF normalised to LF + "'".
std::string hash_source(std::string_view text);

// Replaces "{{NAME}}" for each setting; the error names every placeholder the text does not
// contain.
Result<std::string> substitute_settings(std::string_view text, const Settings& settings);

// Hash sources of the inline <script> elements (without src) that have content and of the
// <style> elements of an HTML text.
InlineSources inline_sources(std::string_view key, std::string_view html);

// The policy directives, in order, for the given connect-src service sources.
std::vector<std::pair<std::string, std::string>> policy_configuration(
    std::string_view service_sources);

Result<std::string> brotli_compress(std::string_view plain);

// Packs the files: settings into every ".js" file (each placeholder must occur in one of them),
// hashes of the scripts and of each HTML file's inline elements, compression, the policy.
Result<PackedPage> pack_page(const std::vector<SourceFile>& sources, const Settings& settings,
                             std::string window_icon_rgba);

// The C++ source defining packed_page() and packed_window_icon().
std::string generate_cpp(const PackedPage& page);

}  // namespace zelkora::packer
