// GTK menus built from the shell's menu entries: a window's popup menu and the tray's own
// popup use the same items.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "host/shell.h"

namespace hlasivo::gtk {

class GtkShell;

// A GTK menu of `entries` (submenus included). A chosen item reaches the shell's events with
// its id on the next turn of the loop, outside the menu's own signal: a handler may replace
// the menu or close the window.
GtkWidget* buildMenu(GtkShell& shell, const std::vector<MenuEntry>& entries);

}  // namespace hlasivo::gtk
