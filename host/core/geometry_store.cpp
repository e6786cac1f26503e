#include "core/geometry_store.hpp"

namespace zelkora {

namespace {

bool point_on(std::int64_t px, std::int64_t py, const Monitor& m) {
    const std::int64_t left = m.position.x, top = m.position.y;
    return left <= px && px < left + m.size.width && top <= py && py < top + m.size.height;
}

// The value of a query, or `fallback` when the windowing layer cannot answer.
template <class T>
T value_or(const Result<T>& result, T fallback) {
    return result.ok() ? result.value() : fallback;
}

}  // namespace

bool record_corner_on(const WindowRecord& r, const Monitor& monitor) {
    // 64-bit sums: a stored position near the 32-bit limit plus a width must not wrap around.
    const std::int64_t left = r.x, top = r.y;
    const std::int64_t right = left + r.width, bottom = top + r.height;
    return point_on(left, top, monitor) || point_on(right, top, monitor) ||
           point_on(left, bottom, monitor) || point_on(right, bottom, monitor);
}

void GeometryStore::load(const std::string& path) {
    WindowRecords loaded = load_window_state(path);
    std::lock_guard lock(map_mutex_);
    records_ = std::move(loaded);
}

void GeometryStore::window_created(Window& window) {
    restore(window);
    std::lock_guard lock(map_mutex_);
    records_.try_emplace(window.label());
}

void GeometryStore::restore(Window& window) {
    std::lock_guard restore_lock(restore_mutex_);
    restoring_ = true;
    std::lock_guard lock(map_mutex_);
    const std::string& label = window.label();
    const auto it = records_.find(label);
    if (it != records_.end() && it->second != WindowRecord{}) {
        apply(window, it->second);
    } else {
        // Nothing saved: follow the window from what it is now, then bring it up as usual.
        WindowRecord own;
        if (const auto size = window.inner_size()) {
            own.width = size.value().width;
            own.height = size.value().height;
        }
        if (const auto position = window.outer_position()) {
            own.x = position.value().x;
            own.y = position.value().y;
        }
        own.maximized = value_or(window.is_maximized(), false);
        own.visible = value_or(window.is_visible(), true);
        own.decorated = value_or(window.is_decorated(), true);
        own.fullscreen = value_or(window.is_fullscreen(), false);
        records_[label] = own;
        (void)window.show();
        (void)window.focus();
    }
    restoring_ = false;
}

bool GeometryStore::apply(Window& window, const WindowRecord& record) {
    if (!window.set_decorated(record.decorated)) {
        return false;
    }
    // Only where the saved place is still (at least partly) on a screen; otherwise the system's
    // own placement stands. A maximized window goes back to where it was before maximizing.
    const auto monitors = window.monitors();
    if (!monitors) {
        return false;
    }
    for (const Monitor& monitor : monitors.value()) {
        if (record_corner_on(record, monitor)) {
            const PhysicalPosition position = record.maximized
                                                  ? PhysicalPosition{record.prev_x, record.prev_y}
                                                  : PhysicalPosition{record.x, record.y};
            if (!window.set_outer_position(position)) {
                return false;
            }
        }
    }
    if (!window.set_inner_size({record.width, record.height})) {
        return false;
    }
    if (record.maximized && !window.maximize()) {
        return false;
    }
    if (!window.set_fullscreen(record.fullscreen)) {
        return false;
    }
    if (record.visible && !(window.show() && window.focus())) {
        return false;
    }
    return true;
}

void GeometryStore::close_requested(Window& window) {
    std::lock_guard lock(map_mutex_);
    const auto it = records_.find(window.label());
    if (it != records_.end()) {
        update_from(window, it->second);
    }
}

void GeometryStore::moved(Window& window, PhysicalPosition position) {
    if (restoring() || value_or(window.is_minimized(), false)) {
        return;
    }
    std::lock_guard lock(map_mutex_);
    WindowRecord& record = records_[window.label()];
    // Windowing layers also report the position a window already had (the first configure
    // after it is mapped at its restored place); only a new position shifts x/y into prev.
    if (record.x == position.x && record.y == position.y) {
        return;
    }
    record.prev_x = record.x;
    record.prev_y = record.y;
    record.x = position.x;
    record.y = position.y;
}

void GeometryStore::resized(Window& window, PhysicalSize size) {
    if (restoring() || value_or(window.is_maximized(), false) ||
        value_or(window.is_minimized(), false)) {
        return;
    }
    std::lock_guard lock(map_mutex_);
    WindowRecord& record = records_[window.label()];
    record.width = size.width;
    record.height = size.height;
}

void GeometryStore::update_from(Window& window, WindowRecord& record) {
    const auto maximized = window.is_maximized();
    if (!maximized) {
        return;
    }
    record.maximized = maximized.value();
    const auto fullscreen = window.is_fullscreen();
    if (!fullscreen) {
        return;
    }
    record.fullscreen = fullscreen.value();
    const auto decorated = window.is_decorated();
    if (!decorated) {
        return;
    }
    record.decorated = decorated.value();
    const auto visible = window.is_visible();
    if (!visible) {
        return;
    }
    record.visible = visible.value();
    // A maximized or minimized window's geometry is not the one to come back to.
    const auto minimized = window.is_minimized();
    if (!minimized || maximized.value() || minimized.value()) {
        return;
    }
    const auto size = window.inner_size();
    if (!size) {
        return;
    }
    if (size.value().width > 0 && size.value().height > 0) {
        record.width = size.value().width;
        record.height = size.value().height;
    }
    if (const auto position = window.outer_position()) {
        record.x = position.value().x;
        record.y = position.value().y;
    }
}

std::string GeometryStore::save(const std::string& path, const FindWindow& find_window) {
    WindowRecords snapshot;
    {
        std::lock_guard lock(map_mutex_);
        for (auto& [label, record] : records_) {
            if (Window* window = find_window(label)) {
                update_from(*window, record);
            }
        }
        snapshot = records_;
    }
    return write_window_state(path, snapshot);
}

WindowRecords GeometryStore::records() const {
    std::lock_guard lock(map_mutex_);
    return records_;
}

}  // namespace zelkora
