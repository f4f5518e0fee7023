/*
 * Plays the window system in memory: windows, web views, trays and monitors are plain state, and
 * both the core's calls and simulated user actions change it and report through ShellEvents on the
 * calling thread. start, which run also calls, attaches the events and makes the calling thread
 * the main one; with none attached, window, tray and menu events are dropped. Tasks posted from
 * other threads wait in a locked queue that run or pump empties. Destroyed windows and closed web
 * views move to lists of the shell instead of being freed, so they can still be inspected and a
 * method running on one can finish.
 */
#include "host/memory/memory_shell.h"

#include <cassert>
#include <cmath>

namespace hlasivo::memory {

namespace {

// Rounds to the nearest pixel, halves away from zero: 800 at 1.25 is 1000, and 333 at 1.5 is
// 499.5, so 500.
uint32_t toPhysical(double logical, double scale) { return static_cast<uint32_t>(std::lround(logical * scale)); }

// Sizes are physical and do not change with the scale. The work area is 40 pixels shorter than the
// screen, so maximizing differs from filling the monitor.
Monitor defaultMonitor(double scale) {
  Monitor m;
  m.name = "MEMORY-1";
  m.size = {1920, 1080};
  m.position = {0, 0};
  m.workArea = {{0, 0}, {1920, 1040}};
  m.scaleFactor = scale;
  return m;
}

}  // namespace

// ---------------------------------------------------------------- web view

MemoryWebview::MemoryWebview(MemoryShell& shell, std::string label, std::string url, WebviewSetup setup)
    : shell_(shell), label_(std::move(label)), url_(std::move(url)), setup_(std::move(setup)) {}

// Scripts are recorded, not run. The thread check comes first, so a call from the wrong thread is
// reported as such even when evaluations are set to fail.
Status MemoryWebview::evaluateScript(const std::string& script) {
  if (!shell_.onMainThread()) return makeError("script evaluation requested off the main thread");
  if (failEvaluations_) return makeError("the web view refused the script");
  scripts_.push_back(script);
  return {};
}

// The web view fills its window's client area. For a destroyed window innerSize is an error, and
// the size becomes zero.
PhysicalSize MemoryWebview::size() const {
  auto s = window->innerSize();
  return s ? *s : PhysicalSize{};
}

namespace {
// Carries the core's answer into the slot that the caller of request holds. The first answer wins,
// the mutex allows it to come from another thread, and shared ownership keeps the slot alive
// whichever side lets go first.
class SlotResponder final : public Responder {
 public:
  explicit SlotResponder(std::shared_ptr<PendingResponse> slot) : slot_(std::move(slot)) {}
  // Dropped unanswered, the request fails, as the engines' requests do.
  ~SlotResponder() override {
    std::lock_guard lock(slot_->mutex);
    // The responder is also destroyed after a normal answer, so only an empty slot counts as
    // failed.
    if (!slot_->response) slot_->failed = true;
  }
  void respond(HttpResponse response) override {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->response) slot_->response = std::move(response);
  }

 private:
  std::shared_ptr<PendingResponse> slot_;
};

// Answers the slot once; dropped unanswered, it answers an empty text, as the engines' reply
// channels do.
class SlotReply final : public MessageReply {
 public:
  explicit SlotReply(std::shared_ptr<PendingReply> slot) : slot_(std::move(slot)) {}
  // Does nothing after a real answer, because reply fills the slot only while it has no text.
  ~SlotReply() override { reply({}); }
  void reply(std::string text) override {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->text) slot_->text = std::move(text);
  }

 private:
  std::shared_ptr<PendingReply> slot_;
};
}  // namespace

// Returns the slot at once; it may be filled already or only later, depending on when the core
// uses or drops the responder.
std::shared_ptr<PendingResponse> MemoryWebview::request(const std::string& scheme, HttpRequest request) {
  auto slot = std::make_shared<PendingResponse>();
  bool registered = false;
  for (const auto& s : setup_.schemes) registered |= s == scheme;
  if (!registered) {
    // The engine itself refuses an unknown scheme: the request fails at the network level.
    slot->failed = true;
    return slot;
  }
  if (setup_.bodyLimit) {
    const size_t limit = setup_.bodyLimit(scheme, request.url, request.headers);
    // With a limit of 10, a body of 11 bytes is cleared and marked too large. With a limit of 0 a
    // body is cleared without the mark, as it was never meant to be read.
    if (request.body.size() > limit) {
      // Read no further than the limit; a body it stops inside of is none at all.
      request.bodyTooLarge = limit > 0;
      request.body.clear();
    }
  }
  shell_.events()->schemeRequest(label_, scheme, std::move(request), std::make_unique<SlotResponder>(slot));
  return slot;
}

// The null reply tells the core that the page expects no answer. Without a documentUrl the message
// carries the view's current address, which navigate changes.
void MemoryWebview::postMessage(std::string text, std::optional<std::string> documentUrl) {
  shell_.events()->hostMessage(label_, std::move(text), documentUrl.value_or(url_), nullptr);
}

std::shared_ptr<PendingReply> MemoryWebview::postMessageWithReply(std::string text,
                                                                  std::optional<std::string> documentUrl) {
  auto slot = std::make_shared<PendingReply>();
  shell_.events()->hostMessage(label_, std::move(text), documentUrl.value_or(url_), std::make_unique<SlotReply>(slot));
  return slot;
}

void MemoryWebview::navigate(std::string url) {
  // The address changes before the event, so a handler already sees the new one.
  url_ = std::move(url);
  ++documents_;
  if (ShellEvents* events = shell_.events()) events->documentCreated(label_);
}

void MemoryWebview::closeByPage() {
  // The window hands this object to the shell's list instead of deleting it, so the call returns
  // into a live web view.
  if (window) window->dropWebview();
}

// ---------------------------------------------------------------- window

MemoryWindow::MemoryWindow(MemoryShell& shell, const WindowConfig& config, std::optional<RgbaImage> icon,
                           const WebviewSetup& setup)
    : shell_(shell),
      config_(config),
      label_(config.label),
      title_(config.title.value_or("")),
      icon_(std::move(icon)),
      width_(config.width),
      height_(config.height) {
  // The primary monitor's scale has to be known before the position, which is physical while the
  // configured size is logical.
  auto primary = shell.primaryMonitor().value_or(defaultMonitor(1.0));
  scale_ = primary.scaleFactor;
  theme_ = config.theme.value_or(shell.options().theme);
  state_.decorated = config.decorations;
  state_.resizable = config.resizable;
  state_.maximizable = config.maximizable;
  state_.minimizable = config.minimizable;
  state_.closable = config.closable;
  state_.alwaysOnTop = config.alwaysOnTop;
  // Minimums apply before centring, so that the final size is the one centred.
  if (config.minWidth) width_ = std::max(width_, *config.minWidth);
  if (config.minHeight) height_ = std::max(height_, *config.minHeight);
  if (config.center) {
    const auto& area = primary.workArea;
    // An 800 by 600 window at scale 1 on the default monitor lands at (1920 - 800) / 2 = 560 and
    // (1040 - 600) / 2 = 220. The signed casts let a window larger than the work area get a
    // negative offset instead of wrapping round.
    position_.x = area.position.x + (int32_t(area.size.width) - int32_t(toPhysical(width_, scale_))) / 2;
    position_.y = area.position.y + (int32_t(area.size.height) - int32_t(toPhysical(height_, scale_))) / 2;
  } else if (config.x && config.y) {
    // Used only when both coordinates are given; one alone has no effect.
    position_ = {int32_t(std::lround(*config.x * scale_)), int32_t(std::lround(*config.y * scale_))};
  }
  state_.visible = config.visible;
  // A window created hidden never starts focused, whatever the configuration asks. No event
  // announces the initial focus.
  state_.focused = config.visible && config.focus;
  webview_ = std::make_unique<MemoryWebview>(shell, config.label, config.url, setup);
  webview_->window = this;
}

void MemoryWindow::emit(const WindowEvent& event) {
  if (shell_.events()) shell_.events()->windowEvent(label_, event);
}

void MemoryWindow::setFocused(bool focused) {
  // Only a real change is reported, so callers may set the same value repeatedly.
  if (state_.focused == focused) return;
  state_.focused = focused;
  emit(WindowEvent::of(focused ? WindowEvent::Kind::Focused : WindowEvent::Kind::Blurred));
}

Status MemoryWindow::show() {
  if (destroyed_) return makeError("the window was destroyed");
  state_.visible = true;
  return {};
}

Status MemoryWindow::hide() {
  if (destroyed_) return makeError("the window was destroyed");
  state_.visible = false;
  // Hiding takes the focus away, with a Blurred event if the window had it; show does not give it
  // back. minimize and unminimize behave alike.
  setFocused(false);
  return {};
}

Status MemoryWindow::minimize() {
  if (destroyed_) return makeError("the window was destroyed");
  state_.minimized = true;
  setFocused(false);
  return {};
}

Status MemoryWindow::unminimize() {
  if (destroyed_) return makeError("the window was destroyed");
  state_.minimized = false;
  return {};
}

Status MemoryWindow::maximize() {
  if (destroyed_) return makeError("the window was destroyed");
  // A second maximize would overwrite the saved bounds with the maximized ones, and unmaximize
  // could no longer restore the window.
  if (state_.maximized) return {};
  auto area = currentMonitor().value_or(defaultMonitor(scale_)).workArea;
  restoreWidth_ = width_;
  restoreHeight_ = height_;
  restorePosition_ = position_;
  state_.maximized = true;
  // The work area is physical and the stored size logical: 1920 by 1040 at scale 2 is stored as
  // 960 by 520, which innerSize turns back into 1920 by 1040.
  width_ = area.size.width / scale_;
  height_ = area.size.height / scale_;
  position_ = area.position;
  emit(WindowEvent::moved(position_));
  emit(WindowEvent::resized(*innerSize()));
  return {};
}

Status MemoryWindow::unmaximize() {
  if (destroyed_) return makeError("the window was destroyed");
  if (!state_.maximized) return {};
  // The flag falls before the events go out, so handlers that query the window see it restored.
  state_.maximized = false;
  width_ = restoreWidth_;
  height_ = restoreHeight_;
  position_ = restorePosition_;
  emit(WindowEvent::moved(position_));
  emit(WindowEvent::resized(*innerSize()));
  return {};
}

Status MemoryWindow::setFocus() {
  if (destroyed_) return makeError("the window was destroyed");
  // Focusing a hidden or minimized window succeeds without any effect or event.
  if (!state_.visible || state_.minimized) return {};
  // The other windows lose the focus first, so their Blurred events arrive before this window's
  // Focused.
  for (auto& [label, other] : shell_.windows_)
    if (other.get() != this) other->setFocused(false);
  setFocused(true);
  return {};
}

Status MemoryWindow::popupMenu(const std::vector<MenuEntry>& entries, std::optional<PhysicalPosition> at) {
  if (destroyed_) return makeError("the window was destroyed");
  // The menu is only recorded; a choice from it is simulated through the shell's chooseMenuItem.
  popups_.push_back({entries, at});
  return {};
}

Status MemoryWindow::startDragging() {
  if (destroyed_) return makeError("the window was destroyed");
  ++dragStarts_;
  return {};
}

Status MemoryWindow::requestClose() {
  if (destroyed_) return makeError("the window was destroyed");
  // A false answer from closeRequested keeps the window open, and the request still counts as a
  // success. With no events attached nobody can object, and the window is destroyed.
  if (shell_.events() && !shell_.events()->closeRequested(label_)) return {};
  shell_.destroyWindow(label_);
  return {};
}

Result<WindowState> MemoryWindow::state() const {
  if (destroyed_) return makeError("the window was destroyed");
  return state_;
}

Result<PhysicalSize> MemoryWindow::innerSize() const {
  if (destroyed_) return makeError("the window was destroyed");
  // Converted at each call from the logical size, so a new scale factor shows at once.
  return PhysicalSize{toPhysical(width_, scale_), toPhysical(height_, scale_)};
}

Result<PhysicalSize> MemoryWindow::outerSize() const {
  auto inner = innerSize();
  // An error from innerSize passes through here unchanged, as does the size of an undecorated
  // window.
  if (!inner || !state_.decorated) return inner;
  // A native frame: a title bar and thin borders around the client area.
  return PhysicalSize{inner->width + toPhysical(2, scale_), inner->height + toPhysical(32, scale_)};
}

Result<PhysicalPosition> MemoryWindow::innerPosition() const {
  if (destroyed_) return makeError("the window was destroyed");
  if (!state_.decorated) return position_;
  return PhysicalPosition{position_.x + int32_t(toPhysical(1, scale_)), position_.y + int32_t(toPhysical(31, scale_))};
}

Result<PhysicalPosition> MemoryWindow::outerPosition() const {
  if (destroyed_) return makeError("the window was destroyed");
  return position_;
}

std::optional<Monitor> MemoryWindow::currentMonitor() const {
  for (const auto& m : shell_.monitors()) {
    // The window's top left corner decides. Right and bottom edges are exclusive: with monitors
    // side by side, x = 1920 belongs to the second. A corner outside all of them falls back to the
    // primary monitor.
    if (position_.x >= m.position.x && position_.x < m.position.x + int32_t(m.size.width) &&
        position_.y >= m.position.y && position_.y < m.position.y + int32_t(m.size.height))
      return m;
  }
  return shell_.primaryMonitor();
}

void MemoryWindow::userResize(double w, double h) {
  // The user is held to the same minimums as the configured size: dragging to 100 with a minimum
  // of 300 gives 300.
  if (config_.minWidth) w = std::max(w, *config_.minWidth);
  if (config_.minHeight) h = std::max(h, *config_.minHeight);
  width_ = w;
  height_ = h;
  emit(WindowEvent::resized(*innerSize()));
}

void MemoryWindow::userMove(int32_t x, int32_t y) {
  position_ = {x, y};
  emit(WindowEvent::moved(position_));
}

void MemoryWindow::setScaleFactor(double scale) {
  scale_ = scale;
  // The logical size stays, so 800 by 600 at 1.5 is reported as 1200 by 900. A zero, negative or
  // non-finite scale is still stored and reported, but with an empty size, since none can be
  // computed from it.
  emit(WindowEvent::scaleChanged(scale, std::isfinite(scale) && scale > 0 ? *innerSize() : PhysicalSize{}));
}

void MemoryWindow::setTheme(Theme theme) {
  theme_ = theme;
  emit(WindowEvent::themeChanged(theme));
}

// Takes the route of requestClose, so the core can refuse here too.
void MemoryWindow::userClose() { (void)requestClose(); }

void MemoryWindow::dropWebview() {
  if (!webview_) return;
  // The label is copied first, because webview_ is null after the move. The window itself stays
  // open without its web view.
  std::string label = webview_->label();
  shell_.destroyedWebviews_.push_back(std::move(webview_));
  if (shell_.events()) shell_.events()->webviewClosed(label);
}

// For destroyWindow, whose windowDestroyed event already covers the web view.
void MemoryWindow::dropWebviewSilently() {
  if (webview_) shell_.destroyedWebviews_.push_back(std::move(webview_));
}

// ---------------------------------------------------------------- tray

MemoryTray::MemoryTray(std::shared_ptr<TrayRecord> record) : record_(std::move(record)) {}

// The shell shares the record, so the removal can be seen after the tray object is gone.
MemoryTray::~MemoryTray() { record_->removed = true; }

Status MemoryTray::update(const TrayDescription& description) {
  record_->description = description;
  ++record_->updates;
  return {};
}

// ---------------------------------------------------------------- shell

MemoryShell::MemoryShell() : MemoryShell(Options{}) {}

MemoryShell::MemoryShell(Options options) : options_(std::move(options)) {
  // Configured monitors bring their own scale factors; options_.scaleFactor counts only for the
  // default one.
  monitors_ =
      options_.monitors.empty() ? std::vector<Monitor>{defaultMonitor(options_.scaleFactor)} : options_.monitors;
  mainThread_ = std::this_thread::get_id();
}

MemoryShell::~MemoryShell() = default;

void MemoryShell::start(ShellEvents& events) {
  events_ = &events;
  // Replaces the constructor's choice, so a shell may be built on one thread and started on
  // another. The caller keeps ownership of events, which must outlive their use here.
  mainThread_ = std::this_thread::get_id();
  events.ready();
}

int MemoryShell::run(ShellEvents& events) {
  start(events);
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The condition is checked before sleeping, so a task or an exit request that came before
      // the wait is not missed.
      wake_.wait(lock, [&] { return exitCode_.has_value() || !queue_.empty(); });
      // An exit goes before waiting work: tasks still in the queue are not run.
      if (exitCode_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so that a task can itself call post or requestExit, which take the
    // same mutex.
    task();
  }
  // The platform's exit clean-up removes every tray icon.
  for (auto& record : trays_) record->removed = true;
  events_ = nullptr;
  std::lock_guard lock(mutex_);
  return *exitCode_;
}

void MemoryShell::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_all();
}

bool MemoryShell::onMainThread() const { return std::this_thread::get_id() == mainThread_; }

void MemoryShell::requestExit(int code) {
  {
    std::lock_guard lock(mutex_);
    // The first request wins: 1 followed by 0 still exits with 1.
    if (!exitCode_) exitCode_ = code;
  }
  wake_.notify_all();
}

bool MemoryShell::exitRequested() const {
  std::lock_guard lock(mutex_);
  return exitCode_.has_value();
}

std::optional<int> MemoryShell::exitCode() const {
  std::lock_guard lock(mutex_);
  return exitCode_;
}

// Also runs the tasks that its tasks post, until the queue is empty, so one that keeps posting
// itself would never let it return. Unlike run it ignores a requested exit.
size_t MemoryShell::pump() {
  assert(onMainThread());
  size_t ran = 0;
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

bool MemoryShell::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Pumping and one check of done come before the deadline is looked at, so a timeout of zero
    // still gets one full attempt.
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Other threads may change what `done` looks at without posting: look again soon.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
  }
}

Result<NativeWindow*> MemoryShell::createWindow(const WindowConfig& config, const std::optional<RgbaImage>& icon,
                                                const WebviewSetup& setup) {
  // The simulated refusal comes before anything is built, so a failed call leaves no window
  // behind.
  if (options_.failWindowCreation) return makeError("the window system refused to create the window");
  auto window = std::make_unique<MemoryWindow>(*this, config, icon, setup);
  auto* raw = window.get();
  windows_[config.label] = std::move(window);
  // The shell keeps ownership; the caller gets a pointer only.
  return static_cast<NativeWindow*>(raw);
}

void MemoryShell::destroyWindow(const std::string& label) {
  auto it = windows_.find(label);
  // An unknown or already destroyed label is ignored, so a second call raises no second event.
  if (it == windows_.end()) return;
  auto window = std::move(it->second);
  // Removed from the map before the event, so a handler that looks the label up finds nothing.
  windows_.erase(it);
  window->destroyed_ = true;
  window->state_.visible = false;
  // Set directly and not through setFocused, so a destroyed window sends no Blurred event.
  window->state_.focused = false;
  auto* raw = window.get();
  destroyed_.push_back(std::move(window));
  raw->dropWebviewSilently();
  // Comes last, when the window is marked destroyed and its web view is put away.
  if (events_) events_->windowDestroyed(label);
}

MemoryWindow* MemoryShell::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<std::unique_ptr<NativeTray>> MemoryShell::createTray(const TrayDescription& description) {
  if (options_.failTrayCreation) return makeError("the notification area refused the icon");
  auto record = std::make_shared<TrayRecord>();
  record->description = description;
  trays_.push_back(record);
  // Tray and shell share one record, so updates through the tray show in trays().
  return std::unique_ptr<NativeTray>(new MemoryTray(record));
}

std::vector<std::shared_ptr<TrayRecord>> MemoryShell::trays() const { return trays_; }

void MemoryShell::clickTray(const TrayIconEvent& event) {
  if (events_) events_->trayIconEvent(event);
}

void MemoryShell::chooseMenuItem(const std::string& id) {
  if (events_) events_->menuEvent(id);
}

std::optional<Monitor> MemoryShell::primaryMonitor() const {
  if (monitors_.empty()) return std::nullopt;
  // The first monitor in the list counts as the primary one.
  return monitors_.front();
}

Result<RgbaImage> MemoryShell::loadIconResource(int id, int width, int height) const {
  if (options_.iconResource == IconResource::Missing || id != kApplicationIconResource)
    return makeError("The specified resource type cannot be found in the image file. (os error 1813)");
  if (options_.iconResource == IconResource::Monochrome) return makeError("monochrome icons are not supported");
  RgbaImage image;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  // Four bytes per pixel: 16 by 16 takes 1024. The loop gives each pixel the same opaque colour.
  image.rgba.resize(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = 0x00, image.rgba[i + 1] = 0xd2, image.rgba[i + 2] = 0xff, image.rgba[i + 3] = 0xff;
  }
  return image;
}

// Random bytes and the process id come from the real system.
Status MemoryOs::randomBytes(std::span<uint8_t> out) const { return systemOs().randomBytes(out); }

uint32_t MemoryOs::processId() const { return systemOs().processId(); }

std::optional<std::string> MemoryShell::knownFolder(FolderKind kind) const {
  // Fixed paths make the answers the same on every machine; nothing here checks that the folders
  // exist.
  const std::string home = "/home/tester";
  switch (kind) {
    case FolderKind::Home: return home;
    case FolderKind::Audio: return home + "/Music";
    case FolderKind::Cache: return home + "/.cache";
    case FolderKind::Config: return home + "/.config";
    case FolderKind::Data:
    case FolderKind::LocalData: return home + "/.local/share";
    case FolderKind::Desktop: return home + "/Desktop";
    case FolderKind::Document: return home + "/Documents";
    case FolderKind::Download: return home + "/Downloads";
    case FolderKind::Executable: return home + "/.local/bin";
    case FolderKind::Font: return home + "/.local/share/fonts";
    case FolderKind::Picture: return home + "/Pictures";
    case FolderKind::Public: return home + "/Public";
    case FolderKind::Runtime: return std::string("/run/user/1000");
    case FolderKind::Template: return home + "/Templates";
    case FolderKind::Video: return home + "/Videos";
    case FolderKind::Temp: return std::string("/tmp");
    default: return std::nullopt;  // the application-specific kinds are derived by the core
  }
}

Result<std::unique_ptr<NativeThread>> MemoryOs::spawnThread(const std::string& name, size_t stackSize,
                                                            std::function<void()> body) const {
  // The simulated failure returns before the body is handed over, so the body does not run;
  // otherwise a real system thread is started.
  if (shell_.options().failThreadSpawn) return makeError("Resource temporarily unavailable (os error 11)");
  return systemOs().spawnThread(name, stackSize, std::move(body));
}

}  // namespace hlasivo::memory
