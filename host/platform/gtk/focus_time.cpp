/*
 * Picks the timestamp for a focus request: GTK's current event time, or the X server's own time
 * when no event is current on X11.
 */
#include "platform/gtk/focus_time.hpp"

#include <gdk/gdkx.h>

namespace zelkora::gtk {

guint32 focus_time(GtkWindow* window) {
    guint32 time = gtk_get_current_event_time();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (time == GDK_CURRENT_TIME && gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
        time = gdk_x11_get_server_time(gdk_window);
    }
    return time;
}

}  // namespace zelkora::gtk
