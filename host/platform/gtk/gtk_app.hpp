// Runs the host on GTK 3: the event loop, the extension hooks and the configured windows.
#pragma once

#include "core/app_context.hpp"
#include "core/extension.hpp"

namespace zelkora::gtk {

inline constexpr int kExitFatal = 101;

// Sets up the event loop, runs the extensions' start-up hooks, creates the configured windows,
// runs the loop until the last window has closed, runs the exit hooks and returns the process
// exit code: 0 after a normal end (or what a start-up hook asked for), 101 after a fatal
// start-up error, whose message is written to the standard error stream.
int run_application(const AppContext& context, ExtensionList& extensions);

}  // namespace zelkora::gtk
