// Zeridizora ZELKORA: the floating timer panel's native host.
#include "core/app_context.hpp"
#include "core/extension.hpp"
#include "core/log.hpp"
#include "platform/gtk/gtk_app.hpp"

int main() {
    zelkora::log::timing_mark("process-start");
    // The context is constant data linked into the executable (the page stays compressed until
    // it is first served), so it is built here on the main thread: no separate thread is needed.
    const zelkora::AppContext context = zelkora::build_app_context();
    zelkora::log::timing_mark("context-built");

    // Extensions, in this order: the single-instance guard, then the window geometry store.
    zelkora::ExtensionList extensions;

    return zelkora::gtk::run_application(context, extensions);
}
