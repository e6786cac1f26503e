// An in-memory window for unit tests of code that drives windows through zelkora::Window.
// Changes update the state; `calls` records them in order; `fail` makes every call fail.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/window.hpp"

namespace zelkora::testing {

// Each query returns its public field, so a test sets state directly and the code under test reads
// it back through the Window interface.
class FakeWindow : public Window {
  public:
    explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}

    // Multiplier from logical to physical sizes, used by set_logical_inner_size.
    double scale = 1;
    PhysicalSize size{360, 138};
    PhysicalSize minimum{360, 92};
    PhysicalPosition position{0, 0};
    bool maximized = false, minimized = false, visible = true, decorated = false,
         fullscreen = false, focused = true;
    // By default a single 1280 by 800 monitor at the origin with scale 1.
    std::vector<Monitor> monitor_list{{{0, 0}, {1280, 800}, 1}};
    std::vector<std::string> calls;
    bool fail = false;

    const std::string& label() const override { return label_; }
    Result<double> scale_factor() const override { return get(scale); }
    Result<PhysicalSize> inner_size() const override { return get(size); }
    Result<PhysicalPosition> outer_position() const override { return get(position); }
    Result<bool> is_maximized() const override { return get(maximized); }
    Result<bool> is_minimized() const override { return get(minimized); }
    Result<bool> is_visible() const override { return get(visible); }
    Result<bool> is_decorated() const override { return get(decorated); }
    Result<bool> is_fullscreen() const override { return get(fullscreen); }
    Result<bool> is_focused() const override { return get(focused); }
    Result<std::vector<Monitor>> monitors() const override { return get(monitor_list); }

    // Clamps each dimension to minimum separately; for example, 200 by 500 becomes 360 by 500.
    Status set_inner_size(PhysicalSize s) override {
        return change("set_inner_size", [&] {
            size = {std::max(s.width, minimum.width), std::max(s.height, minimum.height)};
        });
    }
    // Converts through scale with truncation and records the call as set_inner_size: at scale 1.5,
    // a logical 360 by 138 becomes 540 by 207.
    Status set_logical_inner_size(LogicalSize s) override {
        return set_inner_size({static_cast<std::uint32_t>(s.width * scale),
                               static_cast<std::uint32_t>(s.height * scale)});
    }
    Status set_outer_position(PhysicalPosition p) override {
        return change("set_outer_position", [&] { position = p; });
    }
    Status set_decorated(bool d) override {
        return change("set_decorated", [&] { decorated = d; });
    }
    Status set_fullscreen(bool f) override {
        return change("set_fullscreen", [&] { fullscreen = f; });
    }
    Status maximize() override {
        return change("maximize", [&] { maximized = true; });
    }
    // Recorded but with no effect on maximized, like start_dragging and close.
    Status toggle_maximize() override {
        return change("toggle_maximize", [] {});
    }
    Status minimize() override {
        return change("minimize", [&] { minimized = true; });
    }
    Status unminimize() override {
        return change("unminimize", [&] { minimized = false; });
    }
    Status show() override {
        return change("show", [&] { visible = true; });
    }
    Status focus() override {
        return change("focus", [&] { focused = true; });
    }
    Status start_dragging() override {
        return change("start_dragging", [] {});
    }
    Status close() override {
        return change("close", [] {});
    }

  private:
    // Queries are not added to calls; with fail set they return an error instead of the value.
    template <class T>
    Result<T> get(const T& value) const {
        if (fail) {
            return Error{"fake window: query refused"};
        }
        return value;
    }
    // The name is recorded before fail is checked, so refused changes still appear in calls, and
    // state changes only when the call succeeds.
    template <class Apply>
    Status change(const char* name, Apply&& apply) {
        calls.emplace_back(name);
        if (fail) {
            return Error{std::string("fake window: ") + name + " refused"};
        }
        apply();
        return {};
    }

    std::string label_;
};

}  // namespace zelkora::testing
