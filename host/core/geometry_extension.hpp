#pragma once

// The window geometry extension: loads the state file at start-up, restores and follows each
// window, and writes the file at exit. Every failure here is absorbed: the program runs on.

#include <string>

#include "core/extension.hpp"
#include "core/geometry_store.hpp"

namespace zelkora {

class GeometryPersistence : public Extension {
  public:
    // `state_path` may be empty when no configuration folder is known; nothing is saved then.
    explicit GeometryPersistence(std::string state_path) : state_path_(std::move(state_path)) {}

    std::string_view name() const override { return "window-geometry"; }
    std::optional<int> on_startup(Application& app) override;
    void on_window_created(Application& app, Window& window) override;
    void on_window_event(Application& app, Window& window, const WindowEvent& event) override;
    void on_exit(Application& app) override;

    GeometryStore& store() { return store_; }

  private:
    std::string state_path_;
    GeometryStore store_;
};

}  // namespace zelkora
