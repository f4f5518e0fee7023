// The in-memory backend: a faithful model of the event loop, windows, web views and trays,
// driven by tests. The thread that calls start() or run() is the main thread.
//
// Implemented: every call of the shell interface, recorded for the tests to read (scripts
// evaluated, tray descriptions and updates, popups, window state); custom-protocol requests and
// host messages sent by the test as a document would, with the core's body limit and a
// responder that, dropped unanswered, fails the request; navigation that reports a new
// top-level document and runs the start-up scripts again; failures on request (evaluations,
// threads).
// Verified where: it is the ground the unit tests, the fuzz targets and the in-memory
// benchmarks stand on; what it believes of the real engines is checked against them by the
// end-to-end tests (WebKitGTK) and the Wine tests (the stand-in WebView2).
// Missing: no pixels, no real timing, no other processes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/program_config.h"
#include "host/shell.h"

namespace hlasivo::memory {

class MemoryShell;

// The answer slot of one custom-protocol request sent by a test.
struct PendingResponse {
  std::mutex mutex;
  std::optional<HttpResponse> response;
  // The request ended as a failure rather than a response: its responder was dropped
  // unanswered, or the engine refused the scheme.
  bool failed = false;
  bool answered() {
    std::lock_guard lock(mutex);
    return response.has_value();
  }
  bool hasFailed() {
    std::lock_guard lock(mutex);
    return failed;
  }
};

// The engine's answer to a message posted with a reply channel, as the document receives it.
struct PendingReply {
  std::mutex mutex;
  std::optional<std::string> text;
  bool answered() {
    std::lock_guard lock(mutex);
    return text.has_value();
  }
};

// The OS services as the tests see them: the system's, with a fixed UI language, and thread
// creation that fails when the shell's options ask for it.
class MemoryOs final : public OsServices {
 public:
  explicit MemoryOs(const MemoryShell& shell) : shell_(shell) {}
  Status randomBytes(std::span<uint8_t> out) const override;
  std::string uiLanguage() const override { return "cs-CZ"; }
  uint32_t processId() const override;
  Result<std::unique_ptr<NativeThread>> spawnThread(const std::string& name, size_t stackSize,
                                                    std::function<void()> body) const override;

 private:
  const MemoryShell& shell_;
};

class MemoryWebview final : public NativeWebview {
 public:
  MemoryWebview(MemoryShell& shell, std::string label, std::string url, WebviewSetup setup);
  const std::string& label() const override { return label_; }
  Status evaluateScript(const std::string& script) override;
  std::string url() const override { return url_; }
  PhysicalPosition position() const override { return {0, 0}; }
  PhysicalSize size() const override;

  // Test side.
  const WebviewSetup& setup() const { return setup_; }
  const std::vector<std::string>& scripts() const { return scripts_; }  // evaluated, in order
  void clearScripts() { scripts_.clear(); }
  int documents() const { return documents_; }  // documents created so far (1 after creation)
  void setFailEvaluations(bool fail) { failEvaluations_ = fail; }
  // Sends a request to one of the web view's custom protocols (main thread).
  std::shared_ptr<PendingResponse> request(const std::string& scheme, HttpRequest request);
  // Posts a host message from the current document (or from `documentUrl`).
  void postMessage(std::string text, std::optional<std::string> documentUrl = std::nullopt);
  // The same through an engine with a reply channel: the slot receives the answer.
  std::shared_ptr<PendingReply> postMessageWithReply(std::string text,
                                                     std::optional<std::string> documentUrl = std::nullopt);
  void navigate(std::string url);  // a new document: start-up scripts run again
  void closeByPage();              // the page's own window.close()

  class MemoryWindow* window = nullptr;

 private:
  MemoryShell& shell_;
  std::string label_;
  std::string url_;
  WebviewSetup setup_;
  std::vector<std::string> scripts_;
  int documents_ = 1;
  bool failEvaluations_ = false;
};

class MemoryWindow final : public NativeWindow {
 public:
  MemoryWindow(MemoryShell& shell, const WindowConfig& config, std::optional<RgbaImage> icon,
               const WebviewSetup& setup);
  const std::string& label() const override { return label_; }
  NativeWebview* webview() override { return webview_.get(); }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status setFocus() override;
  Status startDragging() override;
  Status requestClose() override;
  Status popupMenu(const std::vector<MenuEntry>& entries, std::optional<PhysicalPosition> at) override;
  Result<WindowState> state() const override;
  Result<PhysicalSize> innerSize() const override;
  Result<PhysicalSize> outerSize() const override;
  Result<PhysicalPosition> innerPosition() const override;
  Result<PhysicalPosition> outerPosition() const override;
  double scaleFactor() const override { return scale_; }
  Theme theme() const override { return theme_; }
  std::string title() const override { return title_; }
  std::optional<Monitor> currentMonitor() const override;

  // Test side: what the window system would do.
  MemoryWebview* memoryWebview() { return webview_.get(); }
  const std::optional<RgbaImage>& icon() const { return icon_; }
  bool destroyed() const { return destroyed_; }
  int dragStarts() const { return dragStarts_; }
  // The context menus shown, in order (a test chooses an entry with chooseMenuItem).
  struct Popup {
    std::vector<MenuEntry> entries;
    std::optional<PhysicalPosition> at;
  };
  const std::vector<Popup>& popups() const { return popups_; }
  double logicalWidth() const { return width_; }
  double logicalHeight() const { return height_; }
  void userResize(double logicalWidth, double logicalHeight);  // clamped to the minimum size
  void userMove(int32_t x, int32_t y);
  void setScaleFactor(double scale);
  void setTheme(Theme theme);
  void userClose();  // Alt+F4: the close procedure
  void dropWebview();
  void dropWebviewSilently();  // with the window: the core cleans up on windowDestroyed

 private:
  friend class MemoryShell;
  void emit(const WindowEvent& event);
  void setFocused(bool focused);

  MemoryShell& shell_;
  WindowConfig config_;
  std::string label_;
  std::string title_;
  std::optional<RgbaImage> icon_;
  std::unique_ptr<MemoryWebview> webview_;
  double width_, height_;  // logical inner size
  double restoreWidth_ = 0, restoreHeight_ = 0;
  PhysicalPosition position_{}, restorePosition_{};
  double scale_;
  Theme theme_ = Theme::Light;
  WindowState state_;
  bool destroyed_ = false;
  int dragStarts_ = 0;
  std::vector<Popup> popups_;
};

// What the notification area shows for one tray icon; outlives the icon so tests can look.
struct TrayRecord {
  TrayDescription description;
  bool removed = false;
  int updates = 0;
};

class MemoryTray final : public NativeTray {
 public:
  explicit MemoryTray(std::shared_ptr<TrayRecord> record);
  ~MemoryTray() override;
  const std::string& id() const override { return record_->description.id; }
  Status update(const TrayDescription& description) override;

 private:
  std::shared_ptr<TrayRecord> record_;
};

class MemoryShell final : public Shell {
 public:
  enum class IconResource { Colour, Missing, Monochrome };
  struct Options {
    std::pair<int, int> systemIconSize{32, 32};
    IconResource iconResource = IconResource::Colour;
    double scaleFactor = 1.0;
    std::vector<Monitor> monitors;  // empty: one 1920 × 1080 monitor with a 40-pixel taskbar
    bool failThreadSpawn = false;
    bool failWindowCreation = false;
    bool failTrayCreation = false;
    Theme theme = Theme::Light;
  };

  MemoryShell();
  explicit MemoryShell(Options options);
  ~MemoryShell() override;

  // Shell
  int run(ShellEvents& events) override;
  void post(std::function<void()> task) override;
  bool onMainThread() const override;
  void requestExit(int code) override;
  Result<NativeWindow*> createWindow(const WindowConfig& config, const std::optional<RgbaImage>& icon,
                                     const WebviewSetup& setup) override;
  void destroyWindow(const std::string& label) override;
  Result<std::unique_ptr<NativeTray>> createTray(const TrayDescription& description) override;
  std::vector<Monitor> monitors() const override { return monitors_; }
  std::optional<Monitor> primaryMonitor() const override;
  PhysicalPosition cursorPosition() const override { return cursor_; }
  std::pair<int, int> systemIconSize() const override { return options_.systemIconSize; }
  Result<RgbaImage> loadIconResource(int id, int width, int height) const override;
  std::optional<std::string> knownFolder(FolderKind kind) const override;
  const OsServices& os() const override { return os_; }
  ProtocolStyle protocolStyle() const override { return ProtocolStyle::Scheme; }
  const char* osName() const override { return "linux"; }

  // Test driving. start() makes the calling thread the main thread and reports ready.
  void start(ShellEvents& events);
  size_t pump();  // runs queued tasks until none is left; returns how many ran
  // Pumps until `done` holds or the timeout passes (tasks posted by other threads count).
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool exitRequested() const;
  std::optional<int> exitCode() const;
  ShellEvents* events() { return events_; }
  MemoryWindow* window(const std::string& label);
  std::vector<std::shared_ptr<TrayRecord>> trays() const;  // every tray ever built, live or removed
  void setCursor(PhysicalPosition p) { cursor_ = p; }
  // Simulated tray input: the platform reports the event for the tray with this id.
  void clickTray(const TrayIconEvent& event);
  void chooseMenuItem(const std::string& id);
  const Options& options() const { return options_; }

 private:
  friend class MemoryWindow;
  friend class MemoryTray;
  void finishWindow(MemoryWindow* window);

  Options options_;
  MemoryOs os_{*this};
  std::vector<Monitor> monitors_;
  PhysicalPosition cursor_{100, 100};
  ShellEvents* events_ = nullptr;
  std::thread::id mainThread_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exitCode_;

  std::map<std::string, std::unique_ptr<MemoryWindow>> windows_;
  std::vector<std::unique_ptr<MemoryWindow>> destroyed_;  // kept so stale pointers stay readable
  std::vector<std::unique_ptr<MemoryWebview>> destroyedWebviews_;
  std::vector<std::shared_ptr<TrayRecord>> trays_;
};

}  // namespace hlasivo::memory
