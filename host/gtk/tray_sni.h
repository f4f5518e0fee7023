// A tray icon on Linux: a StatusNotifierItem on the session bus, its menu exported as
// com.canonical.dbusmenu, registered with the StatusNotifierWatcher (again whenever a new
// watcher appears). Without a session bus the tray is inert: it exists, shows nothing and
// never fails.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "host/shell.h"

namespace hlasivo::gtk {

class GtkShell;

class SniTray final : public NativeTray {
 public:
  SniTray(GtkShell& shell, TrayDescription description);
  ~SniTray() override;
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  const std::string& id() const override { return description_.id; }
  Status update(const TrayDescription& description) override;
  // Leaves the bus: the icon disappears from every host. Idempotent.
  void withdraw();

  // The bus name the item is registered under; empty when inert.
  const std::string& busName() const { return busName_; }

 private:
  void connect();
  void registerWithWatcher();
  void emitItemSignal(const char* name, GVariant* parameters = nullptr);
  void rebuildMenuIndex();
  GVariant* itemProperty(const std::string& name) const;
  GVariant* menuProperty(const std::string& name) const;
  GVariant* layout(int id, int depth) const;
  GVariant* entryProperties(int id) const;
  void menuClicked(int id);
  void iconEvent(TrayIconEvent::Kind kind, MouseButton button, int x, int y);
  void popUpMenu(int x, int y);

  static void onItemCall(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                         const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onItemProperty(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                                  const gchar* property, GError** error, gpointer self);
  static void onMenuCall(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                         const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onMenuProperty(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                                  const gchar* property, GError** error, gpointer self);

  GtkShell& shell_;
  TrayDescription description_;
  GDBusConnection* bus_ = nullptr;
  std::string busName_;
  guint itemObject_ = 0, menuObject_ = 0, watch_ = 0;
  guint32 revision_ = 1;
  // Menu entries by their dbusmenu id (index + 1); children listed per id, 0 being the root.
  std::vector<const MenuEntry*> entries_;
  std::vector<std::vector<int>> children_;
  GtkWidget* popup_ = nullptr;
};

}  // namespace hlasivo::gtk
