// Handles one bridge request on the host: key check, grant check, then the window operation.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/bridge_protocol.hpp"
#include "core/bridge_window.hpp"

namespace zelkora::bridge {

// The window's minimum content size in logical pixels; no request makes it smaller.
inline constexpr Size kMinimumLogicalSize{360, 92};
// The largest physical size asked of the windowing layer (X11 sizes are 16-bit).
inline constexpr int kMaximumPhysicalSide = 32767;

// The answer to one request. `value` is the JSON value of a success, or the error text of a
// failure. `callback` is the page callback that takes it, when the request's ids were readable.
struct Reply {
    bool ok = false;
    nlohmann::json value;
    std::optional<std::uint32_t> callback;
};

// A logical size from the page made physical for a window at `scale`, with the minimum size
// applied and the result kept inside what the windowing layer accepts.
Size physical_size(double logical_width, double logical_height, double scale);

class Dispatcher {
  public:
    // `diagnostic` receives one line per dropped request (stderr in the program).
    Dispatcher(BridgeWindows& windows, std::string key,
               std::function<void(const std::string&)> diagnostic);

    // Replaces the request key; the host draws a new one for every page load.
    void set_key(std::string key) { key_ = std::move(key); }

    // Nothing when the request is dropped unanswered (wrong key), otherwise exactly one reply.
    std::optional<Reply> handle(const Envelope& request);

  private:
    Reply run(const std::string& command, const nlohmann::json& args);

    BridgeWindows& windows_;
    std::string key_;
    std::function<void(const std::string&)> diagnostic_;
};

}  // namespace zelkora::bridge
