// Zeridizora ZELKORA: the floating timer panel's native host.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/extension.hpp"
#include "core/geometry_extension.hpp"
#include "core/log.hpp"
#include "core/single_instance.hpp"
#include "core/window_state.hpp"
#include "platform/gtk/gtk_app.hpp"

int main(int argc, char** argv) {
    zelkora::log::timing_mark("process-start");
    // The context is constant data linked into the executable (the page stays compressed until
    // it is first served), so it is built here on the main thread: no separate thread is needed.
    const zelkora::AppContext context = zelkora::build_app_context();
    zelkora::log::timing_mark("context-built");

    // Extensions, in this order: the single-instance guard, then the window geometry store.
    zelkora::ExtensionList extensions;
    const std::string identifier(context.identity.identifier);
    extensions.install(std::make_unique<zelkora::SingleInstance>(
        identifier, std::vector<std::string>(argv, argv + argc), zelkora::bring_main_forward));
    extensions.install(std::make_unique<zelkora::GeometryPersistence>(zelkora::window_state_path(
        std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), identifier)));

    return zelkora::gtk::run_application(context, extensions);
}
