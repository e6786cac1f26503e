// Attaches the page bridge to a host window's web view: the injected script with its request
// key, the bridge endpoint's scheme handler, and the script message channel.
#pragma once

#include "platform/gtk/gtk_window.hpp"

namespace zelkora::gtk {

// Call once per window, after its web view exists and before it loads anything, so the bridge
// script runs before the page's own. The bridge lives as long as the web view. Fails only when
// no request key can be drawn.
Status attach_page_bridge(GtkHostWindow& window);

}  // namespace zelkora::gtk
