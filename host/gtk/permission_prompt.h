// Asks the user, with a native dialog, whether a page may use the microphone, the camera,
// notifications and the like. Nothing is granted without the user's answer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace hlasivo::gtk {

// Handler of WebKitWebView::permission-request; always takes the request.
gboolean askPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer parentWindow);

}  // namespace hlasivo::gtk
