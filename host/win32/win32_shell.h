// The Windows backend: a Win32 message loop on the main thread, frameless top-level windows
// whose client area hosts a WebView2 controller, and notification-area icons with popup menus.
//
// Implemented:
// - frameless windows sized in logical pixels and centred in the work area (cut to it), with
//   minimum size, resize hit-testing and, over the engine's child windows, resize bands of the
//   page's own that follow the window's scale (scripts/resize_bands.js); the window events
//   from Win32 messages (resize, move, focus, blur, scale, theme), the keyboard focus moved
//   into the engine on activation, on the window's focus and when revealed, the close veto,
//   dragging with the primary button (swapped buttons too), the engine told of moves and
//   hidden while minimised, a strip left for an auto-hide taskbar when maximised, the page's
//   popup menus (win32_window, win32_menu);
// - WebView2 web views: browser arguments, profile folder, environment options of our own (the
//   SDK's need WRL, which MinGW lacks), settings, start-up scripts guarded to the top-level
//   document (document_scripts), the local schemes as http://{name}.localhost through resource
//   interception with the core's body limit, the message transport tagged with the sender's
//   address (scripts/ipc_relay.js), ContentLoading reported as a new document, no new windows,
//   the page's close, recovery from failed engine processes (bounded), the request filter by
//   every request source where the engine has it (win32_webview, environment_options,
//   resource_responder);
// - the notification-area icon with its tooltip and menu, added again on "TaskbarCreated",
//   kept pending while the notification area refuses it (win32_tray); the loader DLL taken at run time and the
//   missing-runtime task dialog (engine_loader); the process's application identifier, set before any window
//   (win32_shell); the icon, version and manifest resources (app.rc.in, app.manifest).
// Verified where (host/win32/README.md has the whole table; tests/win32/engine_contract.md the
// engine's contract as the stand-in plays it): under Wine in a private Xvfb display
// (tests/win32): with the SDK's real
// loader and no runtime, the missing-runtime dialog, its link and exit status 101; the
// resources through Wine's loader; against a stand-in engine of ours (tests/win32/
// standin_engine.cpp, completing work later from the message loop, events in their documented
// order) at 96 and 144 DPI: the application identifier, the browser arguments, settings and
// intercepted schemes, that the first navigation waits for every start-up script, both
// transports with the invoke key and the access table, request bodies read only for a call that
// may run and no further than 64 MiB, a request the core drops failed by its responder, large
// results through result channels, the real window's size, placement, hit-testing and sizing
// loop, the tray icon and its real popup menu, the page's popup menus, the window events, moves
// told to the engine, the engine hidden while minimised, dragging with swapped buttons, the
// page's close, quit with status 0; the focus moves, the tray's refusal, process failures,
// preflights and calls without an Origin, the auto-hide strip, the bands' new widths, and no
// engine object touched off the UI thread.
// The registered start-up scripts run in Node's vm contexts and, where Debian's chromium is
// installed, in headless Chromium's frames (tests/win32/document_scripts.mjs): the
// top-level document gets the bridge, cross-origin and same-origin frames keep nothing; and in
// Chromium against the real core (tests/win32_page): both transports, large results, the
// start page, the bands at two pixel ratios, a cross-origin frame.
// Only real Windows with the real WebView2 runtime can confirm: that the engine accepts these
// environment options and controller, delivers WebResourceRequested for
// http://{name}.localhost with the request bodies, and tags host messages with the sender's
// address; that ContentLoading comes before any request or message of the new document; how
// the page renders and behaves (zoom keys, pinch, context menu, drag regions, downloads,
// permission prompts, the page's close raising WindowCloseRequested, large results fetched by
// the page's own script); what the page sees of a request failed with a 500 (the engine has no
// network-error answer for an intercepted request); the drop shadow (Wine's DWM is a stub);
// resizing over the engine's child windows (that the bands build, show their cursors, see the
// press before the page, and that ReleaseCapture frees the pointer for the sizing loop);
// WM_DPICHANGED as the system raises it on a monitor of another scale (sent by the test under
// Wine); emoji in the tray and popup menus (Wine's fonts draw boxes); ProcessPrng (Wine lacks
// it, so the run there takes the BCryptGenRandom fallback).
// Known limits: the resize bands stay over the page while the window is maximised (a press
// there then does nothing, and the page does not get it), and a page can remove them or post
// their message itself (it could only start a resize while its button is down).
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
