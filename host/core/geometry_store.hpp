#pragma once

// Follows each window's size, position and flags in memory, restores them when the window is
// created, and writes them to the state file at exit. Works over the Window interface, so the
// rules are checked against fake windows and monitors.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/window.hpp"
#include "core/window_state.hpp"

namespace zelkora {

// True when (x, y), (x + width, y), (x, y + height) or (x + width, y + height) lies on `monitor`.
bool record_corner_on(const WindowRecord& record, const Monitor& monitor);

class GeometryStore {
  public:
    GeometryStore() = default;
    explicit GeometryStore(WindowRecords records) : records_(std::move(records)) {}

    // Start-up: the file's records, or none at all when it cannot be used.
    void load(const std::string& path);

    // Window created: restore it, then make sure it has a record to follow.
    void window_created(Window& window);
    void restore(Window& window);

    void close_requested(Window& window);
    void moved(Window& window, PhysicalPosition position);
    void resized(Window& window, PhysicalSize size);

    // Exit: refresh the records of the windows that still exist, then write the file. Returns
    // an empty text on success, else what failed.
    using FindWindow = std::function<Window*(std::string_view label)>;
    std::string save(const std::string& path, const FindWindow& find_window);

    WindowRecords records() const;

  private:
    // Caller holds map_mutex_.
    void update_from(Window& window, WindowRecord& record);
    bool apply(Window& window, const WindowRecord& record);
    bool restoring() const { return restoring_.load(); }

    mutable std::mutex map_mutex_;
    WindowRecords records_;
    // Held while a record is applied. The event handlers only look whether a restore is under
    // way and never wait: the moves and resizes a restore causes must not be recorded, and
    // try_lock on a mutex the same thread holds is undefined, hence the flag beside it.
    std::mutex restore_mutex_;
    std::atomic<bool> restoring_{false};
};

}  // namespace zelkora
