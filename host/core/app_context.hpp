// The application context: everything the host needs to run, fixed when the program is built
// and constant from the moment it exists.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/page_package.hpp"
#include "core/window.hpp"

namespace zelkora {

struct AppIdentity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;  // names the per-user folders and the single-instance objects
    std::string_view description;
    std::string_view package_name;
};

enum class HardwareAcceleration { Never, OnDemand, Always };

struct WindowConfig {
    std::string_view label;
    std::string_view url;  // the start page under the page origin
    std::string_view title;
    LogicalSize initial_size;
    LogicalSize minimum_size;
    bool decorated = false;
    bool transparent = true;
    bool always_on_top = true;
    bool resizable_by_user = false;
    bool maximizable = false;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focused = true;
    bool skip_taskbar = false;
    bool persistent_profile = true;
    bool zoom_keys = false;
    bool developer_tools = false;
    bool page_receives_drops = false;
    HardwareAcceleration hardware_acceleration = HardwareAcceleration::Never;
};

inline constexpr std::size_t kWindowIconSide = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSide * kWindowIconSide * 4;

struct AppContext {
    AppIdentity identity;
    std::vector<WindowConfig> windows;  // created automatically at start, in this order
    const PagePackage* page = nullptr;
    std::span<const unsigned char, kWindowIconBytes> window_icon_rgba;  // 32 x 32, row by row
};

// The 32 x 32 RGBA window icon; defined by the generated sources, like packed_page().
std::span<const unsigned char, kWindowIconBytes> packed_window_icon();

AppIdentity app_identity();
WindowConfig main_window_config();

// Builds the context from the packed page and icon linked into the executable.
AppContext build_app_context();

// Keeps a requested inner size at or above the window's minimum (and below 16384), in logical
// pixels; a NaN becomes the minimum.
LogicalSize clamp_to_minimum(LogicalSize requested, LogicalSize minimum);

}  // namespace zelkora
