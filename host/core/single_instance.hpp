#pragma once

// The single-instance extension: the first copy holds the lock and listens; a later start hands
// its working directory and arguments over and ends with exit code 0 before any window exists.

#include <functional>
#include <string>
#include <vector>

#include "core/extension.hpp"
#include "core/handover.hpp"
#include "core/instance_guard.hpp"

namespace zelkora {

class SingleInstance : public Extension {
  public:
    using Callback = std::function<void(Application&, const Handover&)>;

    SingleInstance(std::string identifier, std::vector<std::string> arguments, Callback callback,
                   GuardTiming timing = {});

    std::string_view name() const override { return "single-instance"; }
    // Throws when the guard cannot work at all (no usable runtime folder, lock or socket).
    std::optional<int> on_startup(Application& app) override;
    void on_exit(Application& app) override;

  private:
    bool accept_peers(Application& app);

    std::string identifier_;
    std::vector<std::string> arguments_;
    Callback callback_;
    GuardTiming timing_;
    InstanceGuard guard_;
};

// The program's callback: brings `main` back from the taskbar, shows it and gives it the focus;
// each request's failure is ignored and the hand-over's contents are not used.
void bring_main_forward(Application& app, const Handover& handover);

// The working directory, or the empty text when it cannot be read.
std::string current_working_dir();

}  // namespace zelkora
