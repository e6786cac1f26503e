/*
 * Wraps one GTK toplevel window around a WebKit web view. The constructor builds it from the
 * WindowConfig, connects its signals and pins its size; show_and_load then shows it and starts the
 * page load. Static GTK handlers recover the object from their data pointer and forward
 * WindowEvents to the sink, sending Moved and Resized only when the value changed. Once GTK
 * destroys the window, on_destroy clears window_ and web_view_, and every operation returns an
 * error through check_alive. Sizes and positions leave in physical pixels: logical values times
 * the integer scale.
 */
#include "platform/gtk/gtk_window.hpp"

#include <cmath>
#include <exception>

#include "core/log.hpp"
#include "platform/gtk/focus_time.hpp"
#include "platform/gtk/web_view.hpp"

namespace zelkora::gtk {
namespace {

// Turns a handler's user data back into the window it was connected with.
GtkHostWindow* self_of(gpointer data) {
    return static_cast<GtkHostWindow*>(data);
}

// Runs a signal handler body so that nothing it throws reaches GLib.
template <class Body>
void guarded(const char* what, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        log::error(std::string(what) + ": " + e.what());
    } catch (...) {
        log::error(std::string(what) + ": unknown exception");
    }
}

// Rounds to the nearest pixel: 100 logical at scale 2 gives 200, and 10.6 at scale 2 gives
// lround(21.2) = 21.
std::int32_t to_physical(double logical, int scale) {
    return static_cast<std::int32_t>(std::lround(logical * scale));
}

}  // namespace

// The web view is added and the signals connected before the size is pinned; realizing at the end
// gives the window its GdkWindow before show_and_load.
GtkHostWindow::GtkHostWindow(const WindowConfig& config,
                             std::span<const unsigned char, kWindowIconBytes> icon,
                             WebKitWebContext* web_context, EventSink on_event)
    : config_(config), label_(config.label), on_event_(std::move(on_event)) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // The window holds a reference of its own until it is destroyed.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, std::string(config.title).c_str());
    gtk_window_set_decorated(window_, config.decorated);
    gtk_window_set_keep_above(window_, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
    gtk_window_set_accept_focus(window_, TRUE);
    gtk_window_set_focus_on_map(window_, config.focused);
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_default_size(window_, static_cast<int>(config.initial_size.width),
                                static_cast<int>(config.initial_size.height));
    // The pixbuf uses the icon bytes in place, with no destroy function, so their storage must
    // outlive the window: kWindowIconSide square, RGBA, 8 bits per channel, rows of
    // kWindowIconSide * 4 bytes.
    icon_ = gdk_pixbuf_new_from_data(
        icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(kWindowIconSide),
        static_cast<int>(kWindowIconSide), static_cast<int>(kWindowIconSide * 4), nullptr, nullptr);
    gtk_window_set_icon(window_, icon_);

    if (config.transparent) {
        // Only what the page paints is visible; without a compositing manager the clear
        // corners show black.
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(window_), visual);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }

    // The web view is the window's single child, so it fills the window.
    web_view_ = create_web_view(config, web_context);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    connect_signals();
    // The user cannot resize the window, the program can: a window GTK marks as not resizable
    // would ignore the program's own resizes, so min = max pins the size instead.
    Status sized = set_logical_inner_size(config.initial_size);
    (void)sized;
    gtk_widget_realize(GTK_WIDGET(window_));
}

// While GTK has not destroyed the window yet, the handlers are disconnected first so destroying it
// does not call back into this object, then the constructor's reference is dropped. After
// on_destroy only the icon is left to release.
GtkHostWindow::~GtkHostWindow() {
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(web_view_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
    }
    if (icon_ != nullptr) {
        g_object_unref(icon_);
    }
}

// Every handler gets this object as data, so disconnect_by_data in on_destroy and the destructor
// removes them all.
void GtkHostWindow::connect_signals() {
    GtkWidget* widget = GTK_WIDGET(window_);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
    // The last press of the primary button, for a system move asked for by the page.
    g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_button_press), this);
}

// Only a visible window is shown, but the load starts either way, so a hidden window still loads
// its page.
void GtkHostWindow::show_and_load() {
    if (config_.visible) {
        gtk_widget_show_all(GTK_WIDGET(window_));
        if (config_.focused) {
            gtk_window_present_with_time(window_, focus_time(window_));
        }
    }
    webkit_web_view_load_uri(web_view_, std::string(config_.url).c_str());
}

// Events are dropped when no sink was given.
void GtkHostWindow::emit(WindowEvent event) {
    if (on_event_) {
        on_event_(*this, event);
    }
}

// Returning FALSE lets GTK go on to destroy the window, so CloseRequested cannot cancel the close.
gboolean GtkHostWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    guarded("window close request", [&] {
        self_of(data)->emit({WindowEvent::Kind::CloseRequested, {}, {}});
    });
    return FALSE;  // let the window close
}

// The position is read from the window, the size from the event times the scale: 400 x 300 at
// scale 2 gives 800 x 600. Each is sent only when it differs from the last one sent.
gboolean GtkHostWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    guarded("window configure event", [&] {
        GtkHostWindow* self = self_of(data);
        int scale = self->scale();
        auto position = self->outer_position();
        if (position && position.value() != self->last_position_) {
            self->last_position_ = position.value();
            self->emit({WindowEvent::Kind::Moved, position.value(), {}});
        }
        PhysicalSize size{static_cast<std::uint32_t>(event->width * scale),
                          static_cast<std::uint32_t>(event->height * scale)};
        if (size != self->last_size_) {
            self->last_size_ = size;
            self->emit({WindowEvent::Kind::Resized, {}, size});
        }
    });
    return FALSE;
}

// Only changes to the minimized, maximized or full-screen bits produce StateChanged.
gboolean GtkHostWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    constexpr auto kWatched = static_cast<GdkWindowState>(
        GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
    if ((event->changed_mask & kWatched) != 0) {
        guarded("window state event", [&] {
            self_of(data)->emit({WindowEvent::Kind::StateChanged, {}, {}});
        });
    }
    return FALSE;
}

gboolean GtkHostWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    guarded("window focus event", [&] {
        self_of(data)->emit({WindowEvent::Kind::Focused, {}, {}});
    });
    return FALSE;
}

gboolean GtkHostWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    guarded("window focus event", [&] {
        self_of(data)->emit({WindowEvent::Kind::Unfocused, {}, {}});
    });
    return FALSE;
}

// Runs when GTK destroys the window, by close or otherwise. It drops the constructor's reference
// and clears both pointers, so later operations fail in check_alive and the destructor leaves GTK
// alone.
void GtkHostWindow::on_destroy(GtkWidget*, gpointer data) {
    GtkHostWindow* self = self_of(data);
    g_signal_handlers_disconnect_by_data(self->window_, self);
    g_signal_handlers_disconnect_by_data(self->web_view_, self);
    g_object_unref(self->window_);
    // Gone before the event goes out, so the hooks (and the count of open windows) see it gone.
    self->window_ = nullptr;
    self->web_view_ = nullptr;
    guarded("window destroyed", [&] { self->emit({WindowEvent::Kind::Destroyed, {}, {}}); });
}

// Only single presses of the primary button are kept, not double or triple press events; the root
// coordinates are what begin_move_drag needs.
gboolean GtkHostWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        self_of(data)->last_press_ = Press{event->button, static_cast<gint>(event->x_root),
                                           static_cast<gint>(event->y_root), event->time};
    }
    return FALSE;  // the page sees every press
}

// Names the operation and the window's label once GTK has destroyed the window.
Status GtkHostWindow::check_alive(const char* operation) const {
    if (window_ == nullptr) {
        return Error{std::string(operation) + ": the window " + label_ + " no longer exists"};
    }
    return {};
}

// Returns 1 once the window is gone, so callers always get a nonzero divisor.
int GtkHostWindow::scale() const {
    return window_ != nullptr ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1;
}

// Without a GdkWindow no state bit is set.
GdkWindowState GtkHostWindow::window_state() const {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
}

Result<double> GtkHostWindow::scale_factor() const {
    if (Status alive = check_alive("scale factor"); !alive) {
        return alive.error();
    }
    return static_cast<double>(scale());
}

// gtk_window_get_size gives logical pixels, so 640 at scale 2 reports 1280.
Result<PhysicalSize> GtkHostWindow::inner_size() const {
    if (Status alive = check_alive("inner size"); !alive) {
        return alive.error();
    }
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return PhysicalSize{static_cast<std::uint32_t>(width * scale()),
                        static_cast<std::uint32_t>(height * scale())};
}

Result<PhysicalPosition> GtkHostWindow::outer_position() const {
    if (Status alive = check_alive("outer position"); !alive) {
        return alive.error();
    }
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return PhysicalPosition{to_physical(x, scale()), to_physical(y, scale())};
}

Result<bool> GtkHostWindow::is_maximized() const {
    if (Status alive = check_alive("maximized state"); !alive) {
        return alive.error();
    }
    return static_cast<bool>(gtk_window_is_maximized(window_));
}

Result<bool> GtkHostWindow::is_minimized() const {
    if (Status alive = check_alive("minimized state"); !alive) {
        return alive.error();
    }
    return (window_state() & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkHostWindow::is_visible() const {
    if (Status alive = check_alive("visibility"); !alive) {
        return alive.error();
    }
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

Result<bool> GtkHostWindow::is_decorated() const {
    if (Status alive = check_alive("decorations"); !alive) {
        return alive.error();
    }
    return static_cast<bool>(gtk_window_get_decorated(window_));
}

Result<bool> GtkHostWindow::is_fullscreen() const {
    if (Status alive = check_alive("full-screen state"); !alive) {
        return alive.error();
    }
    return (window_state() & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkHostWindow::is_focused() const {
    if (Status alive = check_alive("focus"); !alive) {
        return alive.error();
    }
    return static_cast<bool>(gtk_window_is_active(window_));
}

// Each monitor uses its own scale, not the window's: a monitor at x 1920 and 1920 x 1080 logical
// with scale 2 reports x 3840 and 3840 x 2160.
Result<std::vector<Monitor>> GtkHostWindow::monitors() const {
    if (Status alive = check_alive("monitors"); !alive) {
        return alive.error();
    }
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    std::vector<Monitor> list;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        int monitor_scale = gdk_monitor_get_scale_factor(monitor);
        list.push_back({{to_physical(area.x, monitor_scale), to_physical(area.y, monitor_scale)},
                        {static_cast<std::uint32_t>(area.width * monitor_scale),
                         static_cast<std::uint32_t>(area.height * monitor_scale)},
                        static_cast<double>(monitor_scale)});
    }
    return list;
}

// Divides by the window scale: 1280 x 720 at scale 2 asks for 640 x 360.
Status GtkHostWindow::set_inner_size(PhysicalSize size) {
    double factor = scale();
    return set_logical_inner_size({size.width / factor, size.height / factor});
}

// The size is passed through clamp_to_minimum with the configured minimum, then rounded. A window
// the user may not resize gets min = max = that size; a resizable one keeps only the configured
// minimum as its min hint, so the user can still shrink it to that minimum.
Status GtkHostWindow::set_logical_inner_size(LogicalSize size) {
    if (Status alive = check_alive("set size"); !alive) {
        return alive;
    }
    LogicalSize clamped = clamp_to_minimum(size, config_.minimum_size);
    int width = static_cast<int>(std::lround(clamped.width));
    int height = static_cast<int>(std::lround(clamped.height));
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    GdkWindowHints mask = config_.resizable_by_user
                              ? GDK_HINT_MIN_SIZE
                              : static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
    if (config_.resizable_by_user) {
        hints.min_width = static_cast<int>(config_.minimum_size.width);
        hints.min_height = static_cast<int>(config_.minimum_size.height);
    }
    gtk_window_set_geometry_hints(window_, nullptr, &hints, mask);
    gtk_window_resize(window_, width, height);
    return {};
}

// Divides by the scale and rounds half away from zero: 1001 physical at scale 2 becomes
// lround(500.5) = 501.
Status GtkHostWindow::set_outer_position(PhysicalPosition position) {
    if (Status alive = check_alive("set position"); !alive) {
        return alive;
    }
    double factor = scale();
    gtk_window_move(window_, static_cast<int>(std::lround(position.x / factor)),
                    static_cast<int>(std::lround(position.y / factor)));
    return {};
}

Status GtkHostWindow::set_decorated(bool decorated) {
    if (Status alive = check_alive("set decorations"); !alive) {
        return alive;
    }
    gtk_window_set_decorated(window_, decorated);
    return {};
}

Status GtkHostWindow::set_fullscreen(bool fullscreen) {
    if (Status alive = check_alive("set full screen"); !alive) {
        return alive;
    }
    if (fullscreen) {
        gtk_window_fullscreen(window_);
    } else {
        gtk_window_unfullscreen(window_);
    }
    return {};
}

Status GtkHostWindow::maximize() {
    if (Status alive = check_alive("maximize"); !alive) {
        return alive;
    }
    gtk_window_maximize(window_);
    return {};
}

// Unmaximizing needs resizable_by_user and maximizing also needs maximizable; when a case is not
// allowed nothing happens and success is still returned.
Status GtkHostWindow::toggle_maximize() {
    if (Status alive = check_alive("toggle maximize"); !alive) {
        return alive;
    }
    if (gtk_window_is_maximized(window_)) {
        if (config_.resizable_by_user) {
            gtk_window_unmaximize(window_);
        }
    } else if (config_.resizable_by_user && config_.maximizable) {
        gtk_window_maximize(window_);
    }
    return {};
}

Status GtkHostWindow::minimize() {
    if (Status alive = check_alive("minimize"); !alive) {
        return alive;
    }
    // A window configured as not minimizable ignores the request without an error.
    if (config_.minimizable) {
        gtk_window_iconify(window_);
    }
    return {};
}

Status GtkHostWindow::unminimize() {
    if (Status alive = check_alive("unminimize"); !alive) {
        return alive;
    }
    gtk_window_deiconify(window_);
    return {};
}

Status GtkHostWindow::show() {
    if (Status alive = check_alive("show"); !alive) {
        return alive;
    }
    gtk_widget_show_all(GTK_WIDGET(window_));
    return {};
}

Status GtkHostWindow::focus() {
    if (Status alive = check_alive("focus"); !alive) {
        return alive;
    }
    gtk_window_present_with_time(window_, focus_time(window_));
    return {};
}

// Needs a primary press recorded by on_button_press. Each press serves one drag, since it is
// cleared once the move starts.
Status GtkHostWindow::start_dragging() {
    if (Status alive = check_alive("start dragging"); !alive) {
        return alive;
    }
    if (!last_press_) {
        return Error{"start dragging: no press on the window to start from"};
    }
    gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button), last_press_->root_x,
                               last_press_->root_y, last_press_->time);
    last_press_.reset();
    return {};
}

Status GtkHostWindow::close() {
    if (Status alive = check_alive("close"); !alive) {
        return alive;
    }
    // A window configured as not closable ignores the request and still reports success.
    if (config_.closable) {
        // The usual close request: delete-event first, so extensions see CloseRequested.
        gtk_window_close(window_);
    }
    return {};
}

}  // namespace zelkora::gtk
