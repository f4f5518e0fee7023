// A WebView2 web view filling a window's host child window: its environment, its controller,
// its start-up scripts and the engine events it turns into the core's.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "config/program_config.h"
#include "ground/rate_limit.h"
#include "host/shell.h"
#include "host/win32/com.h"

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceRequestedEventArgs;

namespace hlasivo::win32 {

class Win32Shell;
class Win32Window;

class Win32Webview final : public NativeWebview {
 public:
  Win32Webview(Win32Shell& shell, Win32Window& window, std::string label, WebviewSetup setup);
  ~Win32Webview() override;

  const std::string& label() const override { return label_; }
  Status evaluateScript(const std::string& script) override;
  std::string url() const override;
  PhysicalPosition position() const override { return {0, 0}; }
  PhysicalSize size() const override;

  // Creates the engine objects inside `host` and starts loading the window record's address.
  Status create(HWND host, const WindowConfig& config);
  void setBounds(const RECT& bounds);
  // The window moved: the engine's popups open at its new place.
  void parentMoved();
  // The window was minimised (the engine hidden) or restored from it (shown again).
  void setMinimised(bool minimised);
  // Moves the keyboard focus into the page; false when there is no engine to take it.
  bool moveFocus();
  // The window's DPI changed: the resize bands take the sizing frame's widths at it.
  void scaleChanged(UINT dpi);
  // Ends the engine objects (the page closed itself, or the window goes).
  void close();
  // New engine objects in the same host window, at the page the view showed (its browser
  // process failed).
  Status recreate();
  bool closed() const { return !controller_; }

 private:
  // The steps of `create`, in order; each waits for the engine where the engine answers later.
  Status createEngine(const WindowConfig& config);
  Status createEnvironment(const WindowConfig& config);
  Status createController(HWND host, const WindowConfig& config);
  void applySettings(const WindowConfig& config);
  void installHandlers();
  void interceptSchemes();
  Status addStartupScripts(const WindowConfig& config);

  void onMessage(std::string text, std::string documentUrl);
  void onProcessFailed(int kind);  // a COREWEBVIEW2_PROCESS_FAILED_KIND
  void onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args);

  Win32Shell& shell_;
  Win32Window& window_;
  std::string label_;
  WebviewSetup setup_;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> webview_;
  HWND host_ = nullptr;
  WindowConfig config_;
  bool minimised_ = false;
  // Recoveries from failed engine processes: at most three a minute.
  RateLimit recoveries_{3, std::chrono::seconds(60)};
  // The DPI the resize bands are sized for (0: the window has none) and the id of their
  // start-up script, as the engine gave it (shared with its completion handler).
  UINT bandsDpi_ = 0;
  std::shared_ptr<std::wstring> bandsScriptId_ = std::make_shared<std::wstring>();
};

}  // namespace hlasivo::win32
