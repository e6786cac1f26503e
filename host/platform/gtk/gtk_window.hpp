// The window `main` on GTK 3 with its WebKitGTK web view: creation from the window
// configuration, the zelkora::Window operations, and the window events handed to extensions.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app_context.hpp"
#include "core/extension.hpp"
#include "core/window.hpp"

namespace zelkora::gtk {

class GtkHostWindow : public Window {
  public:
    // Called for every window event; the host passes them on to the extensions.
    using EventSink = std::function<void(GtkHostWindow&, const WindowEvent&)>;

    // Creates the window and its web view (not shown yet, page not loaded). web_context carries
    // the page scheme and the persistent profile.
    GtkHostWindow(const WindowConfig& config, std::span<const unsigned char, kWindowIconBytes> icon,
                  WebKitWebContext* web_context, EventSink on_event);
    ~GtkHostWindow() override;
    GtkHostWindow(const GtkHostWindow&) = delete;
    GtkHostWindow& operator=(const GtkHostWindow&) = delete;

    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return web_view_; }
    const WindowConfig& config() const { return config_; }
    // False once GTK has destroyed the window; every operation then fails with an error.
    bool alive() const { return window_ != nullptr; }

    // Shows the window as configured (visible, focused) and loads the start page.
    void show_and_load();

    const std::string& label() const override { return label_; }
    Result<double> scale_factor() const override;
    Result<PhysicalSize> inner_size() const override;
    Result<PhysicalPosition> outer_position() const override;
    Result<bool> is_maximized() const override;
    Result<bool> is_minimized() const override;
    Result<bool> is_visible() const override;
    Result<bool> is_decorated() const override;
    Result<bool> is_fullscreen() const override;
    Result<bool> is_focused() const override;
    Result<std::vector<Monitor>> monitors() const override;
    Status set_inner_size(PhysicalSize size) override;
    Status set_logical_inner_size(LogicalSize size) override;
    Status set_outer_position(PhysicalPosition position) override;
    Status set_decorated(bool decorated) override;
    Status set_fullscreen(bool fullscreen) override;
    Status maximize() override;
    Status toggle_maximize() override;
    Status minimize() override;
    Status unminimize() override;
    Status show() override;
    Status focus() override;
    Status start_dragging() override;
    Status close() override;

  private:
    struct Press {
        guint button;
        gint root_x, root_y;
        guint32 time;
    };

    Status check_alive(const char* operation) const;
    int scale() const;
    GdkWindowState window_state() const;
    void connect_signals();
    void emit(WindowEvent event);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);

    WindowConfig config_;
    std::string label_;
    EventSink on_event_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    std::optional<Press> last_press_;
    std::optional<PhysicalPosition> last_position_;
    std::optional<PhysicalSize> last_size_;
};

}  // namespace zelkora::gtk
