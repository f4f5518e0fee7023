// X11 specifics kept out of the other sources: Xlib's macros clash with our names.
#pragma once

#include <gtk/gtk.h>

namespace hlasivo::gtk {

// A current timestamp of the window system for requests made outside an input event
// (window managers refuse focus requests that carry none).
guint32 windowSystemTime(GtkWidget* widget);

}  // namespace hlasivo::gtk
