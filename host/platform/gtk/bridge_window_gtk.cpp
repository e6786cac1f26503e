/*
 * Answers the page bridge's window queries and commands for one GTK window, in physical pixels.
 * Most calls go through the host window object: a failed query becomes a default value and a
 * failed change is logged. The rest read GTK and GDK directly and multiply their logical
 * coordinates by the integer widget scale. Monitor answers come from describe, which scales a
 * GdkMonitor's geometry and work area the same way. Queries that read GTK directly fall back to a
 * default, such as zeros, false, an empty title or no monitor, while the widget or its GDK window
 * does not exist.
 */
#include "platform/gtk/bridge_window_gtk.hpp"

#include <algorithm>
#include <cctype>

#include "core/log.hpp"

namespace zelkora::gtk {
namespace {

template <class T>
T value_or(const Result<T>& result, T fallback) {
    // Logs nothing: a failed query quietly becomes the fallback.
    return result ? result.value() : fallback;
}

void report(const char* operation, const Status& status) {
    if (!status) {
        log::error(std::string("bridge ") + operation + ": " + status.error().message);
    }
}

GdkWindowState state_of(GtkWindow* window) {
    GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    // Without a GDK window the state is empty, so is_always_on_top reads false.
    return gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
}

bridge::MonitorInfo describe(GdkMonitor* monitor) {
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    // GDK gives monitor geometry in logical pixels; multiplying by the monitor's own scale gives
    // physical pixels, e.g. a 1920x1080 area at scale 2 becomes 3840x2160. Negative sizes clamp to
    // 0.
    auto point = [scale](int x, int y) { return bridge::Point{x * scale, y * scale}; };
    auto size = [scale](int w, int h) {
        return bridge::Size{static_cast<std::uint32_t>(std::max(0, w * scale)),
                            static_cast<std::uint32_t>(std::max(0, h * scale))};
    };
    // A monitor without a model name reports the empty text.
    return {model != nullptr ? model : "", point(area.x, area.y),
            size(area.width, area.height), point(work.x, work.y),
            size(work.width, work.height), static_cast<double>(scale)};
}

GdkDisplay* display_of(GtkWindow* window) {
    return window != nullptr ? gtk_widget_get_display(GTK_WIDGET(window))
                             : gdk_display_get_default();
}

}  // namespace

int GtkBridgeWindow::scale() const {
    GtkWindow* window = gtk();
    return window != nullptr ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 1;
}

double GtkBridgeWindow::scale_factor() const {
    return static_cast<double>(scale());
}

bridge::Point GtkBridgeWindow::inner_position() const {
    GtkWindow* window = gtk();
    GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    int x = 0;
    int y = 0;
    if (gdk != nullptr) {
        // gdk_window_get_origin gives the client area's root-relative origin in logical pixels,
        // scaled here by the widget's factor rather than the monitor's.
        gdk_window_get_origin(gdk, &x, &y);
    }
    return {x * scale(), y * scale()};
}

bridge::Point GtkBridgeWindow::outer_position() const {
    return value_or(window_.outer_position(), bridge::Point{});
}

bridge::Size GtkBridgeWindow::inner_size() const {
    return value_or(window_.inner_size(), bridge::Size{});
}

bridge::Size GtkBridgeWindow::outer_size() const {
    GtkWindow* window = gtk();
    GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (gdk == nullptr) {
        // Falls back to the inner size while the window has no GDK window.
        return inner_size();
    }
    GdkRectangle frame;
    // The frame extents include the window manager's decorations, unlike inner_size.
    gdk_window_get_frame_extents(gdk, &frame);
    return {static_cast<std::uint32_t>(std::max(0, frame.width * scale())),
            static_cast<std::uint32_t>(std::max(0, frame.height * scale()))};
}

bool GtkBridgeWindow::is_fullscreen() const {
    return value_or(window_.is_fullscreen(), false);
}
bool GtkBridgeWindow::is_minimized() const {
    return value_or(window_.is_minimized(), false);
}
bool GtkBridgeWindow::is_maximized() const {
    return value_or(window_.is_maximized(), false);
}
bool GtkBridgeWindow::is_focused() const {
    return value_or(window_.is_focused(), false);
}
bool GtkBridgeWindow::is_decorated() const {
    return value_or(window_.is_decorated(), false);
}
bool GtkBridgeWindow::is_resizable() const {
    // These four come from the window's configuration, not from the live window.
    return window_.config().resizable_by_user;
}
bool GtkBridgeWindow::is_maximizable() const {
    return window_.config().maximizable;
}
bool GtkBridgeWindow::is_minimizable() const {
    return window_.config().minimizable;
}
bool GtkBridgeWindow::is_closable() const {
    return window_.config().closable;
}
bool GtkBridgeWindow::is_visible() const {
    return value_or(window_.is_visible(), false);
}

bool GtkBridgeWindow::is_enabled() const {
    GtkWindow* window = gtk();
    return window != nullptr && gtk_widget_is_sensitive(GTK_WIDGET(window));
}

bool GtkBridgeWindow::is_always_on_top() const {
    return (state_of(gtk()) & GDK_WINDOW_STATE_ABOVE) != 0;
}

std::string GtkBridgeWindow::title() const {
    GtkWindow* window = gtk();
    const char* text = window != nullptr ? gtk_window_get_title(window) : nullptr;
    return text != nullptr ? text : "";
}

std::optional<std::string> GtkBridgeWindow::theme() const {
    // The window sets no theme of its own; it follows the desktop's.
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return std::nullopt;
    }
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    std::string lowered = name != nullptr ? name : "";
    // g_object_get hands back a copy of the string, which the caller frees.
    g_free(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Either the dark preference or a theme name containing "dark" in any case gives "dark", e.g.
    // "Adwaita-Dark"; an unnamed theme without the preference gives "light".
    return prefer_dark || lowered.find("dark") != std::string::npos ? "dark" : "light";
}

std::optional<bridge::MonitorInfo> GtkBridgeWindow::current_monitor() const {
    GtkWindow* window = gtk();
    GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (gdk == nullptr) {
        return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display_of(window), gdk);
    return monitor != nullptr ? std::optional(describe(monitor)) : std::nullopt;
}

std::optional<bridge::MonitorInfo> GtkBridgeWindow::primary_monitor() const {
    GdkDisplay* display = display_of(gtk());
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    // X servers without RandR outputs name no primary monitor; the first one stands in.
    if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    return monitor != nullptr ? std::optional(describe(monitor)) : std::nullopt;
}

std::vector<bridge::MonitorInfo> GtkBridgeWindow::monitors() const {
    std::vector<bridge::MonitorInfo> list;
    GdkDisplay* display = display_of(gtk());
    // Lists monitors in the display's index order; no display gives an empty list.
    for (int i = 0; display != nullptr && i < gdk_display_get_n_monitors(display); ++i) {
        list.push_back(describe(gdk_display_get_monitor(display, i)));
    }
    return list;
}

bridge::Point GtkBridgeWindow::cursor_position() const {
    GdkDisplay* display = display_of(gtk());
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0;
    int y = 0;
    if (pointer != nullptr) {
        // The pointer position is in logical screen coordinates and is scaled by this window's
        // factor.
        gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    return {x * scale(), y * scale()};
}

void GtkBridgeWindow::set_inner_size(bridge::Size physical) {
    report("set size", window_.set_inner_size(physical));
}

void GtkBridgeWindow::set_outer_position(bridge::Point physical) {
    report("set position", window_.set_outer_position(physical));
}

void GtkBridgeWindow::center() {
    auto monitor = current_monitor();
    if (!monitor) {
        return;
    }
    bridge::Size size = outer_size();
    // Centres the outer frame in the work area: a work area at x 0 and 1920 wide with a 400-wide
    // window gives x 760. The signed arithmetic lets a window wider than the area start before it.
    auto middle = [](std::int32_t start, std::uint32_t span, std::uint32_t own) {
        return start + (static_cast<std::int32_t>(span) - static_cast<std::int32_t>(own)) / 2;
    };
    set_outer_position({middle(monitor->work_position.x, monitor->work_size.width, size.width),
                        middle(monitor->work_position.y, monitor->work_size.height, size.height)});
}

void GtkBridgeWindow::minimize() {
    report("minimize", window_.minimize());
}
void GtkBridgeWindow::unminimize() {
    report("unminimize", window_.unminimize());
}
void GtkBridgeWindow::show() {
    report("show", window_.show());
}

void GtkBridgeWindow::hide() {
    // Hides through GTK directly, so no failure is reported.
    if (GtkWindow* window = gtk()) {
        gtk_widget_hide(GTK_WIDGET(window));
    }
}

void GtkBridgeWindow::close() {
    // The close runs once the current request has been answered: closing destroys the web view
    // that is waiting for that answer.
    g_idle_add(
        [](gpointer data) -> gboolean {
            try {
                auto* window = static_cast<GtkHostWindow*>(data);
                if (window->alive()) {
                    report("close", window->close());
                }
            } catch (...) {
                log::error("bridge close: unexpected exception");
            }
            return G_SOURCE_REMOVE;
        },
        &window_);
}

void GtkBridgeWindow::set_focus() {
    report("focus", window_.focus());
}

void GtkBridgeWindow::set_always_on_top(bool on) {
    if (GtkWindow* window = gtk()) {
        // Keep-above is a hint to the window manager; is_always_on_top reports it only once GDK's
        // state shows ABOVE.
        gtk_window_set_keep_above(window, on);
    }
}

void GtkBridgeWindow::set_skip_taskbar(bool skip) {
    if (GtkWindow* window = gtk()) {
        gtk_window_set_skip_taskbar_hint(window, skip);
        // Skipping the taskbar also hides the window from pagers.
        gtk_window_set_skip_pager_hint(window, skip);
    }
}

bool GtkBridgeWindow::start_dragging() {
    Status started = window_.start_dragging();
    // A failed drag is logged only at debug level and returned as false to the caller.
    if (!started) {
        log::debug(std::string("bridge start dragging: ") + started.error().message);
    }
    return static_cast<bool>(started);
}

void GtkBridgeWindow::maximize() {
    report("maximize", window_.maximize());
}

void GtkBridgeWindow::unmaximize() {
    // Unmaximising goes to GTK directly, so it has no error to report.
    if (GtkWindow* window = gtk()) {
        gtk_window_unmaximize(window);
    }
}

}  // namespace zelkora::gtk
