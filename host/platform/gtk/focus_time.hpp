// A timestamp for focus requests made outside of input event handlers.
#pragma once

#include <gtk/gtk.h>

namespace zelkora::gtk {

// GTK's current event time is 0 outside of event handlers, and window managers with focus-
// stealing prevention may refuse such a request; on X11 the server's own time is used then.
// Kept apart from the other window code because the X11 headers define macros such as Status.
guint32 focus_time(GtkWindow* window);

}  // namespace zelkora::gtk
