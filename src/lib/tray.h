// The tray icon, its menu and the actions bound to them.
#pragma once

#include <string>

#include "core/application.h"

namespace hlasivo {

// The set-up hook: builds the tray menu and icon once the windows exist. Without a default
// window icon there is no tray icon, and that is no error.
Status setUpTray(Application& app);

// Mouse activity over the program's tray icon: a left button release reveals the main window.
void handleTrayIconEvent(Application& app, const TrayIconEvent& event);

// A chosen menu entry, from any menu of the application.
void handleTrayMenuEvent(Application& app, const std::string& itemId);

// Shows, unminimises and focuses the main window, each whatever the one before did.
void revealMainWindow(Application& app);

// The texts of the tray.
inline constexpr const char* kTrayTooltip = "Hlasivo \u2014 Communication Platform";
inline constexpr const char* kOpenLabel = "\U0001F680 Otev\u0159\u00EDt Hlasivo";
inline constexpr const char* kMuteLabel = "\U0001F399\uFE0F Ztlumit mikrofon";
inline constexpr const char* kDeafenLabel = "\U0001F3A7 Ztlumit zvuk (Deafen)";
inline constexpr const char* kQuitLabel = "\u274C Ukon\u010Dit aplikaci";

}  // namespace hlasivo
