// A top-level window (frameless unless its record asks for a frame) whose client area is one
// host child window for the web view (win32_webview.h): placement, hit-testing and resizing,
// the window events, popup menus, the close procedure.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/program_config.h"
#include "host/shell.h"
#include "host/win32/win32_webview.h"

namespace hlasivo::win32 {

class Win32Shell;

// Registers the backend's window classes (once, from the shell).
void registerWindowClasses();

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
  // The engine's browser process is gone: new engine objects take the web view's place.
  void recreateWebview();
  // Focus of the web view, reported as the window's.
  void onFocus(bool focused);
  // The engine lost the keyboard focus: a blur unless the window is still the active one.
  void onEngineFocusLost();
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
