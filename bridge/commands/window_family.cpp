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

}  // namespace

void addWindowFamily(CommandState& state) {
  auto family = std::make_shared<TableFamily>();
  Application& app = state.app;

  const std::pair<const char*, Action> actions[] = {
      {"start_dragging", &NativeWindow::startDragging},
      {"minimize", &NativeWindow::minimize},
      {"maximize", &NativeWindow::maximize},
      {"unminimize", &NativeWindow::unminimize},
      {"hide", &NativeWindow::hide},
      {"show", &NativeWindow::show},
      {"set_focus", &NativeWindow::setFocus},
  };
  for (auto [name, action] : actions) {
    family->on(name, [action = action](PageCall& call) -> Result<Json> {
      auto window = targetWindow(call);
      if (!window) return window.error();
      return nullOr(((*window)->*action)());
    });
  }

  family->on("toggle_maximize", [](PageCall& call) -> Result<Json> {
    auto window = targetWindow(call);
    if (!window) return window.error();
    auto current = (*window)->state();
    if (!current) return current.error();
    return nullOr(current->maximized ? (*window)->unmaximize() : (*window)->maximize());
  });

  // The caption's double click: only a resizable window changes, and it is maximised only
  // when it may be.
  family->on("internal_toggle_maximize", [](PageCall& call) -> Result<Json> {
    auto window = targetWindow(call);
    if (!window) return window.error();
    auto current = (*window)->state();
    if (!current) return current.error();
    if (!current->resizable) return Json(nullptr);
    if (current->maximized) return nullOr((*window)->unmaximize());
    if (current->maximizable) return nullOr((*window)->maximize());
    return Json(nullptr);
  });

  // The close procedure runs from the event loop once the page has its answer, as a close
  // from the window system would (a page listening for close requests may keep the window).
  family->on("close", [&app](PageCall& call) -> Result<Json> {
    auto window = targetWindow(call);
    if (!window) return window.error();
    std::string label = (*window)->label();
    app.shell().post([&app, label] {
      if (NativeWindow* w = app.window(label)) (void)w->requestClose();
    });
    return Json(nullptr);
  });

  const std::pair<const char*, Flag> flags[] = {
      {"is_maximized", &WindowState::maximized},     {"is_minimized", &WindowState::minimized},
      {"is_fullscreen", &WindowState::fullscreen},   {"is_focused", &WindowState::focused},
      {"is_decorated", &WindowState::decorated},     {"is_resizable", &WindowState::resizable},
      {"is_maximizable", &WindowState::maximizable}, {"is_minimizable", &WindowState::minimizable},
      {"is_closable", &WindowState::closable},       {"is_visible", &WindowState::visible},
      {"is_enabled", &WindowState::enabled},         {"is_always_on_top", &WindowState::alwaysOnTop},
  };
  for (auto [name, flag] : flags) {
    family->on(name, [flag = flag](PageCall& call) -> Result<Json> {
      auto window = targetWindow(call);
      if (!window) return window.error();
      auto current = (*window)->state();
      if (!current) return current.error();
      return Json((*current).*flag);
    });
  }

  family->on("title", [](PageCall& call) -> Result<Json> {
    auto window = targetWindow(call);
    if (!window) return window.error();
    return Json((*window)->title());
  });
  family->on("theme", [](PageCall& call) -> Result<Json> {
    auto window = targetWindow(call);
    if (!window) return window.error();
    return Json(themeName((*window)->theme()));
  });
  family->on("scale_factor", [](PageCall& call) -> Result<Json> {
    auto window = targetWindow(call);
    if (!window) return window.error();
    return Json((*window)->scaleFactor());
  });

  using SizeQuery = Result<PhysicalSize> (NativeWindow::*)() const;
  using PositionQuery = Result<PhysicalPosition> (NativeWindow::*)() const;
  for (auto [name, query] : {std::pair<const char*, SizeQuery>{"inner_size", &NativeWindow::innerSize},
                             std::pair<const char*, SizeQuery>{"outer_size", &NativeWindow::outerSize}}) {
    family->on(name, [query = query](PageCall& call) -> Result<Json> {
      auto window = targetWindow(call);
      if (!window) return window.error();
      auto size = ((*window)->*query)();
      if (!size) return size.error();
      return toJson(*size);
    });
  }
  for (auto [name, query] : {std::pair<const char*, PositionQuery>{"inner_position", &NativeWindow::innerPosition},
                             std::pair<const char*, PositionQuery>{"outer_position", &NativeWindow::outerPosition}}) {
    family->on(name, [query = query](PageCall& call) -> Result<Json> {
      auto window = targetWindow(call);
      if (!window) return window.error();
      auto position = ((*window)->*query)();
      if (!position) return position.error();
      return toJson(*position);
    });
  }

  family->on("current_monitor", [](PageCall& call) -> Result<Json> {
    auto window = targetWindow(call);
    if (!window) return window.error();
    return toJson((*window)->currentMonitor());
  });
  family->on("primary_monitor", [&app](PageCall& call) -> Result<Json> {
    if (auto window = targetWindow(call); !window) return window.error();
    return toJson(app.shell().primaryMonitor());
  });
  family->on("monitor_from_point", [&app](PageCall& call) -> Result<Json> {
    if (auto window = targetWindow(call); !window) return window.error();
    Args args(call);
    auto x = args.f64("x");
    if (!x) return x.error();
    auto y = args.f64("y");
    if (!y) return y.error();
    return toJson(monitorAt(app.shell(), *x, *y));
  });
  family->on("available_monitors", [&app](PageCall& call) -> Result<Json> {
    if (auto window = targetWindow(call); !window) return window.error();
    Json list = Json::array();
    for (const auto& m : app.shell().monitors()) list.push_back(toJson(m));
    return list;
  });
  family->on("cursor_position", [&app](PageCall& call) -> Result<Json> {
    if (auto window = targetWindow(call); !window) return window.error();
    return toJson(app.shell().cursorPosition());
  });
  family->on("get_all_windows", [&app](PageCall&) -> Result<Json> { return Json(app.windowLabels()); });

  // `activity_name` and `scene_identifier` belong to other platforms: the family does not
  // take them, so the page hears "Command {name} not found".
  state.bridge.addFamily("window", family);
}

}  // namespace hlasivo
