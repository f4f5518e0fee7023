// A notification-area icon (Shell_NotifyIconW) with its tooltip and popup menu, owned by a
// hidden top-level window that receives the icon's mouse messages and "TaskbarCreated".
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "host/shell.h"

namespace hlasivo::win32 {

class Win32Shell;

class Win32Tray final : public NativeTray {
 public:
  Win32Tray(Win32Shell& shell, TrayDescription description);
  ~Win32Tray() override;  // removes the icon

  const std::string& id() const override { return description_.id; }
  Status update(const TrayDescription& description) override;

  // Puts the icon into the notification area; while the area refuses it, it stays pending and
  // is added once the shell takes it.
  Status add();
  // Takes the icon out of the notification area (the exit clean-up).
  void withdraw();

 private:
  static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void rebuild();  // icon, tooltip and menu from the description
  bool notify(DWORD action);
  void report(TrayIconEvent::Kind kind, MouseButton button, ButtonState state);
  void showMenu();
  void settle();  // no longer pending: the retries stop

  Win32Shell& shell_;
  TrayDescription description_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  HMENU menu_ = nullptr;
  std::map<UINT, std::string> commands_;  // menu command id → item id
  bool shown_ = false;
  bool pending_ = false;  // visible, but not yet taken by the notification area
  int retriesLeft_ = 0;
  bool hovering_ = false;
};

}  // namespace hlasivo::win32
