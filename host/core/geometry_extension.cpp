/*
 * Connects GeometryStore to the extension hooks: it loads saved records at start-up without ever
 * stopping it, forwards window creation and three event kinds, and saves at exit.
 */
#include "core/geometry_extension.hpp"

#include "core/log.hpp"

namespace zelkora {

std::optional<int> GeometryPersistence::on_startup(Application&) {
    store_.load(state_path_);
    return std::nullopt;
}

void GeometryPersistence::on_window_created(Application&, Window& window) {
    store_.window_created(window);
}

void GeometryPersistence::on_window_event(Application&, Window& window, const WindowEvent& event) {
    switch (event.kind) {
        case WindowEvent::Kind::CloseRequested:
            store_.close_requested(window);
            break;
        case WindowEvent::Kind::Moved:
            store_.moved(window, event.position);
            break;
        case WindowEvent::Kind::Resized:
            store_.resized(window, event.size);
            break;
        // Focus changes, state changes and destruction leave the store alone.
        default:
            break;
    }
}

void GeometryPersistence::on_exit(Application& app) {
    if (state_path_.empty()) {
        return;
    }
    // The lookup lets save refresh the record of each window still found; an empty error text
    // means the write succeeded.
    const std::string error =
        store_.save(state_path_, [&app](std::string_view label) { return app.find_window(label); });
    if (!error.empty()) {
        log::error("window geometry: " + error);
    }
}

}  // namespace zelkora
