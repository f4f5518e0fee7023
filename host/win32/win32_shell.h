// The Windows backend: a Win32 message loop on the main thread, frameless top-level windows
// whose client area hosts a WebView2 controller, and notification-area icons with popup menus.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/os.h"
#include "host/shell.h"
#include "host/win32/engine_loader.h"

namespace hlasivo::win32 {

class Win32Window;
class Win32Tray;

// Private window messages of the backend.
enum : UINT {
  kMsgTask = WM_APP + 1,  // the message window: run the posted tasks
  kMsgExit,               // the message window: end the loop
  kMsgTray,               // a tray window: the icon's mouse activity
};

class Win32Shell final : public Shell {
 public:
  Win32Shell();
  ~Win32Shell() override;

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
  std::pair<int, int> systemIconSize() const override;
  Result<RgbaImage> loadIconResource(int id, int width, int height) const override;
  std::optional<std::string> knownFolder(FolderKind kind) const override;
  const OsServices& os() const override { return systemOs(); }
  ProtocolStyle protocolStyle() const override { return ProtocolStyle::HostSuffix; }
  const char* osName() const override { return "windows"; }

  // For the backend's own parts (main thread).
  ShellEvents* events() const { return events_; }
  const EngineLoader& engine() const { return engine_; }
  Win32Window* findWindow(const std::string& label);
  void windowGone(Win32Window* window);
  void trayGone(Win32Tray* tray) { trays_.erase(tray); }
  // Runs the message loop until `done` answers true (waiting for the engine).
  void pumpUntil(const std::function<bool()>& done);

 private:
  static LRESULT CALLBACK messageWindowProc(HWND, UINT, WPARAM, LPARAM);
  void drain();

  DWORD mainThread_ = 0;
  HWND messageWindow_ = nullptr;
  ShellEvents* events_ = nullptr;
  EngineLoader engine_;
  bool comReady_ = false;

  mutable std::mutex mutex_;  // guards the queue and the exit code
  std::deque<std::function<void()>> queue_;
  std::optional<int> exitCode_;
  bool quitPosted_ = false;

  std::map<std::string, std::unique_ptr<Win32Window>> windows_;
  std::vector<std::unique_ptr<Win32Window>> destroyed_;  // kept so stale pointers stay readable
  std::set<Win32Tray*> trays_;
};

// A monitor as the core sees it (physical pixels).
Monitor monitorFromHandle(HMONITOR monitor);
// The effective DPI of a monitor / a window, 96 where the system cannot tell.
UINT monitorDpi(HMONITOR monitor);
UINT windowDpi(HWND window);
int systemMetricForDpi(int index, UINT dpi);
// An icon handle from straight RGBA pixels (null on failure).
HICON iconFromRgba(const RgbaImage& image);

}  // namespace hlasivo::win32
