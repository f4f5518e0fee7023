// The application object: owns the configuration record, runs on the shell's event loop,
// creates the configured windows, calls the set-up hook and keeps the registries that the
// bridge, the tray and the page commands share.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/program_config.h"
#include "host/shell.h"

namespace hlasivo {

class Application;
struct PageCall;

// Handles one custom-protocol request of a web view. Main thread; the responder may be
// completed later from any thread.
using SchemeHandler = std::function<void(Application&, const std::string& webview, HttpRequest, ResponderPtr)>;
// The program's own page commands: true when it took (and will answer) the call.
using PageCommandHandler = std::function<bool(PageCall&)>;
// Called once on the main thread after the configured windows exist.
using SetupHook = std::function<Status(Application&)>;
// Called once when the application is built, before the event loop runs: attaches the parts
// that sit above the core (the page bridge) through the application's registrations.
using AssembleHook = std::function<Status(Application&)>;
using TrayIconHandler = std::function<void(Application&, const TrayIconEvent&)>;
using MenuHandler = std::function<void(Application&, const std::string& itemId)>;

// Parts of the shell that attach to every web view (the bridge, the asset scheme, events).
class WebviewExtension {
 public:
  virtual ~WebviewExtension() = default;
  // Adds start-up scripts and custom protocols to a web view about to be created.
  virtual void prepareWebview(Application&, const std::string& window, const std::string& webview,
                              WebviewSetup& setup) = 0;
  virtual void webviewClosed(Application&, const std::string& webview) { (void)webview; }
  // A new top-level document replaced the one the web view showed (Application::document
  // already names the new one).
  virtual void documentCreated(Application&, const std::string& webview) { (void)webview; }
};

class Application final : public ShellEvents {
 public:
  class Builder {
   public:
    Builder& pageCommandHandler(PageCommandHandler handler);
    Builder& setup(SetupHook hook);
    Builder& assemble(AssembleHook hook);
    // Builds the application on `shell` and runs its event loop on the calling thread.
    // Returns the exit code, or an error when the application cannot be built.
    Result<int> run(ProgramConfig config, Shell& shell);

   private:
    PageCommandHandler pageCommandHandler_;
    SetupHook setup_;
    AssembleHook assemble_;
  };

  Application(ProgramConfig config, Shell& shell, PageCommandHandler pageCommandHandler, SetupHook setup);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  Shell& shell() { return shell_; }
  const ProgramConfig& config() const { return config_; }
  const PageCommandHandler& pageCommandHandler() const { return pageCommandHandler_; }

  // Windows (main thread). A label that names no window gives null.
  NativeWindow* window(std::string_view label);
  std::vector<std::string> windowLabels() const;
  NativeWebview* webview(std::string_view label);
  std::string windowOfWebview(std::string_view webview) const;  // empty when unknown
  // Origin (scheme://host[:port]) of the first address a web view was opened with.
  std::string firstOrigin(std::string_view webview) const;
  // The number of the top-level document a web view shows now: 0 for the one it was created
  // with, one more for every document that replaced it (ShellEvents::documentCreated). What a
  // document left in the shell (parked payloads, close vetoes) is matched against it. Any
  // thread; 0 for an unknown web view.
  uint64_t document(std::string_view webview) const;

  // Runs `task` on the main thread: at once when already there, else posted.
  void onMainThread(std::function<void()> task);
  void requestExit(int code);

  // Extensions and handlers.
  void addExtension(std::shared_ptr<WebviewExtension> extension);
  // The first extension of type T, or null.
  template <class T>
  T* extension() const {
    for (const auto& e : extensions_)
      if (auto* found = dynamic_cast<T*>(e.get())) return found;
    return nullptr;
  }
  void registerScheme(std::string name, SchemeHandler handler);
  void setTrayIconHandler(std::string trayId, TrayIconHandler handler);
  void addMenuHandler(MenuHandler handler);
  // Keeps a tray icon for the life of the application; removed at exit.
  NativeTray* addTray(std::unique_ptr<NativeTray> tray);
  NativeTray* tray(std::string_view id);
  std::unique_ptr<NativeTray> removeTray(std::string_view id);
  // Observers of the window system, for the event layer.
  using WindowEventObserver = std::function<void(const std::string& window, const WindowEvent&)>;
  using CloseObserver = std::function<bool(const std::string& window)>;  // false vetoes
  using LifecycleObserver = std::function<void(const std::string& label)>;
  void setWindowEventObserver(WindowEventObserver o) { windowEventObserver_ = std::move(o); }
  void setCloseObserver(CloseObserver o) { closeObserver_ = std::move(o); }
  void setCreatedObservers(LifecycleObserver window, LifecycleObserver webview);
  void setDestroyedObserver(LifecycleObserver o) { destroyedObserver_ = std::move(o); }

  // A fresh tray icon identifier: the process id and a per-process counter joined by "-".
  std::string nextTrayId();

  // The error that stopped the build, if any (read after run()).
  const std::optional<Error>& buildError() const { return buildError_; }

  // ShellEvents
  void ready() override;
  void schemeRequest(const std::string& webview, const std::string& scheme, HttpRequest request,
                     ResponderPtr responder) override;
  void hostMessage(const std::string& webview, std::string text, std::string documentUrl,
                   MessageReplyPtr reply) override;
  void windowEvent(const std::string& window, const WindowEvent& event) override;
  bool closeRequested(const std::string& window) override;
  void windowDestroyed(const std::string& window) override;
  void webviewClosed(const std::string& webview) override;
  void documentCreated(const std::string& webview) override;
  void trayIconEvent(const TrayIconEvent& event) override;
  void menuEvent(const std::string& itemId) override;

  // Host messages go to this handler (the bridge's message transport).
  using HostMessageHandler = std::function<void(Application&, const std::string& webview, std::string text,
                                                std::string documentUrl, MessageReplyPtr reply)>;
  void setHostMessageHandler(HostMessageHandler handler) { hostMessageHandler_ = std::move(handler); }

 private:
  Status createWindow(const WindowConfig& config);

  ProgramConfig config_;
  Shell& shell_;
  PageCommandHandler pageCommandHandler_;
  SetupHook setup_;
  std::optional<Error> buildError_;

  struct WindowRecord {
    NativeWindow* native = nullptr;
    std::string webview;
  };
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::map<std::string, std::string, std::less<>> webviewWindow_;  // web view label → window label
  std::map<std::string, std::string, std::less<>> firstOrigins_;   // web view label → origin
  std::map<std::string, uint64_t, std::less<>> documents_;         // web view label → document number
  mutable std::mutex registryMutex_;  // guards the maps above for readers off the main thread

  std::vector<std::shared_ptr<WebviewExtension>> extensions_;
  std::map<std::string, SchemeHandler, std::less<>> schemes_;
  HostMessageHandler hostMessageHandler_;
  std::map<std::string, TrayIconHandler, std::less<>> trayIconHandlers_;
  std::vector<MenuHandler> menuHandlers_;
  std::vector<std::unique_ptr<NativeTray>> trays_;
  WindowEventObserver windowEventObserver_;
  CloseObserver closeObserver_;
  LifecycleObserver windowCreatedObserver_, webviewCreatedObserver_, destroyedObserver_;
};

// Origin text of an absolute address: scheme "://" host [":" port], or "null".
std::string originOf(std::string_view address);

}  // namespace hlasivo
