#include "host/win32/win32_tray.h"

#include <shellapi.h>

#include "host/win32/win32_menu.h"
#include "host/win32/win32_shell.h"
#include "host/windows/windows_os.h"

namespace hlasivo::win32 {

namespace {

constexpr const wchar_t* kTrayClass = L"HlasivoTrayWindow";
constexpr UINT kIconId = 1;
constexpr UINT_PTR kLeaveTimer = 1;
// While the notification area refuses the icon (the shell not yet up at log-in, or too busy to
// answer), it is tried again on this timer a bounded number of times, and on "TaskbarCreated",
// which a starting shell broadcasts, at any time.
constexpr UINT_PTR kRetryTimer = 2;
constexpr UINT kRetryMilliseconds = 2000;
constexpr int kRetries = 30;

UINT taskbarCreatedMessage() {
  // The system gives the same number for the same string throughout a session, so one registration
  // is kept for the life of the process.
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

void registerTrayClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  // The class starts with the default procedure because messages sent during CreateWindowExW
  // arrive before the object pointer is stored. The constructor puts windowProc in its place
  // afterwards.
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kTrayClass;
  // A failed registration leaves the flag false, so the next tray tries again.
  registered = RegisterClassExW(&cls) != 0;
}

}  // namespace

Win32Tray::Win32Tray(Win32Shell& shell, TrayDescription description)
    : shell_(shell), description_(std::move(description)) {
  registerTrayClass();
  // A top-level (hidden) window: "TaskbarCreated" is broadcast to top-level windows only.
  window_ = CreateWindowExW(0, kTrayClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
  if (window_) {
    // The pointer goes in before the procedure is exchanged, so the first message windowProc gets
    // already finds its object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Tray::windowProc));
  }
  rebuild();
}

Win32Tray::~Win32Tray() {
  // Deleting the icon needs window_ for its identity, so it comes before the window is destroyed.
  withdraw();
  shell_.trayGone(this);
  if (window_) {
    // DestroyWindow sends messages of its own. With the pointer cleared, windowProc passes them to
    // the default procedure instead of an object that is being taken apart.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (menu_) DestroyMenu(menu_);
  if (icon_) DestroyIcon(icon_);
}

void Win32Tray::rebuild() {
  // The exchange leaves the member null, so a description without an icon or a menu cannot leave a
  // destroyed handle behind.
  if (icon_) DestroyIcon(std::exchange(icon_, nullptr));
  if (description_.icon) icon_ = iconFromRgba(*description_.icon);
  if (menu_) DestroyMenu(std::exchange(menu_, nullptr));
  // The command ids belong to the menu just destroyed; appendMenuEntries gets an empty map for the
  // new one.
  commands_.clear();
  if (description_.menu) {
    menu_ = CreatePopupMenu();
    appendMenuEntries(menu_, *description_.menu, commands_);
  }
}

bool Win32Tray::notify(DWORD action) {
  if (!window_) return false;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  // A deletion is identified by window and icon id alone, so the other fields stay zero.
  if (action != NIM_DELETE) {
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kMsgTray;
    if (icon_) {
      data.uFlags |= NIF_ICON;
      data.hIcon = icon_;
    }
    std::wstring tip = windows::widen(description_.tooltip.value_or(""));
    // szTip holds 128 units with the terminator. A tip of 200 units is cut to 127, one of 127
    // stays whole, and the zeroed structure supplies the end.
    if (tip.size() >= std::size(data.szTip)) tip.resize(std::size(data.szTip) - 1);
    std::copy(tip.begin(), tip.end(), data.szTip);
  }
  return Shell_NotifyIconW(action, &data) != FALSE;
}

Status Win32Tray::add() {
  if (!window_)
    return makeError("failed to create the tray icon's window: " + windows::systemErrorText(GetLastError()));
  if (!description_.visible) return {};
  if (!notify(NIM_ADD)) {
    // Kept pending: the program goes on without the icon until the shell takes it.
    if (!pending_) {
      pending_ = true;
      retriesLeft_ = kRetries;
      SetTimer(window_, kRetryTimer, kRetryMilliseconds, nullptr);
    }
    return {};
  }
  settle();
  shown_ = true;
  return {};
}

void Win32Tray::settle() {
  if (!pending_) return;
  pending_ = false;
  KillTimer(window_, kRetryTimer);
}

void Win32Tray::withdraw() {
  if (shown_) notify(NIM_DELETE);
  shown_ = false;
  settle();
}

Status Win32Tray::update(const TrayDescription& description) {
  // The id outlives every update: whatever id the new description carries is replaced by the one
  // given at construction.
  std::string id = description_.id;
  description_ = description;
  description_.id = id;
  rebuild();
  if (!description_.visible) {
    withdraw();
    return {};
  }
  if (shown_) {
    if (!notify(NIM_MODIFY)) return makeError("failed to change the tray icon");
    return {};
  }
  return add();
}

void Win32Tray::report(TrayIconEvent::Kind kind, MouseButton button, ButtonState state) {
  TrayIconEvent event;
  event.kind = kind;
  event.id = description_.id;
  POINT p{};
  // The position is where the pointer is now, in screen coordinates, not where it was when the
  // message was raised.
  GetCursorPos(&p);
  event.x = p.x;
  event.y = p.y;
  event.button = button;
  event.state = state;
  NOTIFYICONIDENTIFIER identifier{};
  identifier.cbSize = sizeof identifier;
  identifier.hWnd = window_;
  identifier.uID = kIconId;
  RECT r{};
  // If the taskbar cannot place the icon, the event keeps its default rectangle. Edges 1800 and
  // 1824 give a width of 24.
  if (SUCCEEDED(Shell_NotifyIconGetRect(&identifier, &r)))
    event.rect = {{r.left, r.top}, {uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)}};
  if (ShellEvents* events = shell_.events()) events->trayIconEvent(event);
}

void Win32Tray::showMenu() {
  if (!menu_) return;
  POINT p{};
  GetCursorPos(&p);
  // The menu's lower left corner is put at the pointer, so it opens upwards, away from a taskbar
  // at the bottom of the screen.
  auto item = trackMenu(menu_, commands_, window_, p, TPM_BOTTOMALIGN | TPM_LEFTALIGN);
  if (!item) return;
  if (ShellEvents* events = shell_.events()) events->menuEvent(*item);
}

LRESULT CALLBACK Win32Tray::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

LRESULT Win32Tray::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == taskbarCreatedMessage()) {
    // A new taskbar knows no icons: add ours again, or at last.
    if (shown_) {
      notify(NIM_ADD);
    } else if (pending_ && notify(NIM_ADD)) {
      settle();
      shown_ = true;
    }
    return 0;
  }
  if (message == WM_TIMER && wParam == kRetryTimer) {
    if (pending_ && notify(NIM_ADD)) {
      settle();
      shown_ = true;
    } else if (--retriesLeft_ <= 0) {
      // Only "TaskbarCreated" adds it from now on.
      KillTimer(window_, kRetryTimer);
    }
    return 0;
  }
  if (message == WM_TIMER && wParam == kLeaveTimer) {
    // No mouse message says that the pointer left the icon: look where it is now.
    NOTIFYICONIDENTIFIER identifier{};
    identifier.cbSize = sizeof identifier;
    identifier.hWnd = window_;
    identifier.uID = kIconId;
    RECT r{};
    POINT p{};
    GetCursorPos(&p);
    if (FAILED(Shell_NotifyIconGetRect(&identifier, &r)) || !PtInRect(&r, p)) {
      KillTimer(window_, kLeaveTimer);
      hovering_ = false;
      report(TrayIconEvent::Kind::Leave, MouseButton::Left, ButtonState::Up);
    }
    return 0;
  }
  if (message != kMsgTray) return DefWindowProcW(window_, message, wParam, lParam);
  using Kind = TrayIconEvent::Kind;
  switch (LOWORD(lParam)) {
    case WM_MOUSEMOVE:
      if (!hovering_) {
        hovering_ = true;
        SetTimer(window_, kLeaveTimer, 250, nullptr);
        report(Kind::Enter, MouseButton::Left, ButtonState::Up);
      }
      report(Kind::Move, MouseButton::Left, ButtonState::Up);
      break;
    case WM_LBUTTONDOWN: report(Kind::Click, MouseButton::Left, ButtonState::Down); break;
    case WM_LBUTTONUP:
      report(Kind::Click, MouseButton::Left, ButtonState::Up);
      if (description_.menuOnLeftClick) showMenu();
      break;
    case WM_LBUTTONDBLCLK: report(Kind::DoubleClick, MouseButton::Left, ButtonState::Up); break;
    case WM_RBUTTONDOWN: report(Kind::Click, MouseButton::Right, ButtonState::Down); break;
    case WM_RBUTTONUP:
      report(Kind::Click, MouseButton::Right, ButtonState::Up);
      showMenu();
      break;
    case WM_RBUTTONDBLCLK: report(Kind::DoubleClick, MouseButton::Right, ButtonState::Up); break;
    case WM_MBUTTONDOWN: report(Kind::Click, MouseButton::Middle, ButtonState::Down); break;
    case WM_MBUTTONUP: report(Kind::Click, MouseButton::Middle, ButtonState::Up); break;
    case WM_MBUTTONDBLCLK: report(Kind::DoubleClick, MouseButton::Middle, ButtonState::Up); break;
    default: break;
  }
  return 0;
}

}  // namespace hlasivo::win32
