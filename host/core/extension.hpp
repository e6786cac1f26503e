// Extensions: the host's behaviour beyond showing the page (the single-instance guard, the
// window geometry store) is built as extensions whose hooks run in installation order:
//
//   on_startup         before any window exists; may end the process with an exit code
//   on_window_created  after a window and its web view exist, before the page is shown
//   on_window_event    close requested, moved, resized, ... (see WindowEvent)
//   on_exit            after the last window has closed, before the process ends
//
// Hooks run on the main thread. A hook that throws is logged and skipped, except at start-up,
// where the failure is fatal like any other start-up failure.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/window.hpp"

namespace zelkora {

// What hooks may ask of the running application.
class Application {
  public:
    virtual ~Application() = default;

    // The window with this label, or null when none exists (yet, or any more).
    virtual Window* find_window(std::string_view label) = 0;

    // Calls on_ready on the main thread whenever fd is readable, until it returns false or the
    // application ends. The caller keeps owning fd.
    virtual void watch_readable(int fd, std::function<bool()> on_ready) = 0;
};

struct WindowEvent {
    enum class Kind {
        CloseRequested,  // the user, the system or the page asked the window to close
        Moved,           // position holds the new outer position
        Resized,         // size holds the new inner size
        Focused,
        Unfocused,
        StateChanged,  // minimised, maximised or full screen changed
        Destroyed,     // the window is gone; hooks must drop references to it
    };
    Kind kind;
    PhysicalPosition position;
    PhysicalSize size;
};

class Extension {
  public:
    virtual ~Extension() = default;

    // For diagnostics only.
    virtual std::string_view name() const = 0;

    // Returns an exit code to end the process here, before any window is created (a second copy
    // that handed over to the first), or nothing to let start-up go on.
    virtual std::optional<int> on_startup(Application&) { return std::nullopt; }
    virtual void on_window_created(Application&, Window&) {}
    virtual void on_window_event(Application&, Window&, const WindowEvent&) {}
    virtual void on_exit(Application&) {}
};

class ExtensionList {
  public:
    void install(std::unique_ptr<Extension> extension);

    // Runs the start-up hooks in order and stops at the first that asks to end the process,
    // returning its exit code. A throwing hook propagates (start-up failures are fatal).
    std::optional<int> run_startup(Application& app);
    void run_window_created(Application& app, Window& window);
    void run_window_event(Application& app, Window& window, const WindowEvent& event);
    // Runs the exit hooks of the extensions whose start-up hook has run, in installation order.
    void run_exit(Application& app);

  private:
    std::vector<std::unique_ptr<Extension>> extensions_;
    size_t started_ = 0;
};

}  // namespace zelkora
