// The page's notifications as the application's own (GNotification): they carry the
// application's identifier and icon, go to whichever notification service is on the session
// bus when each is shown (one that starts later is used), and a click on one reveals the
// window of its page before the page hears the click.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

namespace hlasivo::gtk {

class DesktopNotifications {
 public:
  // `application` registered (or not, on a machine without a session bus: nothing is shown).
  explicit DesktopNotifications(GApplication* application);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Handler of WebKitWebView::show-notification: always takes the notification.
  static gboolean onShow(WebKitWebView* view, WebKitNotification* notification, gpointer self);

  // A download's notice: `id` names one download, whose later notices replace its earlier
  // one; a finished one offers to open `folder`.
  enum class Download { Started, Finished, Failed };
  void download(guint64 id, Download state, const std::string& name, const std::string& folder);

 private:
  struct Shown {
    WebKitNotification* notification;  // a reference
    WebKitWebView* view;               // weak: its page's window is revealed on a click
  };
  void show(WebKitWebView* view, WebKitNotification* notification);
  void clicked(guint64 id);
  void forget(guint64 id, bool withdraw);

  GApplication* application_;
  GSimpleAction* clickAction_ = nullptr;
  GSimpleAction* openFolderAction_ = nullptr;
  std::map<guint64, Shown> shown_;
  std::map<guint64, std::string> downloadFolders_;  // the folders a finished download offers
};

}  // namespace hlasivo::gtk
