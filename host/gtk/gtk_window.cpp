/*
 * Builds one GTK 3 top-level window with a web view filling it, and reports what the window system
 * does to it to the shell. build() sets up the widget, signals and page in a fixed order. From
 * then on GTK's signals reach small handlers that compare the new value with a remembered one
 * (size, position, scale, theme, focus) and emit an event only on a change. Requests return an
 * error once window_ is null, which happens when the GTK widget is destroyed. Sizes and positions
 * are handed out in physical pixels, while GTK works in logical ones.
 */
#include "host/gtk/gtk_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "ground/placement.h"
#include "host/gtk/gtk_menu.h"
#include "host/gtk/desktop_notifications.h"
#include "host/gtk/gtk_shell.h"
#include "host/gtk/icon_resource.h"
#include "host/gtk/permission_prompt.h"
#include "host/gtk/web_context.h"
#include "host/gtk/x11_time.h"

namespace hlasivo::gtk {

namespace {

// Width of the resize bands along the edges of a frameless window, in logical pixels. X11
// has no system metric for it; this is the width a window manager's frame usually offers.
constexpr int kResizeBorder = 5;

const char* edgeCursor(int edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    // Also answers for GDK_WINDOW_EDGE_SOUTH_EAST, the one edge without a case of its own. Callers
    // sort out the value -1 (no edge) first, or it would get this cursor too.
    default: return "se-resize";
  }
}

// Deferred work on a window that may be gone by the time it runs.
struct WindowTask {
  // A raw pointer: the shell has to outlive the queued task.
  GtkShell* shell;
  // The window is looked up again by label when the task runs, so a window destroyed in the
  // meantime is not found and the work is dropped.
  std::string label;
  void (*run)(GtkNativeWindow&);
};

}  // namespace

// GDK gives the geometry and the work area in logical units, so each number goes through the
// monitor's own scale. The name stays unset when the monitor reports no model or an empty one.
Monitor monitorFromGdk(GdkMonitor* monitor) {
  Monitor m;
  int scale = gdk_monitor_get_scale_factor(monitor);
  if (const char* model = gdk_monitor_get_model(monitor); model && *model) m.name = model;
  GdkRectangle geometry{}, workarea{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workarea);
  m.size = {uint32_t(toPhysical(geometry.width, scale)), uint32_t(toPhysical(geometry.height, scale))};
  m.position = {toPhysical(geometry.x, scale), toPhysical(geometry.y, scale)};
  m.workArea = {{toPhysical(workarea.x, scale), toPhysical(workarea.y, scale)},
                {uint32_t(toPhysical(workarea.width, scale)), uint32_t(toPhysical(workarea.height, scale))}};
  m.scaleFactor = scale;
  return m;
}

Theme desktopTheme() {
  GtkSettings* settings = gtk_settings_get_default();
  // Without a default screen there are no settings to ask, and the light theme is the answer.
  if (!settings) return Theme::Light;
  gboolean preferDark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &name, nullptr);
  bool dark = preferDark;
  if (name) {
    gchar* lower = g_ascii_strdown(name, -1);
    // Either the preference or the theme's name can make it dark. The name is lowered first, so
    // "Adwaita-dark", "Yaru-Dark" and "Adwaita:dark" all count, while "Darkly" does not.
    dark = dark || g_str_has_suffix(lower, "-dark") || std::strstr(lower, ":dark") != nullptr;
    g_free(lower);
    g_free(name);
  }
  return dark ? Theme::Dark : Theme::Light;
}

// ---------------------------------------------------------------- window

GtkNativeWindow::GtkNativeWindow(GtkShell& shell, const WindowConfig& config)
    : shell_(shell), config_(config), label_(config.label) {}

// Covers a window dropped while its widget still lives. The handlers are disconnected before the
// widget is destroyed, so onDestroy() does not run on a half-destroyed object and windowGone() is
// not called from here. If onDestroy() ran earlier, window_ is null and its clean-up is already
// done.
GtkNativeWindow::~GtkNativeWindow() {
  if (popup_) gtk_widget_destroy(std::exchange(popup_, nullptr));
  if (!window_) return;
  GtkSettings* gtkSettings = gtk_settings_get_default();
  for (auto id : settingsSignals_)
    if (id) g_signal_handler_disconnect(gtkSettings, id);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (webview_) webview_->detach();
  gtk_widget_destroy(std::exchange(window_, nullptr));
}

// The order matters: settings and size come before the window is realized, the signals are
// connected before the first state change can arrive, and the page starts loading before anything
// is shown. A window configured as not visible therefore still loads its page.
Status GtkNativeWindow::build(const std::optional<RgbaImage>& icon, const WebviewSetup& setup) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // One of the application's windows (its identifier is the window's application id).
  if (GtkApplication* application = shell_.application();
      application && g_application_get_is_registered(G_APPLICATION(application)))
    gtk_window_set_application(GTK_WINDOW(window_), application);
  GtkWindow* window = GTK_WINDOW(window_);
  applySettings(icon);
  placeWindow();
  WebKitWebView* view = addWebview(setup);
  connectWindowSystem();

  // Creates the GdkWindow without showing it. gtk_widget_get_window() below would return null
  // before this.
  gtk_widget_realize(window_);
  if (!config_.maximizable || !config_.minimizable) {
    // With GDK_FUNC_ALL set, the other bits name the functions to take away, not those to grant. A
    // window that may be minimized but not maximized thus passes ALL | MAXIMIZE.
    int functions = GDK_FUNC_ALL;
    if (!config_.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (!config_.minimizable) functions |= GDK_FUNC_MINIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(window_), GdkWMFunction(functions));
  }
  // Asked for before the window is shown, so that it appears in this state instead of changing to
  // it in view.
  if (config_.maximized) gtk_window_maximize(window);
  if (config_.fullscreen) gtk_window_fullscreen(window);

  webview_->start(config_.url);
  gtk_widget_show(GTK_WIDGET(view));
  if (config_.visible) gtk_widget_show(window_);
  if (config_.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}

void GtkNativeWindow::applySettings(const std::optional<RgbaImage>& icon) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config_.title.value_or("").c_str());
  gtk_window_set_decorated(window, config_.decorations);
  gtk_window_set_resizable(window, config_.resizable);
  gtk_window_set_deletable(window, config_.closable);
  gtk_window_set_keep_above(window, config_.alwaysOnTop);
  gtk_window_set_keep_below(window, config_.alwaysOnBottom);
  gtk_window_set_skip_taskbar_hint(window, config_.skipTaskbar);
  gtk_window_set_accept_focus(window, config_.focusable);
  if (icon) {
    // The window keeps its own reference to the icon, so the one obtained here is released.
    if (GdkPixbuf* pixbuf = pixbufFromRgba(*icon)) {
      gtk_window_set_icon(window, pixbuf);
      g_object_unref(pixbuf);
    }
  }
}

// Sets the first size, the size limits and the place, and fills the last* fields that the event
// handlers compare with. Without these starting values the first configure event would be reported
// as a resize even when nothing had changed.
void GtkNativeWindow::placeWindow() {
  GtkWindow* window = GTK_WINDOW(window_);
  // Size and place in logical pixels; the window system scales them.
  auto clamp = [](double value, std::optional<double> low, std::optional<double> high) {
    // The lower bound is applied last and wins when the two conflict: 500 with a minimum of 800
    // and a maximum of 600 becomes 600, then 800.
    if (high) value = std::min(value, *high);
    if (low) value = std::max(value, *low);
    return int(std::lround(value));
  };
  int width = clamp(config_.width, config_.minWidth, config_.maxWidth);
  int height = clamp(config_.height, config_.minHeight, config_.maxHeight);
  gtk_window_set_default_size(window, width, height);
  GdkGeometry geometry{};
  int hints = 0;
  // One bound is enough to set the hint, which always covers both directions. The missing one gets
  // a value that does not limit: 0 here, G_MAXSHORT for the maximum below.
  if (config_.minWidth || config_.minHeight) {
    geometry.min_width = int(std::lround(config_.minWidth.value_or(0)));
    geometry.min_height = int(std::lround(config_.minHeight.value_or(0)));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config_.maxWidth || config_.maxHeight) {
    geometry.max_width = int(std::lround(config_.maxWidth.value_or(G_MAXSHORT)));
    geometry.max_height = int(std::lround(config_.maxHeight.value_or(G_MAXSHORT)));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
  // Stays 1 unless the window is centred on a known monitor. If the window then turns out to have
  // another scale, onScaleChanged() sees the difference and reports it.
  int scale = 1;
  if (config_.center) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // Some setups name no primary monitor; the first one listed stands in for it.
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    if (primary) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(primary, &area);
      scale = gdk_monitor_get_scale_factor(primary);
      // Centred, and cut to the work area where it is larger, so that the page's own title bar
      // (the frameless window's only caption) starts on the screen.
      const Box placed =
          centreInArea({area.x, area.y, area.width, area.height}, width, height,
                       int(std::lround(config_.minWidth.value_or(0))), int(std::lround(config_.minHeight.value_or(0))));
      width = placed.width;
      height = placed.height;
      // Replaces the default size set above, since the box may have been cut to the work area.
      gtk_window_set_default_size(window, width, height);
      gtk_window_move(window, placed.x, placed.y);
      lastPosition_ = {toPhysical(placed.x, scale), toPhysical(placed.y, scale)};
    }
  } else if (config_.x && config_.y) {
    // Needs both coordinates; with only one of them the placement is left to the window manager.
    // Centring takes precedence over a configured place.
    gtk_window_move(window, int(std::lround(*config_.x)), int(std::lround(*config_.y)));
  }
  lastSize_ = {uint32_t(toPhysical(width, scale)), uint32_t(toPhysical(height, scale))};
  lastScale_ = scale;
  lastTheme_ = theme();
}

WebKitWebView* GtkNativeWindow::addWebview(const WebviewSetup& setup) {
  // The web view fills the window.
  WebContext& context = shell_.webContext(setup.profileName, config_);
  context.prefetchHostOf(config_.url);
  // The schemes are asked for before the web view exists, and so before start() loads an address
  // that may use one of them.
  for (const auto& scheme : setup.schemes) context.ensureScheme(scheme);
  webview_ = std::make_unique<GtkNativeWebview>(shell_, *this, context.context(), label_, setup);
  WebKitWebView* view = webview_->view();
  // The web view's constructor switches JavaScript on; the window's configuration has the last
  // word, and it is applied before the first load.
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(view), !config_.javascriptDisabled);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));

  // Requests of the page.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;  // new windows open nothing; the page stays
                   }),
                   this);
  // Handled later, from the main loop; see closeWebviewByPage().
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<GtkNativeWindow*>(self)->closeWebviewByPage();
                   }),
                   this);
  g_signal_connect(view, "permission-request", G_CALLBACK(&askPermission), window_);
  if (DesktopNotifications* notifications = shell_.notifications())
    g_signal_connect(view, "show-notification", G_CALLBACK(&DesktopNotifications::onShow), notifications);
  // Focus is followed on the web view, not on the window. The handlers return FALSE so that the
  // engine still gets the event for its own caret and focus handling.
  g_signal_connect(view, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer self) -> gboolean {
                     static_cast<GtkNativeWindow*>(self)->onFocus(true);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer self) -> gboolean {
                     static_cast<GtkNativeWindow*>(self)->onFocus(false);
                     return FALSE;
                   }),
                   this);
  // The mouse: resize bands at the edges, the press remembered for moving.
  g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkNativeWindow::onButtonPress), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(&GtkNativeWindow::onMotion), this);
  g_signal_connect(view, "leave-notify-event", G_CALLBACK(&GtkNativeWindow::onLeave), this);
  // GTK emits the general "event" signal ahead of the specific ones, so a pinch can be stopped
  // here before the engine acts on it.
  g_signal_connect(view, "event", G_CALLBACK(&GtkNativeWindow::onPinch), this);
  return view;
}

void GtkNativeWindow::connectWindowSystem() {
  // The window system.
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkNativeWindow::onDelete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkNativeWindow::onDestroy), this);
  g_signal_connect(window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer self) -> gboolean {
                     static_cast<GtkNativeWindow*>(self)->onConfigure();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                     static_cast<GtkNativeWindow*>(self)->onStateChanged(event->changed_mask, event->new_window_state);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     static_cast<GtkNativeWindow*>(self)->onScaleChanged();
                   }),
                   this);
  GtkSettings* gtkSettings = gtk_settings_get_default();
  auto themeChanged =
      +[](GObject*, GParamSpec*, gpointer self) { static_cast<GtkNativeWindow*>(self)->onThemeChanged(); };
  // GtkSettings is shared by the whole process and outlives this window. The ids are kept so that
  // the handlers can be disconnected; otherwise a later theme change would call into a deleted
  // object.
  settingsSignals_[0] =
      g_signal_connect(gtkSettings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(themeChanged), this);
  settingsSignals_[1] = g_signal_connect(gtkSettings, "notify::gtk-theme-name", G_CALLBACK(themeChanged), this);
}

void GtkNativeWindow::emit(const WindowEvent& event) {
  // Without a listener the event is dropped, not queued. The handlers have updated their
  // remembered value by then, so it is not repeated later.
  if (ShellEvents* events = shell_.events()) events->windowEvent(label_, event);
}

Status GtkNativeWindow::show() {
  if (!window_) return makeError("the window was destroyed");
  gtk_widget_show(window_);
  return {};
}

Status GtkNativeWindow::hide() {
  if (!window_) return makeError("the window was destroyed");
  gtk_widget_hide(window_);
  // A hidden window cannot hold the focus, so the blur is reported at once. Should the focus-out
  // event follow, onFocus() finds the state unchanged and stays silent.
  onFocus(false);
  return {};
}

Status GtkNativeWindow::minimize() {
  if (!window_) return makeError("the window was destroyed");
  gtk_window_iconify(gtkWindow());
  // Noted before the window manager answers, so that state() and setFocus() already see the
  // request. onStateChanged() overwrites it with what the manager reports.
  windowState_ = GdkWindowState(windowState_ | GDK_WINDOW_STATE_ICONIFIED);
  return {};
}

Status GtkNativeWindow::unminimize() {
  if (!window_) return makeError("the window was destroyed");
  gtk_window_deiconify(gtkWindow());
  // The window manager answers later; the state follows the request meanwhile.
  windowState_ = GdkWindowState(windowState_ & ~GDK_WINDOW_STATE_ICONIFIED);
  return {};
}

Status GtkNativeWindow::maximize() {
  if (!window_) return makeError("the window was destroyed");
  gtk_window_maximize(gtkWindow());
  windowState_ = GdkWindowState(windowState_ | GDK_WINDOW_STATE_MAXIMIZED);
  return {};
}

Status GtkNativeWindow::unmaximize() {
  if (!window_) return makeError("the window was destroyed");
  gtk_window_unmaximize(gtkWindow());
  windowState_ = GdkWindowState(windowState_ & ~GDK_WINDOW_STATE_MAXIMIZED);
  return {};
}

Status GtkNativeWindow::setFocus() {
  if (!window_) return makeError("the window was destroyed");
  // Presenting a window would also show and restore it, so a hidden or minimized one is left
  // alone. That counts as success, not as an error.
  if (!gtk_widget_get_visible(window_) || (windowState_ & GDK_WINDOW_STATE_ICONIFIED)) return {};
  if (gtk_window_is_active(gtkWindow())) return {};
  // Window managers compare this time with the user's last action and may refuse the focus to a
  // request that carries an old one or none.
  gtk_window_present_with_time(gtkWindow(), windowSystemTime(window_));
  return {};
}

// The order counts: setFocus() does nothing for a hidden or minimized window, and unminimize()
// clears the iconified bit at once, so the check there passes without waiting for the window
// manager.
void GtkNativeWindow::reveal() {
  (void)show();
  (void)unminimize();
  (void)setFocus();
}

// Hands the move to the window manager, using the press that onButtonPress() remembered. Without
// such a press, or with the button already released, it does nothing and reports success.
Status GtkNativeWindow::startDragging() {
  if (!window_) return makeError("the window was destroyed");
  if (!lastPress_) return {};
  // Only while the button that was pressed on the page is still held down.
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdkWindow)));
  GdkModifierType mask{};
  gdk_window_get_device_position(gdkWindow, pointer, nullptr, nullptr, &mask);
  // GDK's button masks are consecutive bits: button 1 gives GDK_BUTTON1_MASK and button 3 gives it
  // shifted by 2, which is GDK_BUTTON3_MASK. Only buttons 1 to 5 have a mask; for others held is 0
  // and no drag starts.
  guint held = lastPress_->button >= 1 && lastPress_->button <= 5 ? (GDK_BUTTON1_MASK << (lastPress_->button - 1)) : 0;
  if (!(mask & held)) return {};
  gtk_window_begin_move_drag(gtkWindow(), gint(lastPress_->button), gint(std::lround(lastPress_->rootX)),
                             gint(std::lround(lastPress_->rootY)), lastPress_->time);
  return {};
}

Status GtkNativeWindow::requestClose() {
  if (!window_) return makeError("the window was destroyed");
  // A listener that answers false keeps the window open. With no listener nobody can object, and
  // the window is destroyed.
  if (ShellEvents* events = shell_.events(); events && !events->closeRequested(label_)) return {};
  destroy();
  return {};
}

Status GtkNativeWindow::popupMenu(const std::vector<MenuEntry>& entries, std::optional<PhysicalPosition> at) {
  if (!window_) return makeError("the window was destroyed");
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (!gdkWindow || !gtk_widget_get_visible(window_)) return makeError("the window is not shown");
  // One menu at a time: the earlier one is destroyed before its pointer is replaced. The last one
  // stays in popup_ until the next call or the end of the window.
  if (popup_) gtk_widget_destroy(popup_);
  popup_ = buildMenu(shell_, entries);
  gtk_widget_show_all(popup_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdkWindow)));
  // The place in the window's logical units; without one, where the pointer is.
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    int scale = std::max(1, gtk_widget_get_scale_factor(window_));
    // Physical to logical by integer division: at scale 2, x = 301 becomes 150. The menu's top
    // left corner goes to this 1 by 1 rectangle.
    rect.x = at->x / scale;
    rect.y = at->y / scale;
  } else if (pointer) {
    gdk_window_get_device_position(gdkWindow, pointer, &rect.x, &rect.y, nullptr);
  }
  // A page's call is no input event: the menu gets one that names the pointer and the
  // window system's current time, for its grab.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free() releases the event's window, so the event needs a reference of its own.
  trigger->button.window = GDK_WINDOW(g_object_ref(gdkWindow));
  trigger->button.time = windowSystemTime(window_);
  if (pointer) gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(popup_), gdkWindow, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return {};
}

void GtkNativeWindow::destroy() {
  // The widget's "destroy" signal leads to onDestroy(), which does the clean-up and sets window_
  // to null; a second call then has no effect.
  if (window_) gtk_widget_destroy(window_);
}

// The window manager's close button takes the same path as a close asked for in code, so a
// listener can refuse it here as well.
gboolean GtkNativeWindow::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  (void)self->requestClose();
  return TRUE;  // the close procedure above destroys the window when nobody keeps it
}

void GtkNativeWindow::onDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  if (self->popup_) gtk_widget_destroy(std::exchange(self->popup_, nullptr));
  GtkSettings* gtkSettings = gtk_settings_get_default();
  for (auto& id : self->settingsSignals_) {
    if (id) g_signal_handler_disconnect(gtkSettings, id);
    // Cleared so that the destructor or a repeated call cannot disconnect an id twice.
    id = 0;
  }
  if (self->webview_) self->webview_->detach();
  g_signal_handlers_disconnect_by_data(self->window_, self);
  // Null before the shell is told, so that calls made during windowGone() get the "destroyed"
  // error and do not reach a dying widget. windowGone() comes last, and nothing of this object is
  // used after it.
  self->window_ = nullptr;
  self->shell_.windowGone(self);
}

void GtkNativeWindow::closeWebviewByPage() {
  // Not inside the engine's own signal: the web view goes on the next loop turn.
  auto* task = new WindowTask{&shell_, label_, [](GtkNativeWindow& window) {
                                // Already closed, for example when the page asked twice before the
                                // first task ran.
                                if (!window.webview_) return;
                                std::string label = window.webview_->label();
                                window.webview_->detach();
                                // The object is detached but kept, not deleted; from here on
                                // webview_ is null and the window counts as having no web view.
                                window.closedWebview_ = std::move(window.webview_);
                                if (ShellEvents* events = window.shell_.events()) events->webviewClosed(label);
                              }};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* task = static_cast<WindowTask*>(data);
        if (auto* found = task->shell->findWindow(task->label)) task->run(*found);
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<WindowTask*>(data); });
}

// Mixes three sources: live answers from GTK, the state bits last reported or requested, and the
// configuration for what was fixed in build().
Result<WindowState> GtkNativeWindow::state() const {
  if (!window_) return makeError("the window was destroyed");
  WindowState s;
  s.visible = gtk_widget_get_visible(window_);
  s.minimized = windowState_ & GDK_WINDOW_STATE_ICONIFIED;
  s.maximized = windowState_ & GDK_WINDOW_STATE_MAXIMIZED;
  s.fullscreen = windowState_ & GDK_WINDOW_STATE_FULLSCREEN;
  s.focused = focused_;
  s.decorated = gtk_window_get_decorated(gtkWindow());
  s.resizable = gtk_window_get_resizable(gtkWindow());
  s.maximizable = config_.maximizable;
  s.minimizable = config_.minimizable;
  s.closable = gtk_window_get_deletable(gtkWindow());
  s.enabled = gtk_widget_get_sensitive(window_);
  // True if either the window manager reports it or the configuration asked for it, so it also
  // holds before the first state event.
  s.alwaysOnTop = (windowState_ & GDK_WINDOW_STATE_ABOVE) || config_.alwaysOnTop;
  return s;
}

Result<PhysicalSize> GtkNativeWindow::innerSize() const {
  if (!window_) return makeError("the window was destroyed");
  int width = 0, height = 0;
  gtk_window_get_size(gtkWindow(), &width, &height);
  int scale = gtk_widget_get_scale_factor(window_);
  return PhysicalSize{uint32_t(toPhysical(width, scale)), uint32_t(toPhysical(height, scale))};
}

Result<PhysicalSize> GtkNativeWindow::outerSize() const {
  if (!window_) return makeError("the window was destroyed");
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  // Without a frame, or before the window is realized, there is nothing to add and the inner size
  // is the outer one.
  if (!gdkWindow || !gtk_window_get_decorated(gtkWindow())) return innerSize();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdkWindow, &frame);
  int scale = gtk_widget_get_scale_factor(window_);
  return PhysicalSize{uint32_t(toPhysical(frame.width, scale)), uint32_t(toPhysical(frame.height, scale))};
}

Result<PhysicalPosition> GtkNativeWindow::innerPosition() const {
  if (!window_) return makeError("the window was destroyed");
  int x = 0, y = 0;
  // Before the window is realized there is no GdkWindow to ask, so GTK's own idea of the position
  // is used.
  if (GdkWindow* gdkWindow = gtk_widget_get_window(window_))
    gdk_window_get_origin(gdkWindow, &x, &y);
  else
    gtk_window_get_position(gtkWindow(), &x, &y);
  int scale = gtk_widget_get_scale_factor(window_);
  return PhysicalPosition{toPhysical(x, scale), toPhysical(y, scale)};
}

Result<PhysicalPosition> GtkNativeWindow::outerPosition() const {
  if (!window_) return makeError("the window was destroyed");
  int x = 0, y = 0;
  if (GdkWindow* gdkWindow = gtk_widget_get_window(window_)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdkWindow, &frame);
    x = frame.x, y = frame.y;
  } else {
    gtk_window_get_position(gtkWindow(), &x, &y);
  }
  int scale = gtk_widget_get_scale_factor(window_);
  return PhysicalPosition{toPhysical(x, scale), toPhysical(y, scale)};
}

// The last known scale still answers after the window is gone, so this call needs no error.
double GtkNativeWindow::scaleFactor() const { return window_ ? gtk_widget_get_scale_factor(window_) : lastScale_; }

// A theme set in the configuration wins over the desktop's. onThemeChanged() then gets the same
// value each time and emits nothing.
Theme GtkNativeWindow::theme() const { return config_.theme.value_or(desktopTheme()); }

std::string GtkNativeWindow::title() const {
  if (!window_) return config_.title.value_or("");
  const char* title = gtk_window_get_title(gtkWindow());
  return title ? title : "";
}

// Falls back to the primary monitor when the window is gone, not realized, or on no known monitor.
// Empty only if there is no display or no primary monitor either.
std::optional<Monitor> GtkNativeWindow::currentMonitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkWindow* gdkWindow = window_ ? gtk_widget_get_window(window_) : nullptr;
  GdkMonitor* monitor = gdkWindow ? gdk_display_get_monitor_at_window(display, gdkWindow) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::nullopt;
  return monitorFromGdk(monitor);
}

// ---------------------------------------------------------------- window-system events

void GtkNativeWindow::onConfigure() {
  // GTK sends one configure event for moves and resizes alike, and sends it even when neither
  // changed. Each part is compared separately, so one event may emit both, one or nothing.
  if (!window_) return;
  auto size = innerSize();
  auto position = outerPosition();
  if (size && *size != lastSize_) {
    lastSize_ = *size;
    emit(WindowEvent::resized(*size));
  }
  if (position && *position != lastPosition_) {
    lastPosition_ = *position;
    emit(WindowEvent::moved(*position));
  }
}

void GtkNativeWindow::onStateChanged(GdkWindowState changed, GdkWindowState now) {
  (void)changed;
  // Replaces all the bits, including those that minimize(), maximize() and their opposites set in
  // advance.
  windowState_ = now;
  if (now & GDK_WINDOW_STATE_ICONIFIED) onFocus(false);
}

void GtkNativeWindow::onFocus(bool focused) {
  // Several sources report the same change (focus events, hiding, minimizing); this check turns
  // them into a single event.
  if (focused_ == focused) return;
  focused_ = focused;
  emit(WindowEvent::of(focused ? WindowEvent::Kind::Focused : WindowEvent::Kind::Blurred));
}

void GtkNativeWindow::onScaleChanged() {
  if (!window_) return;
  int scale = gtk_widget_get_scale_factor(window_);
  if (scale == lastScale_) return;
  lastScale_ = scale;
  // Read at the new scale. lastSize_ is left as it was, so the next configure event still reports
  // the new physical size as a resize.
  auto size = innerSize();
  emit(WindowEvent::scaleChanged(scale, size ? *size : PhysicalSize{}));
}

void GtkNativeWindow::onThemeChanged() {
  Theme now = theme();
  if (now == lastTheme_) return;
  lastTheme_ = now;
  emit(WindowEvent::themeChanged(now));
}

// ---------------------------------------------------------------- mouse

int GtkNativeWindow::edgeAt(double x, double y) const {
  // Returns a GdkWindowEdge or -1 for none. Callers must test for below zero, because 0 is the
  // north-west corner. A decorated window has the window manager's frame for resizing, and a
  // fixed-size, maximized or fullscreen one has no bands.
  if (!window_ || !gtk_window_get_resizable(gtkWindow()) || gtk_window_get_decorated(gtkWindow())) return -1;
  if (windowState_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return -1;
  int width = gtk_widget_get_allocated_width(window_), height = gtk_widget_get_allocated_height(window_);
  bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
  // Corners before sides, since a corner point lies in two bands. In a window 800 wide and 600
  // high, (2, 3) is north-west, (797, 300) is east, and x = 794 is still the page's.
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return -1;
}

void GtkNativeWindow::rememberPress(const GdkEventButton* event) {
  lastPress_ = Press{event->button, event->x_root, event->y_root, event->time};
}

gboolean GtkNativeWindow::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // A double click also arrives as an extra event of another type; the ordinary presses it
  // consists of have been handled by then.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  // Before the edge test, so that every ordinary press is remembered, whichever button or place;
  // startDragging() depends on it.
  self->rememberPress(event);
  int edge = self->edgeAt(event->x, event->y);
  if (edge < 0 || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  gtk_window_begin_resize_drag(self->gtkWindow(), GdkWindowEdge(edge), gint(event->button), gint(event->x_root),
                               gint(event->y_root), event->time);
  return TRUE;  // the band is the window's, not the page's
}

gboolean GtkNativeWindow::onMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  int edge = self->edgeAt(event->x, event->y);
  // The cursor is set only when the band changes. Within a band the motion is still kept from the
  // page, which would otherwise put its own cursor back.
  if (edge == self->cursorEdge_) return edge >= 0;
  self->cursorEdge_ = edge;
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  if (edge < 0) {
    gdk_window_set_cursor(gdkWindow, nullptr);  // the page's own cursor from its next change on
    return FALSE;
  }
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdkWindow), edgeCursor(edge));
  gdk_window_set_cursor(gdkWindow, cursor);
  // The GdkWindow holds its own reference. The cursor is null when the theme lacks the name, and
  // the window then falls back to the default one.
  if (cursor) g_object_unref(cursor);
  return TRUE;
}

gboolean GtkNativeWindow::onLeave(GtkWidget* widget, GdkEventCrossing*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  if (self->cursorEdge_ >= 0) {
    // Forgotten on leaving; otherwise a pointer coming back into the same band would look
    // unchanged to onMotion() and get no resize cursor.
    self->cursorEdge_ = -1;
    gdk_window_set_cursor(gtk_widget_get_window(widget), nullptr);
  }
  return FALSE;
}

gboolean GtkNativeWindow::onPinch(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // Without zoom hot keys the page is not zoomed by a touchpad pinch either.
  return event->type == GDK_TOUCHPAD_PINCH && !self->config_.zoomHotkeysEnabled;
}

}  // namespace hlasivo::gtk
