/*
 * Supplies the host's fixed identity, its single main window description and the assembled
 * context, plus the clamp that keeps a requested window size within bounds.
 */
#include "core/app_context.hpp"

#include <algorithm>

#include "core/origins.hpp"

namespace zelkora {

AppIdentity app_identity() {
    return AppIdentity{
        .product_name = "Zeridizora ZELKORA",
        .version = "0.1.5",
        .identifier = "top.zelkora.zeridizora",
        .description = "Zeridizora flutuante do ZELKORA",
        .package_name = "zeridizora",
    };
}

WindowConfig main_window_config() {
    WindowConfig config;
    config.label = "main";
    config.url = kStartUrl;
    config.title = "Zeridizora ZELKORA";
    config.initial_size = {360, 138};
    config.minimum_size = {360, 92};
    return config;
}

// The window list holds only the main window, so it is the only window created at start.
AppContext build_app_context() {
    return AppContext{
        .identity = app_identity(),
        .windows = {main_window_config()},
        .page = &packed_page(),
        .window_icon_rgba = packed_window_icon(),
    };
}

LogicalSize clamp_to_minimum(LogicalSize requested, LogicalSize minimum) {
    // Written so that NaN falls to the minimum; the upper bound keeps absurd requests within
    // what the windowing system accepts.
    auto clamp = [](double value, double low) {
        constexpr double kLargest = 16384;
        // With a minimum of 360, 300 becomes 360, 500 stays 500, 20000 becomes 16384, and NaN
        // fails the >= test and becomes 360.
        return value >= low ? std::min(value, kLargest) : low;
    };
    return {clamp(requested.width, minimum.width), clamp(requested.height, minimum.height)};
}

}  // namespace zelkora
