/*
 * Turns a tree of menu entries into a native popup menu and turns the user's choice back into an
 * entry's id. The two halves share the `commands` map: building fills it with numeric commands,
 * and tracking looks the chosen number up in it.
 */
#include "host/win32/win32_menu.h"

#include "host/windows/windows_os.h"

namespace hlasivo::win32 {

namespace {
// Must stay above zero, which TrackPopupMenu returns when nothing was chosen.
constexpr UINT kFirstCommand = 1000;
}

void appendMenuEntries(HMENU menu, const std::vector<MenuEntry>& entries, std::map<UINT, std::string>& commands) {
  for (const auto& entry : entries) {
    const std::wstring text = windows::widen(entry.text);
    UINT flags = entry.enabled ? MF_ENABLED : MF_GRAYED;
    switch (entry.kind) {
      case MenuEntry::Kind::Separator: AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); break;
      case MenuEntry::Kind::Submenu: {
        HMENU sub = CreatePopupMenu();
        // The submenu fills the same map, and numbers come from the map's size, so they stay
        // unique across levels: 1000, 1001, 1002. Once attached, the submenu is destroyed along
        // with its parent.
        appendMenuEntries(sub, entry.children, commands);
        AppendMenuW(menu, flags | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        break;
      }
      case MenuEntry::Kind::Check: flags |= entry.checked ? MF_CHECKED : MF_UNCHECKED; [[fallthrough]];
      case MenuEntry::Kind::Normal: {
        UINT command = kFirstCommand + UINT(commands.size());
        commands[command] = entry.id;
        AppendMenuW(menu, flags | MF_STRING, command, text.c_str());
        break;
      }
    }
  }
}

std::optional<std::string> trackMenu(HMENU menu, const std::map<UINT, std::string>& commands, HWND owner, POINT at,
                                     UINT alignment) {
  SetForegroundWindow(owner);
  UINT command = UINT(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | alignment, at.x, at.y, 0, owner, nullptr));
  // The empty message lets the next click reach the owner again.
  PostMessageW(owner, WM_NULL, 0, 0);
  // A dismissed menu gives 0, which is not in the map, and so no choice.
  auto it = commands.find(command);
  if (it == commands.end()) return std::nullopt;
  return it->second;
}

}  // namespace hlasivo::win32
