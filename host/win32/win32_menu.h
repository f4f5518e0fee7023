// Popup menus built from the shell's menu entries: the tray's menu and a page's context menu.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/shell.h"

namespace hlasivo::win32 {

// Appends the entries to a popup menu; each chosen command id maps to its item's id.
void appendMenuEntries(HMENU menu, const std::vector<MenuEntry>& entries, std::map<UINT, std::string>& commands);

// Shows the menu at a screen point for its owner and answers the chosen item's id. The owner
// becomes the foreground window, so that a click elsewhere closes the menu.
std::optional<std::string> trackMenu(HMENU menu, const std::map<UINT, std::string>& commands, HWND owner, POINT at,
                                     UINT alignment);

}  // namespace hlasivo::win32
