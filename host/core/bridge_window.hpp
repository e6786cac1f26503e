// The window operations the page may ask for, as the bridge sees them. The GTK code implements
// this interface for the real window; the unit tests and the fuzzer use an in-memory fake. All
// positions and sizes here are physical pixels (device pixels), as the page is told them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/window.hpp"

namespace zelkora::bridge {

using Point = PhysicalPosition;
using Size = PhysicalSize;

struct MonitorInfo {
    std::string name;
    Point position;
    Size size;
    Point work_position;
    Size work_size;
    double scale_factor = 1.0;
};

class BridgeWindow {
  public:
    virtual ~BridgeWindow() = default;

    // Queries.
    virtual double scale_factor() const = 0;
    virtual Point inner_position() const = 0;
    virtual Point outer_position() const = 0;
    virtual Size inner_size() const = 0;
    virtual Size outer_size() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_decorated() const = 0;
    // Whether the user may resize or maximise the window; the program itself always may size it.
    virtual bool is_resizable() const = 0;
    virtual bool is_maximizable() const = 0;
    virtual bool is_minimizable() const = 0;
    virtual bool is_closable() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_enabled() const = 0;
    virtual bool is_always_on_top() const = 0;
    virtual std::string title() const = 0;
    // "light" or "dark", or nothing when the window follows no explicit theme.
    virtual std::optional<std::string> theme() const = 0;
    virtual std::optional<MonitorInfo> current_monitor() const = 0;
    virtual std::optional<MonitorInfo> primary_monitor() const = 0;
    virtual std::vector<MonitorInfo> monitors() const = 0;
    virtual Point cursor_position() const = 0;

    // Changes. Each is a request to the windowing layer; the window manager has the last word.
    virtual void set_inner_size(Size physical) = 0;
    virtual void set_outer_position(Point physical) = 0;
    virtual void center() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Runs the usual close request, exactly as if the user closed the window.
    virtual void close() = 0;
    virtual void set_focus() = 0;
    virtual void set_always_on_top(bool on) = 0;
    virtual void set_skip_taskbar(bool skip) = 0;
    // Starts a system move from the last real press on the window; false when there is none
    // (the pointer button is no longer down).
    virtual bool start_dragging() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
};

// The windows the bridge can reach, found by label.
class BridgeWindows {
  public:
    virtual ~BridgeWindows() = default;
    virtual BridgeWindow* find(std::string_view label) = 0;
    virtual std::vector<std::string> labels() const = 0;
};

}  // namespace zelkora::bridge
