// A GTK top-level window with one WebKitGTK web view (gtk_webview.h) filling it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "config/program_config.h"
#include "host/gtk/gtk_webview.h"
#include "host/shell.h"

namespace hlasivo::gtk {

class GtkShell;
class GtkNativeWindow;

// A monitor as the core sees it (physical pixels).
Monitor monitorFromGdk(GdkMonitor* monitor);
// The desktop's theme: dark when the application prefers it or the theme's name says so.
Theme desktopTheme();

class GtkNativeWindow final : public NativeWindow {
 public:
  GtkNativeWindow(GtkShell& shell, const WindowConfig& config);
  ~GtkNativeWindow() override;
  // Builds the widgets and the web view and starts loading; false with an error text on failure.
  Status build(const std::optional<RgbaImage>& icon, const WebviewSetup& setup);

  const std::string& label() const override { return label_; }
  NativeWebview* webview() override { return webview_.get(); }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status setFocus() override;
  // Shown, restored and brought to the front, as the tray's open does (a click on one of its
  // page's notifications).
  void reveal();
  Status startDragging() override;
  Status requestClose() override;
  Status popupMenu(const std::vector<MenuEntry>& entries, std::optional<PhysicalPosition> at) override;
  Result<WindowState> state() const override;
  Result<PhysicalSize> innerSize() const override;
  Result<PhysicalSize> outerSize() const override;
  Result<PhysicalPosition> innerPosition() const override;
  Result<PhysicalPosition> outerPosition() const override;
  double scaleFactor() const override;
  Theme theme() const override;
  std::string title() const override;
  std::optional<Monitor> currentMonitor() const override;

  GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }
  bool destroyed() const { return window_ == nullptr; }
  // Destroys the window without asking (the close procedure's last step).
  void destroy();
  // The web view closed by its page: removed from the window, which stays.
  void closeWebviewByPage();
  // The last mouse button press on the web view, for moving and resizing.
  void rememberPress(const GdkEventButton* event);
  GtkNativeWebview* nativeWebview() { return webview_.get(); }

 private:
  // The steps of build(): the window's own settings and icon; its size and place; the web view
  // filling it, with the page's requests and the mouse handled; the window system's signals.
  void applySettings(const std::optional<RgbaImage>& icon);
  void placeWindow();
  WebKitWebView* addWebview(const WebviewSetup& setup);
  void connectWindowSystem();
  // Which resize band the point (window coordinates, logical) lies in; NONE-like -1 when in none.
  int edgeAt(double x, double y) const;
  void emit(const WindowEvent& event);
  void onConfigure();
  void onStateChanged(GdkWindowState changed, GdkWindowState now);
  void onFocus(bool focused);
  void onScaleChanged();
  void onThemeChanged();
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean onLeave(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static gboolean onPinch(GtkWidget*, GdkEvent* event, gpointer self);

  GtkShell& shell_;
  WindowConfig config_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<GtkNativeWebview> webview_;
  std::unique_ptr<GtkNativeWebview> closedWebview_;  // kept so stale pointers stay readable
  GtkWidget* popup_ = nullptr;                       // the context menu last shown

  // What the window system told us last.
  GdkWindowState windowState_ = GdkWindowState(0);
  bool focused_ = false;
  PhysicalSize lastSize_{};
  PhysicalPosition lastPosition_{};
  bool configured_ = false;
  int lastScale_ = 1;
  Theme lastTheme_ = Theme::Light;
  int cursorEdge_ = -1;
  gulong settingsSignals_[2] = {0, 0};

  // The last button press on the web view.
  struct Press {
    guint button = 0;
    double rootX = 0, rootY = 0;
    guint32 time = 0;
  };
  std::optional<Press> lastPress_;
};

}  // namespace hlasivo::gtk
