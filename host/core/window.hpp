// The host's view of a native window, in physical pixels unless a name says otherwise. The GTK
// window implements it; unit tests use fakes. Every call runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace zelkora {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// Device-independent pixels: physical = logical x the window's scale factor.
struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct Monitor {
    PhysicalPosition position;  // desktop coordinates
    PhysicalSize size;
    double scale_factor = 1;
};

class Window {
  public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    // Queries.
    virtual Result<double> scale_factor() const = 0;
    virtual Result<PhysicalSize> inner_size() const = 0;
    virtual Result<PhysicalPosition> outer_position() const = 0;
    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_decorated() const = 0;
    virtual Result<bool> is_fullscreen() const = 0;
    virtual Result<bool> is_focused() const = 0;
    // The monitors present now, in the order the system lists them.
    virtual Result<std::vector<Monitor>> monitors() const = 0;

    // Changes. Sizes are clamped to the window's minimum size.
    virtual Status set_inner_size(PhysicalSize size) = 0;
    virtual Status set_logical_inner_size(LogicalSize size) = 0;
    virtual Status set_outer_position(PhysicalPosition position) = 0;
    virtual Status set_decorated(bool decorated) = 0;
    virtual Status set_fullscreen(bool fullscreen) = 0;
    virtual Status maximize() = 0;
    // Maximises a restored window or restores a maximised one, only where the window may be
    // resized and maximised; otherwise succeeds without a change.
    virtual Status toggle_maximize() = 0;
    virtual Status minimize() = 0;
    virtual Status unminimize() = 0;
    virtual Status show() = 0;
    virtual Status focus() = 0;
    // Starts a system move of the window from the last primary-button press on it.
    virtual Status start_dragging() = 0;
    // Asks the window to close as if the user had closed it: window events see CloseRequested.
    virtual Status close() = 0;
};

}  // namespace zelkora
