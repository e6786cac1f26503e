/*
 * Runs the host on GTK. run_application prepares GDK and GTK, then builds one GtkApplicationHost
 * and runs it. The host lets the extensions' start-up hooks end the run early, then creates the
 * web context from the page server, creates one GtkHostWindow per configured window and blocks in
 * gtk_main. Window events pass through on_window_event to the extensions. The loop quits when no
 * window is alive, when a stop signal finds none open, or when a web process dies before the first
 * load finishes. The static GLib callbacks reach the host through their data pointer and share its
 * page_loaded_, first_paint_seen_, fatal_ and reloads_ state.
 */
#include "platform/gtk/gtk_app.hpp"

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "core/log.hpp"
#include "core/origins.hpp"
#include "core/os_random.hpp"
#include "core/page_server.hpp"
#include "platform/gtk/error_dialog.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/page_bridge.hpp"
#include "platform/gtk/web_view.hpp"

namespace zelkora::gtk {
namespace {

// How often a web process that dies after start-up is restarted by reloading the page.
constexpr int kMaxReloads = 3;

// Owns the windows, the web context and the file watches for one run. Every static callback
// receives this object as its user data.
class GtkApplicationHost : public Application {
  public:
    // The page server is given the page content, the fixed page origin and random_u64 as its
    // source of random numbers.
    GtkApplicationHost(const AppContext& context, ExtensionList& extensions)
        : context_(context),
          extensions_(extensions),
          server_(*context.page, std::string(kPageOrigin), random_u64) {}

    // Windows go first, while the web context they were created with is still referenced; then the
    // reference held since run() is dropped.
    ~GtkApplicationHost() override {
        windows_.clear();
        if (web_context_ != nullptr) {
            g_object_unref(web_context_);
        }
        // Removing a live watch also runs its destroy notify, which deletes the stored callback.
        for (guint source : fd_watches_) {
            // A watch whose callback returned false is gone already.
            if (g_main_context_find_source_by_id(nullptr, source) != nullptr) {
                g_source_remove(source);
            }
        }
    }

    // Returns the first live window with this label, or nullptr. Destroyed windows stay in
    // windows_ but are skipped.
    Window* find_window(std::string_view label) override {
        for (auto& window : windows_) {
            if (window->alive() && window->label() == label) {
                return window.get();
            }
        }
        return nullptr;
    }

    // The callback moves to the heap and the GLib source owns it: the destroy notify deletes it
    // when the source goes, whether the callback returned false, threw, or the destructor removed
    // the watch. HUP and ERR also wake it, so a closed descriptor reaches the callback.
    void watch_readable(int fd, std::function<bool()> on_ready) override {
        auto* callback = new std::function<bool()>(std::move(on_ready));
        guint source = g_unix_fd_add_full(
            G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
            [](gint, GIOCondition, gpointer data) -> gboolean {
                // true keeps the watch; false or any exception removes it, and no exception
                // crosses into GLib.
                try {
                    return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE
                                                                          : G_SOURCE_REMOVE;
                } catch (const std::exception& e) {
                    log::error(std::string("file watch: ") + e.what());
                } catch (...) {
                    log::error("file watch: unknown exception");
                }
                return G_SOURCE_REMOVE;
            },
            callback, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
        // Kept so the destructor can remove watches still live at shutdown.
        fd_watches_.push_back(source);
    }

    // Blocks until the GTK loop ends. A start-up hook that returns an exit code ends the run
    // before any web context or window exists, and the exit hooks still run.
    int run() {
        if (std::optional<int> exit_code = extensions_.run_startup(*this)) {
            extensions_.run_exit(*this);
            return *exit_code;
        }
        // A failure here becomes an exception, which run_application reports as fatal.
        auto web_context = create_web_context(context_.identity, server_);
        if (!web_context) {
            throw std::runtime_error(web_context.error().message);
        }
        web_context_ = web_context.value();
        // Windows are created in configuration order; a bridge failure in any of them throws out
        // of run().
        for (const WindowConfig& config : context_.windows) {
            create_window(config);
        }
        log::timing_mark("windows-created");
        // A session that ends, or a plain kill, closes the panel the way the system closes
        // windows: the exit hooks still run, so the window's place is saved.
        std::vector<guint> signal_sources;
        // g_unix_signal_add delivers these signals through the main loop, so on_stop_signal runs
        // as an ordinary callback, not in signal context.
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            signal_sources.push_back(g_unix_signal_add(signal_number, on_stop_signal, this));
        }
        gtk_main();
        // These sources hold this host as data, so they are removed before run() returns.
        for (guint source : signal_sources) {
            g_source_remove(source);
        }
        // After a web process failure before the first load, the exit hooks are skipped and the
        // fatal code is returned.
        if (fatal_) {
            return kExitFatal;
        }
        extensions_.run_exit(*this);
        return 0;
    }

  private:
    // Order matters: the signals connect before anything loads, the bridge attaches before
    // show_and_load starts the load, and the window is stored before run_window_created so
    // find_window already finds it inside the hook.
    void create_window(const WindowConfig& config) {
        auto window = std::make_unique<GtkHostWindow>(
            config, context_.window_icon_rgba, web_context_,
            [this](GtkHostWindow& source, const WindowEvent& event) {
                on_window_event(source, event);
            });
        // Both handlers take the host, not the window, as data, because page_loaded_ and the
        // reload count belong to the whole run.
        WebKitWebView* web_view = window->web_view();
        g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
        g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), this);

        // The page bridge attaches here: the web view exists and has not loaded anything yet, so
        // the bridge's injected script runs before the page's own.
        if (Status attached = attach_page_bridge(*window); !attached) {
            throw std::runtime_error(attached.error().message);
        }

        // The reference is taken before the move, since window is empty afterwards.
        GtkHostWindow& created = *window;
        windows_.push_back(std::move(window));
        extensions_.run_window_created(*this, created);
        created.show_and_load();
    }

    // Asks each live window to close; the loop then quits through the Destroyed event of the last
    // one. If no window is open, no such event will come, so the loop is quit here. Returning
    // G_SOURCE_CONTINUE keeps the handler for later signals.
    static gboolean on_stop_signal(gpointer data) {
        auto* self = static_cast<GtkApplicationHost*>(data);
        try {
            log::debug("stop signal: closing the windows");
            bool any_open = false;
            for (auto& window : self->windows_) {
                if (window->alive()) {
                    any_open = true;
                    if (Status closed = window->close(); !closed) {
                        log::error("stop signal: " + closed.error().message);
                    }
                }
            }
            if (!any_open) {
                gtk_main_quit();
            }
        } catch (...) {
            // Whatever went wrong, the process must still end when asked to.
            gtk_main_quit();
        }
        return G_SOURCE_CONTINUE;
    }

    // Extensions see every event first. A Destroyed window already reports itself dead, so with
    // one window the count is 0 and the loop ends.
    void on_window_event(GtkHostWindow& window, const WindowEvent& event) {
        extensions_.run_window_event(*this, window, event);
        if (event.kind == WindowEvent::Kind::Destroyed && find_window_alive_count() == 0) {
            gtk_main_quit();
        }
    }

    // Counts the windows whose GtkWindow still exists.
    size_t find_window_alive_count() const {
        size_t count = 0;
        for (const auto& window : windows_) {
            count += window->alive() ? 1 : 0;
        }
        return count;
    }

    // page_loaded_ is set outside the try because the web process handler depends on it. Each
    // commit before the first paint adds a draw handler that runs after the default one.
    static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<GtkApplicationHost*>(data);
        if (event == WEBKIT_LOAD_FINISHED) {
            self->page_loaded_ = true;
        }
        try {
            if (event == WEBKIT_LOAD_COMMITTED) {
                log::timing_mark("page-committed");
                if (!self->first_paint_seen_) {
                    g_signal_connect_after(web_view, "draw", G_CALLBACK(on_first_draw), self);
                }
            } else if (event == WEBKIT_LOAD_FINISHED) {
                log::timing_mark("page-loaded");
            }
        } catch (...) {
            log::error("following the page load: unexpected exception");
        }
    }

    // Disconnects every handler of this function with this data, so only the first draw is marked;
    // returning FALSE lets drawing go on.
    static gboolean on_first_draw(GtkWidget* widget, cairo_t*, gpointer data) {
        auto* self = static_cast<GtkApplicationHost*>(data);
        self->first_paint_seen_ = true;
        g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_draw),
                                             data);
        try {
            log::timing_mark("first-paint");
        } catch (...) {
            log::error("marking the first paint: unexpected exception");
        }
        return FALSE;
    }

    // A web process that cannot start (or dies) before the page has loaded means the web view
    // cannot be used: the "Error" dialog, then a fatal end. Later deaths reload the page.
    static void on_web_process_gone(WebKitWebView* web_view,
                                    WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<GtkApplicationHost*>(data);
        try {
            const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                              : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                  ? "exceeded its memory limit"
                                  : "was terminated";
            // Before any load has finished the web view counts as unusable: the dialog blocks
            // until closed, then fatal_ makes run() return kExitFatal.
            if (!self->page_loaded_) {
                std::cerr << "erro ao rodar o Zeridizora ZELKORA: the web process " << why
                          << " before the page loaded\n";
                show_web_view_error_dialog();
                self->fatal_ = true;
                gtk_main_quit();
                return;
            }
            log::error(std::string("the web process ") + why + "; reloading the page");
            // Reloads are counted over all windows; after kMaxReloads a later death only produces
            // the log line.
            if (self->reloads_ < kMaxReloads) {
                ++self->reloads_;
                webkit_web_view_reload(web_view);
            }
        } catch (const std::exception& e) {
            log::error(std::string("handling the web process end: ") + e.what());
        } catch (...) {
            log::error("handling the web process end: unknown exception");
        }
    }

    // Both references belong to the caller of run_application and must outlive the host.
    const AppContext& context_;
    ExtensionList& extensions_;
    PageServer server_;
    // One reference, held from run() until the destructor.
    WebKitWebContext* web_context_ = nullptr;
    // Nothing is erased during a run; a destroyed window stays here with alive() false.
    std::vector<std::unique_ptr<GtkHostWindow>> windows_;
    std::vector<guint> fd_watches_;
    // Set by the first finished load of any window and never reset.
    bool page_loaded_ = false;
    bool first_paint_seen_ = false;
    bool fatal_ = false;
    int reloads_ = 0;
};

}  // namespace

// The backend choice and the names are set before gtk_init_check, so GTK sees them when it
// initializes.
int run_application(const AppContext& context, ExtensionList& extensions) {
    try {
        // X11 first (also through XWayland): keeping above others, moving and sizing the window
        // are not available to clients on Wayland itself.
        gdk_set_allowed_backends("x11,*");
        g_set_prgname(std::string(context.identity.package_name).c_str());
        g_set_application_name(std::string(context.identity.product_name).c_str());
        // gtk_init_check returns false instead of aborting when no display opens, so the message
        // can name DISPLAY or its absence.
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = g_getenv("DISPLAY");
            std::cerr << "erro ao rodar o Zeridizora ZELKORA: cannot open the display"
                      << (display != nullptr ? std::string(" ") + display
                                             : std::string(" (DISPLAY is not set)"))
                      << "\n";
            return kExitFatal;
        }
        log::timing_mark("event-loop-ready");
        // The host lives in this frame for the whole loop, so the callbacks' data pointers stay
        // valid while gtk_main runs.
        GtkApplicationHost host(context, extensions);
        return host.run();
    } catch (const std::exception& e) {
        std::cerr << "erro ao rodar o Zeridizora ZELKORA: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "erro ao rodar o Zeridizora ZELKORA: unknown error\n";
    }
    return kExitFatal;
}

}  // namespace zelkora::gtk
