// The one dialog the host shows itself: the web view cannot be created or its web process
// cannot start.
#pragma once

namespace zelkora::gtk {

// Shows the modal "Error" dialog (error icon, one OK button, Escape closes it, link to the
// runtime's package page) and returns when the user has closed it.
void show_web_view_error_dialog();

}  // namespace zelkora::gtk
