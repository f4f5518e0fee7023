/*
 * Builds the application around a Shell and answers the events that shell sends back.
 * Builder::run() constructs the object, lets the assemble hook register extensions and handlers,
 * then hands control to the shell's loop; ready() creates the configured windows and runs the
 * set-up hook. Later events reach the registered extensions, handlers and observers. The label
 * maps are shared with readers on other threads and changed under registryMutex_, which is let go
 * before outside code is called, because that code may come back for the same lock.
 */
#include "core/application.h"

#include "ground/protocol.h"
#include "core/assets/assets.h"
#include "ground/fatal.h"
#include "url/url.h"

namespace hlasivo {

Application::Builder& Application::Builder::pageCommandHandler(PageCommandHandler handler) {
  pageCommandHandler_ = std::move(handler);
  return *this;
}

Application::Builder& Application::Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Application::Builder& Application::Builder::assemble(AssembleHook hook) {
  assemble_ = std::move(hook);
  return *this;
}

// The handler and the set-up hook are moved out of the builder, so one Builder serves one run.
// assemble_ comes before the loop because ready() creates windows as soon as it is called, and
// they need the extensions in place.
Result<int> Application::Builder::run(ProgramConfig config, Shell& shell) {
  Application app(std::move(config), shell, std::move(pageCommandHandler_), std::move(setup_));
  if (assemble_)
    if (auto status = assemble_(app); !status) return status.error();
  int code = shell.run(app);
  // ready() returns nothing, so a window that could not be created is recorded in buildError_ and
  // takes the place of the exit code here.
  if (app.buildError()) return *app.buildError();
  return code;
}

Application::Application(ProgramConfig config, Shell& shell, PageCommandHandler pageCommandHandler, SetupHook setup)
    : config_(std::move(config)),
      shell_(shell),
      pageCommandHandler_(std::move(pageCommandHandler)),
      setup_(std::move(setup)) {
  // The local asset scheme: the embedded site, readable by the page of the web view's first origin.
  registerScheme(protocol::assetScheme,
                 [](Application& app, const std::string& webview, HttpRequest request, ResponderPtr responder) {
                   responder->respond(assets::serve(request, app.firstOrigin(webview)));
                 });
}

Application::~Application() {
  // The trays and every handler and observer first: their menus and captures may hold
  // channels of the bridge (an extension), which end through it.
  trays_.clear();
  trayIconHandlers_.clear();
  menuHandlers_.clear();
  schemes_.clear();
  hostMessageHandler_ = nullptr;
  windowEventObserver_ = nullptr;
  closeObserver_ = nullptr;
  windowCreatedObserver_ = webviewCreatedObserver_ = destroyedObserver_ = nullptr;
  // A later extension may hold on to an earlier one (the command families' channels to the
  // bridge that carries their messages): they go in the reverse order of their coming.
  while (!extensions_.empty()) extensions_.pop_back();
}

void Application::ready() {
  // The configured windows first, in the record's order; then the set-up hook.
  for (const auto& windowConfig : config_.windows) {
    if (!windowConfig.create) continue;
    if (auto status = createWindow(windowConfig); !status) {
      buildError_ = status.error();
      shell_.requestExit(1);
      return;
    }
  }
  if (setup_) {
    // Moved to a local and cleared, so a second ready() cannot run the hook again and its captures
    // end with this block. The explicit null is needed because a moved-from std::function has an
    // unspecified state.
    auto hook = std::move(setup_);
    setup_ = nullptr;
    if (auto status = hook(*this); !status) fatalStop("Failed to setup app: " + status.error().message);
  }
}

// One label names both the window and its web view. The duplicate check precedes every change;
// otherwise the roll-back after a failed creation would erase the entries of the window that
// already owns the label.
Status Application::createWindow(const WindowConfig& windowConfig) {
  const std::string& label = windowConfig.label;
  if (windows_.count(label)) return makeError("a window with label `" + label + "` already exists");
  WebviewSetup setup;
  setup.profileName = config_.identifier;
  setup.schemes.push_back(protocol::assetScheme);
  for (auto& extension : extensions_) extension->prepareWebview(*this, label, label, setup);
  {
    // Entered before the native window exists, so events arriving during its creation already find
    // the label: documentCreated() ignores unknown ones and the asset scheme asks for the origin.
    // The block ends the lock before the shell is called.
    std::lock_guard lock(registryMutex_);
    webviewWindow_[label] = label;
    firstOrigins_[label] = originOf(windowConfig.url);
  }
  auto created = shell_.createWindow(windowConfig, config_.defaultWindowIcon, setup);
  if (!created) {
    std::lock_guard lock(registryMutex_);
    webviewWindow_.erase(label);
    firstOrigins_.erase(label);
    return created.error();
  }
  {
    std::lock_guard lock(registryMutex_);
    windows_[label] = WindowRecord{*created, label};
  }
  if (windowCreatedObserver_) windowCreatedObserver_(label);
  if (webviewCreatedObserver_) webviewCreatedObserver_(label);
  return {};
}

// The lock covers the lookup, not the use of the returned pointer, which must stay on the main
// thread, where windowDestroyed() drops the record.
NativeWindow* Application::window(std::string_view label) {
  std::lock_guard lock(registryMutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.native;
}

std::vector<std::string> Application::windowLabels() const {
  std::lock_guard lock(registryMutex_);
  std::vector<std::string> labels;
  for (const auto& [label, record] : windows_) labels.push_back(label);
  return labels;
}

NativeWebview* Application::webview(std::string_view label) {
  std::string windowLabel = windowOfWebview(label);
  NativeWindow* w = window(windowLabel);
  return w ? w->webview() : nullptr;
}

std::string Application::windowOfWebview(std::string_view webview) const {
  std::lock_guard lock(registryMutex_);
  auto it = webviewWindow_.find(webview);
  return it == webviewWindow_.end() ? std::string() : it->second;
}

std::string Application::firstOrigin(std::string_view webview) const {
  std::lock_guard lock(registryMutex_);
  auto it = firstOrigins_.find(webview);
  return it == firstOrigins_.end() ? std::string("null") : it->second;
}

uint64_t Application::document(std::string_view webview) const {
  std::lock_guard lock(registryMutex_);
  auto it = documents_.find(webview);
  return it == documents_.end() ? 0 : it->second;
}

void Application::onMainThread(std::function<void()> task) {
  if (shell_.onMainThread())
    task();
  else
    shell_.post(std::move(task));
}

void Application::requestExit(int code) { shell_.requestExit(code); }

// Add extensions before the windows they should serve: prepareWebview() is called only from
// createWindow(), so a web view that already exists is not prepared again.
void Application::addExtension(std::shared_ptr<WebviewExtension> extension) {
  extensions_.push_back(std::move(extension));
}

// A second registration under the same name replaces the first. This sets the handler only;
// createWindow() itself lists just the asset scheme, so an extension must add other names to the
// set-up in prepareWebview().
void Application::registerScheme(std::string name, SchemeHandler handler) {
  schemes_[std::move(name)] = std::move(handler);
}

void Application::setTrayIconHandler(std::string trayId, TrayIconHandler handler) {
  trayIconHandlers_[std::move(trayId)] = std::move(handler);
}

void Application::addMenuHandler(MenuHandler handler) { menuHandlers_.push_back(std::move(handler)); }

// The returned pointer survives later additions, since a growing vector moves the owning pointers
// and not the trays. A null tray must not be passed: tray() dereferences each entry it visits.
NativeTray* Application::addTray(std::unique_ptr<NativeTray> tray) {
  trays_.push_back(std::move(tray));
  return trays_.back().get();
}

NativeTray* Application::tray(std::string_view id) {
  for (auto& t : trays_)
    if (t->id() == id) return t.get();
  return nullptr;
}

std::unique_ptr<NativeTray> Application::removeTray(std::string_view id) {
  for (auto it = trays_.begin(); it != trays_.end(); ++it) {
    if ((*it)->id() == id) {
      auto tray = std::move(*it);
      trays_.erase(it);
      trayIconHandlers_.erase(std::string(id));
      return tray;
    }
  }
  return nullptr;
}

void Application::setCreatedObservers(LifecycleObserver window, LifecycleObserver webview) {
  windowCreatedObserver_ = std::move(window);
  webviewCreatedObserver_ = std::move(webview);
}

// In process 4120 the first two calls give "4120-0" and "4120-1". The counter is static, so
// several Application objects in one process share it and do not repeat an identifier.
std::string Application::nextTrayId() {
  static std::atomic<uint64_t> counter{0};
  return std::to_string(shell_.os().processId()) + "-" + std::to_string(counter.fetch_add(1));
}

void Application::schemeRequest(const std::string& webview, const std::string& scheme, HttpRequest request,
                                ResponderPtr responder) {
  auto it = schemes_.find(scheme);
  if (it == schemes_.end()) {
    responder->respond(HttpResponse{404, {{"Content-Type", "text/plain"}}, "unknown protocol " + scheme});
    return;
  }
  it->second(*this, webview, std::move(request), std::move(responder));
}

void Application::hostMessage(const std::string& webview, std::string text, std::string documentUrl,
                              MessageReplyPtr reply) {
  if (hostMessageHandler_)
    hostMessageHandler_(*this, webview, std::move(text), std::move(documentUrl), std::move(reply));
}

void Application::windowEvent(const std::string& window, const WindowEvent& event) {
  if (windowEventObserver_) windowEventObserver_(window, event);
}

bool Application::closeRequested(const std::string& window) {
  // Nothing of the program intercepts a close; only a page listening for the
  // close-requested event (through the event layer's observer) keeps the window open.
  return closeObserver_ ? closeObserver_(window) : true;
}

// The record goes first, so a repeated notice returns early and window() already gives null to the
// observer. The web view's own entries go last, because extensions may still ask windowOfWebview()
// and document() while they handle webviewClosed().
void Application::windowDestroyed(const std::string& window) {
  std::string webviewLabel;
  {
    std::lock_guard lock(registryMutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    webviewLabel = it->second.webview;
    windows_.erase(it);
  }
  if (destroyedObserver_) destroyedObserver_(window);
  webviewClosed(webviewLabel);
  {
    std::lock_guard lock(registryMutex_);
    webviewWindow_.erase(webviewLabel);
    documents_.erase(webviewLabel);
  }
  // The tray does not keep the program alive: the last window gone ends it.
  if (windowLabels().empty()) shell_.requestExit(0);
}

void Application::webviewClosed(const std::string& webview) {
  for (auto& extension : extensions_) extension->webviewClosed(*this, webview);
}

void Application::documentCreated(const std::string& webview) {
  {
    std::lock_guard lock(registryMutex_);
    // Without this check a late event would create a count for a closed web view, and a new one
    // under the same label would not start at 0.
    if (!webviewWindow_.count(webview)) return;
    // A missing entry starts at 0, so the first replacement gives 1. The number rises before the
    // extensions are told, so they can compare what they kept with the new one.
    ++documents_[webview];
  }
  for (auto& extension : extensions_) extension->documentCreated(*this, webview);
}

void Application::trayIconEvent(const TrayIconEvent& event) {
  auto it = trayIconHandlers_.find(event.id);
  if (it != trayIconHandlers_.end()) it->second(*this, event);
}

void Application::menuEvent(const std::string& itemId) {
  auto handlers = menuHandlers_;  // a handler may add another
  for (auto& handler : handlers) handler(*this, itemId);
}

std::string originOf(std::string_view address) {
  auto parsed = url::Url::parse(address);
  return parsed ? parsed->origin() : std::string("null");
}

}  // namespace hlasivo
