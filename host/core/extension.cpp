/*
 * Runs the installed extensions' hooks in installation order. Start-up hooks may end the run and
 * let exceptions through; window and exit hooks go through run_guarded, which logs an exception
 * with the extension's name and moves on to the next extension.
 */
#include "core/extension.hpp"

#include <exception>
#include <string>

#include "core/log.hpp"

namespace zelkora {
namespace {

template <class Hook>
void run_guarded(Extension& extension, std::string_view hook_name, Hook&& hook) {
    try {
        hook();
    } catch (const std::exception& e) {
        log::error(std::string(extension.name()) + " " + std::string(hook_name) +
                   " failed: " + e.what());
    } catch (...) {
        log::error(std::string(extension.name()) + " " + std::string(hook_name) +
                   " failed with an unknown exception");
    }
}

}  // namespace

void ExtensionList::install(std::unique_ptr<Extension> extension) {
    extensions_.push_back(std::move(extension));
}

std::optional<int> ExtensionList::run_startup(Application& app) {
    for (auto& extension : extensions_) {
        // The count rises before the hook runs, so an extension whose start-up hook returned an
        // exit code or threw still gets its exit hook.
        ++started_;
        std::optional<int> exit_code = extension->on_startup(app);
        if (exit_code) {
            return exit_code;
        }
    }
    return std::nullopt;
}

void ExtensionList::run_window_created(Application& app, Window& window) {
    for (auto& extension : extensions_) {
        run_guarded(*extension, "window-created hook",
                    [&] { extension->on_window_created(app, window); });
    }
}

void ExtensionList::run_window_event(Application& app, Window& window, const WindowEvent& event) {
    for (auto& extension : extensions_) {
        run_guarded(*extension, "window-event hook",
                    [&] { extension->on_window_event(app, window, event); });
    }
}

void ExtensionList::run_exit(Application& app) {
    // Extensions installed after start-up, or never reached because an earlier one ended it, lie
    // beyond started_ and get no exit hook.
    for (size_t i = 0; i < started_ && i < extensions_.size(); ++i) {
        run_guarded(*extensions_[i], "exit hook", [&] { extensions_[i]->on_exit(app); });
    }
}

}  // namespace zelkora
