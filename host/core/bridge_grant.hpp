// The window grant: the one permission grant of the program. It names every command the page
// may send, and it applies only to the window `main` showing content from the page origin.
#pragma once

#include <span>
#include <string_view>

namespace zelkora::bridge {

inline constexpr std::string_view kGrantedWindow = "main";
inline constexpr std::string_view kGrantedOrigin = "zelkora://app";

// Every command name the grant allows, in group order.
std::span<const std::string_view> granted_commands();

// True when content from `origin` in the window labelled `window_label` may send `command`.
bool grant_allows(std::string_view window_label, std::string_view origin, std::string_view command);

}  // namespace zelkora::bridge
