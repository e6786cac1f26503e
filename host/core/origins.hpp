// The private origins of the host: where the page is served from, where it sends bridge requests
// and the local-file endpoint its image rule names. Shared by the host and the build-time packer,
// which writes them into the page's content policy.
#pragma once

#include <string_view>

namespace zelkora {

inline constexpr std::string_view kPageScheme = "zelkora";
inline constexpr std::string_view kPageOrigin = "zelkora://app";
inline constexpr std::string_view kStartUrl = "zelkora://app/index.html";

inline constexpr std::string_view kBridgeScheme = "zelkora-ipc";
inline constexpr std::string_view kBridgeOrigin = "zelkora-ipc://localhost";

// Named in img-src only; nothing answers there.
inline constexpr std::string_view kAssetScheme = "zelkora-asset";
inline constexpr std::string_view kAssetOrigin = "zelkora-asset://localhost";

}  // namespace zelkora
