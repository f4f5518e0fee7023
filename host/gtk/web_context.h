// The one WebKit web context of the process: the persistent profile, the custom protocols,
// downloads and the certificate a development build trusts for the service host.
#pragma once

#include <webkit2/webkit2.h>

#include <set>
#include <string>

#include "config/program_config.h"

namespace hlasivo::gtk {

class GtkShell;

class WebContext {
 public:
  // The profile folders are named `profileName`, unless the window record names its own.
  WebContext(GtkShell& shell, const std::string& profileName, const WindowConfig& config);
  ~WebContext();
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  WebKitWebContext* context() const { return context_; }
  // Registers a custom protocol with the engine once: secure and CORS-enabled.
  void ensureScheme(const std::string& scheme);
  // Has the engine resolve the host of a web address the first load will ask for, while the
  // window and its web view are made (the engine's network process starts for it too).
  void prefetchHostOf(const std::string& address);

 private:
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static void onInitializeNotificationPermissions(WebKitWebContext* context, gpointer self);
  void trustDevelopmentCertificate();

  GtkShell& shell_;
  WebKitWebsiteDataManager* dataManager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::set<std::string> schemes_;
  std::string dataFolder_;  // empty: a profile that keeps nothing
};

}  // namespace hlasivo::gtk
