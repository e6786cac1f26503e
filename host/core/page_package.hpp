// The packed page: built by the packer when the program is built (generated C++ linked into the
// executable), constant at run time and read without locks.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace zelkora {

struct PackedAsset {
    std::string_view key;  // path below the page root with a leading "/", e.g. "/app.js"
    std::span<const unsigned char> body;  // one Brotli stream
    std::size_t plain_size;               // bytes after decompression
};

// Hash sources ("'sha256-...'") of one HTML file's inline scripts and inline styles.
struct InlineHashes {
    std::string_view key;
    std::span<const std::string_view> script_hashes;
    std::span<const std::string_view> style_hashes;
};

// One directive of the content policy; sources separated by single spaces.
struct PolicyDirective {
    std::string_view name;
    std::string_view sources;
};

struct PagePackage {
    std::span<const PackedAsset> assets;
    std::span<const std::string_view> script_hashes;  // apply to every page
    std::span<const InlineHashes> inline_hashes;      // one entry per HTML file
    std::span<const PolicyDirective> policy;
};

// Defined by the generated sources the packer writes; the executable links exactly one page.
const PagePackage& packed_page();

}  // namespace zelkora
