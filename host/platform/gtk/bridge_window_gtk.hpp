// The bridge's view of a GTK host window: the window operations the page may ask for, carried
// out on the real GtkWindow. Sizes and positions cross this interface in physical pixels.
#pragma once

#include "core/bridge_window.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace zelkora::gtk {

class GtkBridgeWindow : public bridge::BridgeWindow {
  public:
    explicit GtkBridgeWindow(GtkHostWindow& window) : window_(window) {}

    double scale_factor() const override;
    bridge::Point inner_position() const override;
    bridge::Point outer_position() const override;
    bridge::Size inner_size() const override;
    bridge::Size outer_size() const override;
    bool is_fullscreen() const override;
    bool is_minimized() const override;
    bool is_maximized() const override;
    bool is_focused() const override;
    bool is_decorated() const override;
    bool is_resizable() const override;
    bool is_maximizable() const override;
    bool is_minimizable() const override;
    bool is_closable() const override;
    bool is_visible() const override;
    bool is_enabled() const override;
    bool is_always_on_top() const override;
    std::string title() const override;
    std::optional<std::string> theme() const override;
    std::optional<bridge::MonitorInfo> current_monitor() const override;
    std::optional<bridge::MonitorInfo> primary_monitor() const override;
    std::vector<bridge::MonitorInfo> monitors() const override;
    bridge::Point cursor_position() const override;

    void set_inner_size(bridge::Size physical) override;
    void set_outer_position(bridge::Point physical) override;
    void center() override;
    void minimize() override;
    void unminimize() override;
    void show() override;
    void hide() override;
    void close() override;
    void set_focus() override;
    void set_always_on_top(bool on) override;
    void set_skip_taskbar(bool skip) override;
    bool start_dragging() override;
    void maximize() override;
    void unmaximize() override;

  private:
    // The GtkWindow, or nullptr once GTK has destroyed it.
    GtkWindow* gtk() const { return window_.alive() ? window_.gtk_window() : nullptr; }
    int scale() const;

    GtkHostWindow& window_;
};

}  // namespace zelkora::gtk
