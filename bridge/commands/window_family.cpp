// "plugin:window|...": what the page of a frameless window needs of its window: move it,
// change its state, ask about it and about the screens.
#include "bridge/args.h"
#include "bridge/commands/families.h"

namespace hlasivo {

namespace {

using Action = Status (NativeWindow::*)();
using Flag = bool WindowState::*;

Result<Json> nullOr(const Status& status) {
  if (!status) return status.error();
  return Json(nullptr);
}

std::optional<Monitor> monitorAt(const Shell& shell, double x, double y) {
  for (const auto& m : shell.monitors()) {
    if (x >= m.position.x && x < double(m.position.x) + m.size.width && y >= m.position.y &&
        y < double(m.position.y) + m.size.height)
      return m;
  }
  return std::nullopt;
}

// start_dragging, minimize, maximize, unminimize, hide, show, set_focus: the window's own
// action of that name.
template <Action action>
Result<Json> windowAction(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  return nullOr(((*window)->*action)());
}

// "toggle_maximize"
Result<Json> toggleMaximize(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  auto current = (*window)->state();
  if (!current) return current.error();
  return nullOr(current->maximized ? (*window)->unmaximize() : (*window)->maximize());
}

// "internal_toggle_maximize": the caption's double click. Only a resizable window changes, and
// it is maximised only when it may be.
Result<Json> internalToggleMaximize(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  auto current = (*window)->state();
  if (!current) return current.error();
  if (!current->resizable) return Json(nullptr);
  if (current->maximized) return nullOr((*window)->unmaximize());
  if (current->maximizable) return nullOr((*window)->maximize());
  return Json(nullptr);
}

// "close": the close procedure runs from the event loop once the page has its answer, as a
// close from the window system would (a page listening for close requests may keep the window).
Result<Json> close(CommandState& state, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  std::string label = (*window)->label();
  Application& app = state.app;
  app.shell().post([&app, label] {
    if (NativeWindow* w = app.window(label)) (void)w->requestClose();
  });
  return Json(nullptr);
}

// is_maximized, is_minimized, ... is_always_on_top: one flag of the window's state.
template <Flag flag>
Result<Json> isFlag(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  auto current = (*window)->state();
  if (!current) return current.error();
  return Json((*current).*flag);
}

// "title"
Result<Json> title(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  return Json((*window)->title());
}

// "theme"
Result<Json> theme(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  return Json(themeName((*window)->theme()));
}

// "scale_factor"
Result<Json> scaleFactor(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  return Json((*window)->scaleFactor());
}

using SizeQuery = Result<PhysicalSize> (NativeWindow::*)() const;
using PositionQuery = Result<PhysicalPosition> (NativeWindow::*)() const;

// inner_size, outer_size
template <SizeQuery query>
Result<Json> windowSize(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  auto size = ((*window)->*query)();
  if (!size) return size.error();
  return toJson(*size);
}

// inner_position, outer_position
template <PositionQuery query>
Result<Json> windowPosition(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  auto position = ((*window)->*query)();
  if (!position) return position.error();
  return toJson(*position);
}

// "current_monitor"
Result<Json> currentMonitor(CommandState&, PageCall& call) {
  auto window = targetWindow(call);
  if (!window) return window.error();
  return toJson((*window)->currentMonitor());
}

// "primary_monitor"
Result<Json> primaryMonitor(CommandState& state, PageCall& call) {
  if (auto window = targetWindow(call); !window) return window.error();
  return toJson(state.app.shell().primaryMonitor());
}

// "monitor_from_point"
Result<Json> monitorFromPoint(CommandState& state, PageCall& call) {
  if (auto window = targetWindow(call); !window) return window.error();
  Args args(call);
  auto x = args.f64("x");
  if (!x) return x.error();
  auto y = args.f64("y");
  if (!y) return y.error();
  return toJson(monitorAt(state.app.shell(), *x, *y));
}

// "available_monitors"
Result<Json> availableMonitors(CommandState& state, PageCall& call) {
  if (auto window = targetWindow(call); !window) return window.error();
  Json list = Json::array();
  for (const auto& m : state.app.shell().monitors()) list.push_back(toJson(m));
  return list;
}

// "cursor_position"
Result<Json> cursorPosition(CommandState& state, PageCall& call) {
  if (auto window = targetWindow(call); !window) return window.error();
  return toJson(state.app.shell().cursorPosition());
}

// "get_all_windows"
Result<Json> getAllWindows(CommandState& state, PageCall&) { return Json(state.app.windowLabels()); }

// `activity_name` and `scene_identifier` belong to other platforms: the family does not take
// them, so the page hears "Command {name} not found".
const NamedCommand kCommands[] = {
    {"start_dragging", windowAction<&NativeWindow::startDragging>},
    {"minimize", windowAction<&NativeWindow::minimize>},
    {"maximize", windowAction<&NativeWindow::maximize>},
    {"unminimize", windowAction<&NativeWindow::unminimize>},
    {"hide", windowAction<&NativeWindow::hide>},
    {"show", windowAction<&NativeWindow::show>},
    {"set_focus", windowAction<&NativeWindow::setFocus>},
    {"toggle_maximize", toggleMaximize},
    {"internal_toggle_maximize", internalToggleMaximize},
    {"close", close},
    {"is_maximized", isFlag<&WindowState::maximized>},
    {"is_minimized", isFlag<&WindowState::minimized>},
    {"is_fullscreen", isFlag<&WindowState::fullscreen>},
    {"is_focused", isFlag<&WindowState::focused>},
    {"is_decorated", isFlag<&WindowState::decorated>},
    {"is_resizable", isFlag<&WindowState::resizable>},
    {"is_maximizable", isFlag<&WindowState::maximizable>},
    {"is_minimizable", isFlag<&WindowState::minimizable>},
    {"is_closable", isFlag<&WindowState::closable>},
    {"is_visible", isFlag<&WindowState::visible>},
    {"is_enabled", isFlag<&WindowState::enabled>},
    {"is_always_on_top", isFlag<&WindowState::alwaysOnTop>},
    {"title", title},
    {"theme", theme},
    {"scale_factor", scaleFactor},
    {"inner_size", windowSize<&NativeWindow::innerSize>},
    {"outer_size", windowSize<&NativeWindow::outerSize>},
    {"inner_position", windowPosition<&NativeWindow::innerPosition>},
    {"outer_position", windowPosition<&NativeWindow::outerPosition>},
    {"current_monitor", currentMonitor},
    {"primary_monitor", primaryMonitor},
    {"monitor_from_point", monitorFromPoint},
    {"available_monitors", availableMonitors},
    {"cursor_position", cursorPosition},
    {"get_all_windows", getAllWindows},
};

}  // namespace

void addWindowFamily(CommandState& state) { state.bridge.addFamily("window", makeFamily(state, kCommands)); }

}  // namespace hlasivo
