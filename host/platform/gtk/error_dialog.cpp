#include "platform/gtk/error_dialog.hpp"

#include <gtk/gtk.h>

namespace zelkora::gtk {

void show_web_view_error_dialog() {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                               "Could not start the WebKitGTK web view.");
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // The link opens in the default browser (GtkLabel's own link handling).
    gtk_message_dialog_format_secondary_markup(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        "Make sure the WebKitGTK 4.1 runtime is installed, or "
        "<a href=\"https://packages.debian.org/stable/libwebkit2gtk-4.1-0\">download it</a>.");
    gtk_dialog_run(GTK_DIALOG(dialog));  // OK, Escape and the window's close all end it
    gtk_widget_destroy(dialog);
}

}  // namespace zelkora::gtk
