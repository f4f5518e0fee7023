/*
 * Asks the X server for the time on X11, and elsewhere uses the current GTK event's time.
 */
#include "host/gtk/x11_time.h"

#include <gdk/gdkx.h>

namespace hlasivo::gtk {

guint32 windowSystemTime(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  guint32 time = gtk_get_current_event_time();
  return time ? time : GDK_CURRENT_TIME;
}

}  // namespace hlasivo::gtk
