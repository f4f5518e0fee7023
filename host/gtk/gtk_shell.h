// The Linux desktop backend: the GTK main loop on the main thread, GTK windows holding
// WebKitGTK web views, and StatusNotifierItem trays on the session bus.
//
// Implemented:
// - frameless, resizable windows centred in the work area, with the window events the
//   core turns into page events (resize, move, focus, blur, scale, theme), the close request,
//   dragging and the page's context menus (gtk_window, gtk_menu);
// - WebKitGTK web views with the start-up scripts in the top-level document only, the custom
//   schemes (read with the core's body limit, answered from any thread), the message transport
//   through an isolated world and the engine's reply channel, and a report of every new
//   top-level document (gtk_webview, web_context, scheme_responder);
// - the StatusNotifierItem tray with its dbusmenu menu (tray_sni); the application by its
//   identifier, and the page's notifications as its own (desktop_notifications); the Czech
//   permission prompt, whose answers the profile keeps (permission_prompt, permission_store,
//   texts); the shell's own page for a service page that cannot be loaded, and a reload when
//   the page's process dies (gtk_webview, web/offline.html); downloads saved into the
//   Downloads folder under names that replace no file, told of on the desktop, asked about
//   first for a document the access table does not know (downloads); the engine's heap
//   thresholds (memory_policy).
// Verified where: the end-to-end tests drive this backend in the real engine under Xvfb with
// openbox, a private session bus, a stand-in notification service and a private sound server
// (tests/e2e); tests/host/gtk covers the parts that run without a display.
// Missing or known to differ from the Windows engine: no WebRTC in Debian 12's WebKitGTK; its
// WebAudio hears silence from a captured microphone.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/shell.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _GtkApplication GtkApplication;

namespace hlasivo::gtk {

class GtkNativeWindow;
class WebContext;
class SniTray;
class DesktopNotifications;

class GtkShell final : public Shell {
 public:
  GtkShell();
  ~GtkShell() override;

  // Shell
  int run(ShellEvents& events) override;
  void post(std::function<void()> task) override;
  bool onMainThread() const override;
  void requestExit(int code) override;
  Result<NativeWindow*> createWindow(const WindowConfig& config, const std::optional<RgbaImage>& icon,
                                     const WebviewSetup& setup) override;
  void destroyWindow(const std::string& label) override;
  Result<std::unique_ptr<NativeTray>> createTray(const TrayDescription& description) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primaryMonitor() const override;
  PhysicalPosition cursorPosition() const override;
  std::pair<int, int> systemIconSize() const override { return iconSize_; }
  Result<RgbaImage> loadIconResource(int id, int width, int height) const override;
  std::optional<std::string> knownFolder(FolderKind kind) const override;
  const OsServices& os() const override { return systemOs(); }
  ProtocolStyle protocolStyle() const override { return ProtocolStyle::Scheme; }
  const char* osName() const override { return "linux"; }

  // For the backend's own parts (main thread).
  ShellEvents* events() const { return events_; }
  // The web context, made with the first window's profile settings.
  WebContext& webContext(const std::string& profileName, const WindowConfig& config);
  // The application the windows belong to (its identifier names them to the desktop), and
  // the page notifications shown as its own; null without a display.
  GtkApplication* application() const { return application_; }
  DesktopNotifications* notifications() const { return notifications_.get(); }
  GtkNativeWindow* findWindow(const std::string& label);
  // A window was destroyed by the window system: keep the object, report it.
  void windowGone(GtkNativeWindow* window);
  void trayGone(SniTray* tray) { trays_.erase(tray); }

 private:
  void drain();

  bool displayOpen_ = false;
  std::string displayError_;
  std::thread::id mainThread_;
  std::pair<int, int> iconSize_{0, 0};
  ShellEvents* events_ = nullptr;
  GMainLoop* loop_ = nullptr;

  mutable std::mutex mutex_;  // guards the queue and the exit code
  std::deque<std::function<void()>> queue_;
  bool drainScheduled_ = false;
  std::optional<int> exitCode_;

  std::unique_ptr<WebContext> webContext_;
  GtkApplication* application_ = nullptr;
  std::unique_ptr<DesktopNotifications> notifications_;
  std::map<std::string, std::unique_ptr<GtkNativeWindow>> windows_;
  std::vector<std::unique_ptr<GtkNativeWindow>> destroyed_;  // kept so stale pointers stay readable
  std::set<SniTray*> trays_;
  std::vector<unsigned> signalSources_;  // the stop signals, watched from the main loop
};

// Physical pixels from GTK's logical units.
inline int32_t toPhysical(int logical, int scale) { return int32_t(logical) * int32_t(scale); }

}  // namespace hlasivo::gtk
