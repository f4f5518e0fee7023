// A WebKitGTK web view with the message transport's relay installed, filling a GTK window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "ground/rate_limit.h"
#include "host/shell.h"

namespace hlasivo::gtk {

class GtkShell;
class GtkNativeWindow;

// The serialised origin of the document `view` shows ("https://host[:port]"); empty when it
// shows none, or one of no origin that can be written.
std::string documentOrigin(WebKitWebView* view);

class GtkNativeWebview final : public NativeWebview {
 public:
  GtkNativeWebview(GtkShell& shell, GtkNativeWindow& window, WebKitWebContext* context, std::string label,
                   WebviewSetup setup);
  ~GtkNativeWebview() override;

  const std::string& label() const override { return label_; }
  Status evaluateScript(const std::string& script) override;
  std::string url() const override;
  PhysicalPosition position() const override { return {0, 0}; }
  PhysicalSize size() const override;

  WebKitWebView* view() const { return view_; }
  GtkNativeWindow& window() const { return window_; }
  const WebviewSetup& setup() const { return setup_; }
  bool servesScheme(const std::string& scheme) const;
  // The widget is going away (the page closed it, or the window goes).
  void detach();
  // Loads the address the view starts at, and loads it again when the page's process ends
  // without being asked to (a crash, the memory limit): at most three times a
  // minute, so that a crash loop ends.
  void start(const std::string& url);
  // The message transport's handler name, for this run.
  static const char* messageHandlerName();

 private:
  void installUserContent(WebKitUserContentManager* content);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data);
  static gboolean onTlsFailed(WebKitWebView* view, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data);
  // The shell's own page for a service page that could not be loaded (web/offline.html): why,
  // and how many times in a row, with the address to try again.
  void showLoadFailure(const std::string& address, const char* reason);
  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);

  GtkShell& shell_;
  GtkNativeWindow& window_;
  std::string label_;
  WebviewSetup setup_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  gulong messageSignal_ = 0;
  std::string home_;
  static constexpr guint kRecoveryDelayMs = 500;
  RateLimit recoveries_{3, std::chrono::seconds(60)};
  guint recoverySource_ = 0;
  int failuresInARow_ = 0;  // load failures of web pages since one last committed
};

}  // namespace hlasivo::gtk
