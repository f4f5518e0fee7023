/*
 * Turns a tree of menu entries into GTK widgets, calling itself for submenus. Each choosable item
 * carries its own id, which the activate handler copies and posts to the shell's queue.
 */
#include "host/gtk/gtk_menu.h"

#include <string>

#include "host/gtk/gtk_shell.h"

namespace hlasivo::gtk {

namespace {

constexpr const char* kItemId = "hlasivo-menu-id";

void onActivate(GtkMenuItem* item, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId));
  shell->post([shell, id] {
    // The events pointer is read when the task runs, since it is null once the loop has ended.
    if (ShellEvents* events = shell->events()) events->menuEvent(id);
  });
}

}  // namespace

GtkWidget* buildMenu(GtkShell& shell, const std::vector<MenuEntry>& entries) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    if (entry.kind == MenuEntry::Kind::Separator) {
      item = gtk_separator_menu_item_new();
    } else if (entry.kind == MenuEntry::Kind::Check) {
      item = gtk_check_menu_item_new_with_label(entry.text.c_str());
      // Set before the handler is connected: changing the check mark emits "activate", which would
      // otherwise report a choice nobody made.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    } else {
      item = gtk_menu_item_new_with_label(entry.text.c_str());
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuEntry::Kind::Submenu) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), buildMenu(shell, entry.children));
    } else if (entry.kind != MenuEntry::Kind::Separator) {
      // The item owns this copy of the id and frees it with itself.
      g_object_set_data_full(G_OBJECT(item), kItemId, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(onActivate), &shell);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return menu;
}

}  // namespace hlasivo::gtk
