#include "src/lib/tray.h"

#include <string_view>

#include "bridge/bridge.h"
#include "bridge/commands/menu_model.h"
#include "bridge/commands/tray_model.h"

namespace hlasivo {

namespace {

constexpr const char* kMainWindow = "main";

}  // namespace

Status setUpTray(Application& app) {
  // The menu, top to bottom: open, separator, mute, deafen, separator, quit.
  auto menu = MenuNode::make(MenuKind::Menu);
  for (auto entry :
       {MenuNode::item("open", kOpenLabel), MenuNode::separator(), MenuNode::item("mute", kMuteLabel),
        MenuNode::item("deafen", kDeafenLabel), MenuNode::separator(), MenuNode::item("quit", kQuitLabel)}) {
    if (auto added = menu->append(std::move(entry)); !added) return added;
  }

  // No default window icon, no tray icon: the program runs with its window alone.
  const auto& icon = app.config().defaultWindowIcon;
  if (!icon) return {};

  TrayDescription description;
  description.id = app.nextTrayId();
  description.icon = *icon;
  description.menuOnLeftClick = false;
  description.tooltip = kTrayTooltip;
  auto tray = buildTray(app, std::move(description), std::move(menu), handleTrayIconEvent);
  if (!tray) return tray.error();
  app.addMenuHandler(handleTrayMenuEvent);
  return {};
}

void revealMainWindow(Application& app) {
  NativeWindow* window = app.window(kMainWindow);
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->setFocus();
}

void handleTrayIconEvent(Application& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == MouseButton::Left && event.state == ButtonState::Up)
    revealMainWindow(app);
}

void handleTrayMenuEvent(Application& app, const std::string& itemId) {
  const std::string_view id = itemId;
  if (id == "open") {
    revealMainWindow(app);
  } else if (id == "mute" || id == "deafen") {
    // The window is only a condition; the event goes to every listener.
    Bridge* bridge = app.extension<Bridge>();
    if (!app.window(kMainWindow) || !bridge) return;
    (void)bridge->events().emit(id == "mute" ? "tray-mute-toggle" : "tray-deafen-toggle");
  } else if (id == "quit") {
    app.requestExit(0);
  }
}

}  // namespace hlasivo
