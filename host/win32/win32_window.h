// A frameless top-level window whose client area is one child window hosting a WebView2
// controller, and the web view itself.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/program_config.h"
#include "host/shell.h"
#include "host/win32/com.h"

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2Deferral;

namespace hlasivo::win32 {

class Win32Shell;
class Win32Window;

// Registers the backend's window classes (once, from the shell).
void registerWindowClasses();

class Win32Webview final : public NativeWebview {
 public:
  Win32Webview(Win32Shell& shell, Win32Window& window, std::string label, WebviewSetup setup);
  ~Win32Webview() override;

  const std::string& label() const override { return label_; }
  Status evaluateScript(const std::string& script) override;
  std::string url() const override;
  PhysicalPosition position() const override { return {0, 0}; }
  PhysicalSize size() const override;

  // Creates the engine objects inside `host` and starts loading `address`.
  Status create(HWND host, const WindowConfig& config);
  void setBounds(const RECT& bounds);
  // Ends the engine objects (the page closed itself, or the window goes).
  void close();
  bool closed() const { return !controller_; }

 private:
  void installHandlers();
  void onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args);

  Win32Shell& shell_;
  Win32Window& window_;
  std::string label_;
  WebviewSetup setup_;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> webview_;
};

class Win32Window final : public NativeWindow {
 public:
  Win32Window(Win32Shell& shell, const WindowConfig& config);
  ~Win32Window() override;
  Status build(const std::optional<RgbaImage>& icon, const WebviewSetup& setup);

  const std::string& label() const override { return label_; }
  NativeWebview* webview() override { return webview_ && !webview_->closed() ? webview_.get() : nullptr; }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status setFocus() override;
  Status startDragging() override;
  Status popupMenu(const std::vector<MenuEntry>& entries, std::optional<PhysicalPosition> at) override;
  Status requestClose() override;
  Result<WindowState> state() const override;
  Result<PhysicalSize> innerSize() const override;
  Result<PhysicalSize> outerSize() const override;
  Result<PhysicalPosition> innerPosition() const override;
  Result<PhysicalPosition> outerPosition() const override;
  double scaleFactor() const override;
  Theme theme() const override;
  std::string title() const override;
  std::optional<Monitor> currentMonitor() const override;

  HWND handle() const { return hwnd_; }
  void destroy();
  // The page closed itself: the host child window goes, the window stays.
  void closeWebviewByPage();
  // Focus of the web view, reported as the window's.
  void onFocus(bool focused);
  // A press in the page's resize band at `edge` ("top", "bottom-left", ...): the system's
  // sizing loop starts there; any other text is ignored.
  void startResizeFromPage(std::string_view edge);

  static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK hostProc(HWND, UINT, WPARAM, LPARAM);

 private:
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT hitTest(POINT screen) const;
  void emit(const WindowEvent& event);
  void layoutHost();
  void showPendingPopup();

  Win32Shell& shell_;
  WindowConfig config_;
  std::string label_;
  HWND hwnd_ = nullptr;
  HWND host_ = nullptr;
  HICON icon_ = nullptr;
  std::unique_ptr<Win32Webview> webview_;
  bool focused_ = false;
  PhysicalSize lastSize_{};
  PhysicalPosition lastPosition_{};
  UINT lastDpi_ = 96;
  Theme lastTheme_ = Theme::Light;
  struct PendingPopup {
    std::vector<MenuEntry> entries;
    POINT at;
  };
  std::optional<PendingPopup> pendingPopup_;
};

// The system's app theme (the personalisation setting "apps use light theme").
Theme systemTheme();

}  // namespace hlasivo::win32
