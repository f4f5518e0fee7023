/*
 * Runs the GTK main loop and owns what hangs on it: windows, the web context, the application
 * object and the notifications. The constructor opens the display and registers the application,
 * run delivers ready and blocks until requestExit, and the destructor takes the parts down in
 * dependency order. Other threads get in through post and requestExit, which share mutex_ with the
 * loop; the rest belongs to the main thread. Windows move from windows_ to destroyed_ when they
 * go, so pointers handed out earlier stay readable.
 */
#include "host/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "config/program_config.h"
#include "ground/log.h"
#include "host/gtk/desktop_notifications.h"
#include "host/gtk/gtk_window.h"
#include "host/gtk/icon_resource.h"
#include "host/gtk/memory_policy.h"
#include "host/gtk/tray_sni.h"
#include "host/gtk/web_context.h"
#include "host/platform_shell.h"

namespace hlasivo {

std::unique_ptr<Shell> makePlatformShell() {
  gtk::keepCallBuffersMapped();
  return std::make_unique<gtk::GtkShell>();
}

}  // namespace hlasivo

namespace hlasivo::gtk {

namespace {

// Some displays name no primary monitor; the first one then stands in. Null means no display or no
// monitors.
GdkMonitor* primaryGdkMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// Accepts absolute paths only: an unset, empty or relative value counts as absent.
std::optional<std::string> envPath(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// GLib returns null for a folder the user has not configured, and a std::string must not be built
// from null.
std::optional<std::string> userDir(GUserDirectory kind) {
  const char* dir = g_get_user_special_dir(kind);
  if (!dir) return std::nullopt;
  return std::string(dir);
}

}  // namespace

GtkShell::GtkShell() {
  mainThread_ = std::this_thread::get_id();
  // Asked to stop from outside (a session ending, kill, ^C): end as the tray's quit entry
  // does. GLib turns the signal into a main-loop event; nothing runs in the handler itself.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    signalSources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          // Exit code 0, unless an earlier request already set another. The source stays
          // installed, so the destructor has to remove it.
          static_cast<GtkShell*>(self)->requestExit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  // The window class matches the installed desktop entry.
  if (!g_get_prgname()) g_set_prgname("hlasivo");
  // Unlike gtk_init, this returns false instead of ending the process. The shell then exists
  // without a display: application_ and notifications_ stay null and createWindow returns
  // displayError_.
  displayOpen_ = gtk_init_check(nullptr, nullptr);
  if (!displayOpen_) {
    displayError_ = "cannot open the display";
    return;
  }
  // The application, by the identifier of the desktop entry: the desktop names the windows,
  // and the notifications, by it. Not unique: a second start runs on its own, as before.
  // Without a session bus it stays unregistered, and notifications go nowhere.
  application_ = gtk_application_new(kApplicationIdentifier, G_APPLICATION_NON_UNIQUE);
  GError* error = nullptr;
  // A failure is logged and start-up goes on; application_ is still valid for the windows and for
  // the notifications built on it.
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    log::error(std::string("the application is not on the session bus: ") + (error ? error->message : "?"));
    g_clear_error(&error);
  }
  notifications_ = std::make_unique<DesktopNotifications>(G_APPLICATION(application_));
  // The large-icon size of the desktop, in physical pixels.
  int width = 0, height = 0;
  if (gtk_icon_size_lookup(GTK_ICON_SIZE_DND, &width, &height)) {
    int scale = 1;
    if (GdkMonitor* primary = primaryGdkMonitor()) scale = gdk_monitor_get_scale_factor(primary);
    // GTK gives logical units: 32 by 32 on a monitor of scale 2 becomes 64 by 64.
    iconSize_ = {width * scale, height * scale};
  }
}

GtkShell::~GtkShell() {
  // The signal sources carry a raw pointer to this shell and would outlive it.
  for (guint source : signalSources_) g_source_remove(source);
  // With no events_, windowGone still moves the windows but reports nothing to a receiver that may
  // be gone.
  events_ = nullptr;
  // Web views end with their windows; the engine's processes then end on their own.
  std::vector<GtkNativeWindow*> open;
  // Collected first because windowGone erases from windows_, which would upset a loop running over
  // the map itself.
  for (auto& [label, window] : windows_) open.push_back(window.get());
  for (auto* window : open) window->destroy();
  windows_.clear();
  destroyed_.clear();
  webContext_.reset();
  // Before the application is released, since the notifications withdraw themselves and remove
  // their actions through it.
  notifications_.reset();
  if (application_) g_object_unref(application_);
}

int GtkShell::run(ShellEvents& events) {
  events_ = &events;
  mainThread_ = std::this_thread::get_id();
  {
    // loop_ is set and cleared under the lock because requestExit may use it from another thread.
    std::lock_guard lock(mutex_);
    loop_ = g_main_loop_new(nullptr, FALSE);
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkShell*>(data);
        // Called before taking the lock: mutex_ is not recursive, and a handler that calls post or
        // requestExit would deadlock.
        if (self->events_) self->events_->ready();
        std::lock_guard lock(self->mutex_);
        // Quitting a loop that is not yet running has no effect, because g_main_loop_run marks it
        // as running again. A code set that early is therefore acted on here.
        if (self->exitCode_) g_main_loop_quit(self->loop_);  // asked for before the loop ran
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_main_loop_run(loop_);
  // The exit clean-up removes every tray icon.
  for (auto* tray : std::set<SniTray*>(trays_)) tray->withdraw();
  events_ = nullptr;
  std::lock_guard lock(mutex_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return exitCode_.value_or(0);
}

// Callable from any thread. One idle source serves all tasks queued before it runs;
// drainScheduled_ keeps further posts from adding more.
void GtkShell::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (drainScheduled_) return;
  drainScheduled_ = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<GtkShell*>(data)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Takes the whole queue under the lock and runs it unlocked, so a task may itself post. With A and
// B queued and A posting C, the order is A, B, C, with C in a new idle round because the flag was
// cleared first.
void GtkShell::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    drainScheduled_ = false;
  }
  // Tasks posted meanwhile wait for the next round, behind this batch.
  for (auto& task : batch) task();
}

bool GtkShell::onMainThread() const { return std::this_thread::get_id() == mainThread_; }

void GtkShell::requestExit(int code) {
  std::lock_guard lock(mutex_);
  // The first code wins: requestExit(3) followed by requestExit(0) makes run return 3.
  if (!exitCode_) exitCode_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

WebContext& GtkShell::webContext(const std::string& profileName, const WindowConfig& config) {
  // Profile and config count only on the first call; later windows share the context already made,
  // whatever they pass.
  if (!webContext_) webContext_ = std::make_unique<WebContext>(*this, profileName, config);
  return *webContext_;
}

GtkNativeWindow* GtkShell::findWindow(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<NativeWindow*> GtkShell::createWindow(const WindowConfig& config, const std::optional<RgbaImage>& icon,
                                             const WebviewSetup& setup) {
  if (!displayOpen_) return makeError(displayError_);
  if (windows_.count(config.label)) return makeError("a window with label `" + config.label + "` already exists");
  auto window = std::make_unique<GtkNativeWindow>(*this, config);
  // The window enters windows_ only once built, so a failed build leaves the label free and the
  // object is deleted on return. The caller gets a plain pointer; the shell keeps ownership.
  if (auto built = window->build(icon, setup); !built) return built.error();
  auto* raw = window.get();
  windows_[config.label] = std::move(window);
  return static_cast<NativeWindow*>(raw);
}

void GtkShell::destroyWindow(const std::string& label) {
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second->destroy();
}

void GtkShell::windowGone(GtkNativeWindow* window) {
  auto it = windows_.find(window->label());
  // Ignores a window that never got into the map, was already moved out, or whose label now
  // belongs to another window.
  if (it == windows_.end() || it->second.get() != window) return;
  std::string label = window->label();
  destroyed_.push_back(std::move(it->second));
  windows_.erase(it);
  // Reported last, when the label is free again, so the handler can open a new window under it.
  if (events_) events_->windowDestroyed(label);
}

Result<std::unique_ptr<NativeTray>> GtkShell::createTray(const TrayDescription& description) {
  auto tray = std::make_unique<SniTray>(*this, description);
  // The caller owns the tray; the shell notes only a raw pointer for the clean-up in run. trayGone
  // must remove it before the tray is deleted.
  trays_.insert(tray.get());
  return std::unique_ptr<NativeTray>(std::move(tray));
}

std::vector<Monitor> GtkShell::monitors() const {
  std::vector<Monitor> result;
  GdkDisplay* display = displayOpen_ ? gdk_display_get_default() : nullptr;
  if (!display) return result;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    result.push_back(monitorFromGdk(gdk_display_get_monitor(display, i)));
  return result;
}

std::optional<Monitor> GtkShell::primaryMonitor() const {
  if (!displayOpen_) return std::nullopt;
  GdkMonitor* primary = primaryGdkMonitor();
  if (!primary) return std::nullopt;
  return monitorFromGdk(primary);
}

// Without a display or pointer the result is 0, 0.
PhysicalPosition GtkShell::cursorPosition() const {
  GdkDisplay* display = displayOpen_ ? gdk_display_get_default() : nullptr;
  if (!display) return {};
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return {};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  int scale = 1;
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y))
    scale = gdk_monitor_get_scale_factor(monitor);
  // Scaled by the monitor under the pointer: 100, 50 at scale 2 gives 200, 100.
  return {toPhysical(x, scale), toPhysical(y, scale)};
}

Result<RgbaImage> GtkShell::loadIconResource(int id, int width, int height) const {
  if (id != kApplicationIconResource) return makeError("no icon resource " + std::to_string(id) + " in the executable");
  return loadApplicationIcon(width, height);
}

// nullopt means the desktop names no such folder. The paths are not checked for existence.
std::optional<std::string> GtkShell::knownFolder(FolderKind kind) const {
  const std::string home = g_get_home_dir();
  switch (kind) {
    case FolderKind::Home: return home;
    case FolderKind::Audio: return userDir(G_USER_DIRECTORY_MUSIC);
    case FolderKind::Cache: return std::string(g_get_user_cache_dir());
    case FolderKind::Config: return std::string(g_get_user_config_dir());
    // Linux has no split between roaming and local data, so both kinds share one directory.
    case FolderKind::Data:
    case FolderKind::LocalData: return std::string(g_get_user_data_dir());
    case FolderKind::Desktop: return userDir(G_USER_DIRECTORY_DESKTOP);
    case FolderKind::Document: return userDir(G_USER_DIRECTORY_DOCUMENTS);
    case FolderKind::Download: return userDir(G_USER_DIRECTORY_DOWNLOAD);
    case FolderKind::Executable:
      if (auto bin = envPath("XDG_BIN_HOME")) return bin;
      return home + "/.local/bin";
    case FolderKind::Font: return std::string(g_get_user_data_dir()) + "/fonts";
    case FolderKind::Picture: return userDir(G_USER_DIRECTORY_PICTURES);
    case FolderKind::Public: return userDir(G_USER_DIRECTORY_PUBLIC_SHARE);
    // No fallback here: without an absolute XDG_RUNTIME_DIR the caller gets nothing.
    case FolderKind::Runtime: return envPath("XDG_RUNTIME_DIR");
    case FolderKind::Template: return userDir(G_USER_DIRECTORY_TEMPLATES);
    case FolderKind::Video: return userDir(G_USER_DIRECTORY_VIDEOS);
    case FolderKind::Temp: return std::string(g_get_tmp_dir());
    default: return std::nullopt;  // the application-specific kinds are derived by the core
  }
}

}  // namespace hlasivo::gtk
