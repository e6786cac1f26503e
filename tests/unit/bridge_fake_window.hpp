// An in-memory window for the bridge tests: it records every change asked of it.
#pragma once

#include <string>
#include <vector>

#include "core/bridge_window.hpp"

namespace zelkora::bridge::testing {

// Stands in for a real window: getters return the public fields or fixed values, and each setter
// or action appends a short line to calls, so tests compare that list with the changes they
// expect.
class FakeWindow : public BridgeWindow {
  public:
    // Tests change this to check how logical sizes are turned into physical ones.
    double scale = 1.0;
    // Starts at 360x138; set_inner_size overwrites it, so a later inner size read returns the new
    // value.
    Size size{360, 138};
    Point position{10, 20};
    bool minimized = false;
    bool maximized = false;
    // Both off by default; the maximise toggle tests show no change unless a test turns them on.
    bool resizable = false;
    bool maximizable = false;
    // What start_dragging returns, as if the mouse button were held.
    bool pressed = true;
    // Two side-by-side monitors: A at the origin, 1920x1080 with a shorter work area, and B from x
    // 1920, 1280x1024. The point (2000, 5) lies in B and (-1, 5) in neither.
    std::vector<MonitorInfo> screens{{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0},
                                     {"B", {1920, 0}, {1280, 1024}, {1920, 0}, {1280, 1024}, 1.0}};
    // Each change asked of the window, in order, as a line such as "size 360x92" or "move -40,70".
    std::vector<std::string> calls;

    double scale_factor() const override { return scale; }
    Point inner_position() const override { return position; }
    Point outer_position() const override { return position; }
    Size inner_size() const override { return size; }
    Size outer_size() const override { return size; }
    bool is_fullscreen() const override { return false; }
    bool is_minimized() const override { return minimized; }
    bool is_maximized() const override { return maximized; }
    bool is_focused() const override { return true; }
    bool is_decorated() const override { return false; }
    bool is_resizable() const override { return resizable; }
    bool is_maximizable() const override { return maximizable; }
    bool is_minimizable() const override { return true; }
    bool is_closable() const override { return true; }
    bool is_visible() const override { return true; }
    bool is_enabled() const override { return true; }
    bool is_always_on_top() const override { return true; }
    std::string title() const override { return "Zeridizora ZELKORA"; }
    std::optional<std::string> theme() const override { return std::nullopt; }
    // Always the first monitor, whatever the position.
    std::optional<MonitorInfo> current_monitor() const override { return screens.front(); }
    std::optional<MonitorInfo> primary_monitor() const override { return screens.front(); }
    std::vector<MonitorInfo> monitors() const override { return screens; }
    Point cursor_position() const override { return {5, 6}; }

    void set_inner_size(Size s) override {
        size = s;
        calls.push_back("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    void set_outer_position(Point p) override {
        position = p;
        calls.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void center() override { calls.push_back("center"); }
    void minimize() override { calls.push_back("minimize"); }
    void unminimize() override { calls.push_back("unminimize"); }
    void show() override { calls.push_back("show"); }
    void hide() override { calls.push_back("hide"); }
    void close() override { calls.push_back("close"); }
    void set_focus() override { calls.push_back("focus"); }
    void set_always_on_top(bool on) override { calls.push_back(on ? "above on" : "above off"); }
    void set_skip_taskbar(bool skip) override { calls.push_back(skip ? "skip on" : "skip off"); }
    bool start_dragging() override {
        calls.push_back("drag");
        return pressed;
    }
    void maximize() override { calls.push_back("maximize"); }
    void unmaximize() override { calls.push_back("unmaximize"); }
};

// Holds one window, found only by the label main; any other label gives nullptr.
class FakeWindows : public BridgeWindows {
  public:
    FakeWindow main;
    BridgeWindow* find(std::string_view label) override {
        return label == "main" ? &main : nullptr;
    }
    std::vector<std::string> labels() const override { return {"main"}; }
};

}  // namespace zelkora::bridge::testing
