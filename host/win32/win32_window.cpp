#include "host/win32/win32_window.h"

#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "ground/log.h"
#include "ground/placement.h"
#include "host/win32/win32_menu.h"
#include "host/win32/win32_shell.h"
#include "host/windows/windows_os.h"

namespace hlasivo::win32 {

namespace {

// Posted to a window to open the context menu a page asked for.
constexpr UINT kPopupMessage = WM_APP + 1;
// Posted to a window to start the system's sizing loop at an edge (wParam: the HT code).
constexpr UINT kResizeMessage = WM_APP + 2;

constexpr const wchar_t* kWindowClass = L"HlasivoWindow";
constexpr const wchar_t* kHostClass = L"HlasivoWebviewHost";

// The HT code of an edge the bands' script names, or nothing for any other text.
std::optional<LRESULT> edgeHitCode(std::string_view edge) {
  static constexpr std::pair<std::string_view, LRESULT> kEdges[] = {
      {"top", HTTOP},
      {"bottom", HTBOTTOM},
      {"left", HTLEFT},
      {"right", HTRIGHT},
      {"top-left", HTTOPLEFT},
      {"top-right", HTTOPRIGHT},
      {"bottom-left", HTBOTTOMLEFT},
      {"bottom-right", HTBOTTOMRIGHT},
  };
  // The comparison is exact: "top-left" gives HTTOPLEFT, while "Top" or an empty text matches
  // nothing.
  for (auto [name, code] : kEdges)
    if (name == edge) return code;
  return std::nullopt;
}

// The virtual key of the physical button that is the primary one: GetAsyncKeyState reads
// physical buttons, so with the buttons swapped the primary one is the right.
int primaryButtonKey() { return GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON; }

// A maximised window that covers its monitor whole leaves an auto-hide taskbar there no pixel
// to be revealed from: it keeps off a strip of the taskbar's edge, as the system's own
// maximised windows do.
void leaveAutoHideTaskbarEdge(HWND hwnd, RECT& client) {
  constexpr int kStrip = 2;
  APPBARDATA state{};
  state.cbSize = sizeof state;
  if (!(SHAppBarMessage(ABM_GETSTATE, &state) & ABS_AUTOHIDE)) return;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) return;
  for (UINT edge : {ABE_BOTTOM, ABE_TOP, ABE_LEFT, ABE_RIGHT}) {
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    bar.uEdge = edge;
    bar.rc = info.rcMonitor;
    if (!SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar)) continue;
    switch (edge) {
      case ABE_BOTTOM: client.bottom = std::min(client.bottom, info.rcMonitor.bottom - kStrip); break;
      case ABE_TOP: client.top = std::max(client.top, info.rcMonitor.top + kStrip); break;
      case ABE_LEFT: client.left = std::max(client.left, info.rcMonitor.left + kStrip); break;
      default: client.right = std::min(client.right, info.rcMonitor.right - kStrip); break;
    }
    return;
  }
}

// Reads the per-user setting and accepts a DWORD only. A missing value, another type or a failed
// read gives 1, the light theme.
DWORD readThemeSetting() {
  DWORD value = 1, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 1;
  return value;
}

}  // namespace

// Only a stored 0 means dark; other values count as light.
Theme systemTheme() { return readThemeSetting() == 0 ? Theme::Dark : Theme::Light; }

// Both classes share everything except their procedure and name, so the host class starts as a
// copy of the first.
void registerWindowClasses() {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = &Win32Window::windowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // Paints black wherever nothing has been drawn yet. A stock brush belongs to the system and is
  // not deleted.
  cls.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  cls.lpszClassName = kWindowClass;
  RegisterClassExW(&cls);
  WNDCLASSEXW host = cls;
  host.lpfnWndProc = &Win32Window::hostProc;
  host.lpszClassName = kHostClass;
  RegisterClassExW(&host);
}

// Only copies the record. No window exists until build, so until then the commands answer with the
// same error as after destruction.
Win32Window::Win32Window(Win32Shell& shell, const WindowConfig& config)
    : shell_(shell), config_(config), label_(config.label) {}

// The web view closes first, while its host window still exists. Clearing the user data before
// DestroyWindow makes windowProc send the closing messages to the default procedure, so handle
// does not run on an object being destroyed and the shell gets no windowGone call from here. The
// icon goes after the window that shows it.
Win32Window::~Win32Window() {
  if (webview_) webview_->close();
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(std::exchange(hwnd_, nullptr));
  }
  if (icon_) DestroyIcon(icon_);
}

Status Win32Window::build(const std::optional<RgbaImage>& icon, const WebviewSetup& setup) {
  // Logical sizes scaled by the primary monitor's factor, centred in its work area.
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  const double scale = monitorDpi(primary) / 96.0;
  int width = int(std::lround(config_.width * scale));
  int height = int(std::lround(config_.height * scale));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(primary, &info);
  // The primary monitor's work area as the shell keeps it (the screen less the taskbar).
  RECT work{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) && work.right > work.left && work.bottom > work.top)
    info.rcWork = work;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (config_.x && config_.y && !config_.center) {
    x = int(std::lround(*config_.x * scale));
    y = int(std::lround(*config_.y * scale));
  }
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!config_.resizable) style &= ~DWORD(WS_THICKFRAME);
  if (!config_.maximizable) style &= ~DWORD(WS_MAXIMIZEBOX);
  if (!config_.minimizable) style &= ~DWORD(WS_MINIMIZEBOX);
  DWORD exStyle = 0;
  if (config_.alwaysOnTop) exStyle |= WS_EX_TOPMOST;
  if (config_.skipTaskbar) exStyle |= WS_EX_TOOLWINDOW;
  // The frame around the client area, where the window has one.
  int frameWidth = 0, frameHeight = 0;
  if (config_.decorations) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    frameWidth = (r.right - r.left) - width;
    frameHeight = (r.bottom - r.top) - height;
  }
  if (config_.center) {
    // Centred, and cut to the work area where it is larger (never below the minimum size
    // unless the area is smaller), so that the page's own title bar, the frameless window's
    // only caption, starts on the screen.
    const Box area{int(info.rcWork.left), int(info.rcWork.top), int(info.rcWork.right - info.rcWork.left),
                   int(info.rcWork.bottom - info.rcWork.top)};
    const Box placed = centreInArea(area, width + frameWidth, height + frameHeight,
                                    int(std::lround(config_.minWidth.value_or(0) * scale)) + frameWidth,
                                    int(std::lround(config_.minHeight.value_or(0) * scale)) + frameHeight);
    x = placed.x;
    y = placed.y;
    width = placed.width - frameWidth;
    height = placed.height - frameHeight;
  }
  const int outerWidth = width + frameWidth, outerHeight = height + frameHeight;
  hwnd_ = CreateWindowExW(exStyle, kWindowClass, windows::widen(config_.title.value_or("")).c_str(), style, x, y,
                          outerWidth, outerHeight, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_) return makeError("failed to create the window: " + windows::systemErrorText(GetLastError()));
  lastDpi_ = windowDpi(hwnd_);
  lastTheme_ = theme();
  if (!config_.decorations) {
    // The frame goes (WM_NCCALCSIZE); the system still draws the shadow around a one-pixel
    // margin of the client area given to the compositor.
    if (config_.shadow.value_or(true)) {
      using Extend = HRESULT(WINAPI*)(HWND, const MARGINS*);
      HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      if (auto extend = dwm ? reinterpret_cast<Extend>(
                                  reinterpret_cast<void*>(GetProcAddress(dwm, "DwmExtendFrameIntoClientArea")))
                            : nullptr) {
        MARGINS margins{1, 1, 1, 1};
        extend(hwnd_, &margins);
      }
    }
    // A window neither centred nor placed keeps where the system put it: CW_USEDEFAULT is a
    // place for CreateWindowExW only.
    const UINT keepPlace = x == CW_USEDEFAULT || y == CW_USEDEFAULT ? SWP_NOMOVE : 0;
    SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | keepPlace);
  }
  if (icon) {
    icon_ = iconFromRgba(*icon);
    if (icon_) {
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    }
  }
  RECT client{};
  GetClientRect(hwnd_, &client);
  host_ = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                          client.bottom, hwnd_, nullptr, GetModuleHandleW(nullptr), this);
  if (!host_) return makeError("failed to create the web view's window: " + windows::systemErrorText(GetLastError()));

  webview_ = std::make_unique<Win32Webview>(shell_, *this, label_, setup);
  if (auto created = webview_->create(host_, config_); !created) return created.error();
  layoutHost();

  if (config_.maximized) ShowWindow(hwnd_, SW_MAXIMIZE);
  if (config_.visible) {
    ShowWindow(hwnd_, config_.maximized ? SW_MAXIMIZE : (config_.focus ? SW_SHOW : SW_SHOWNOACTIVATE));
    UpdateWindow(hwnd_);
  }
  if (auto size = innerSize()) lastSize_ = *size;
  if (auto position = outerPosition()) lastPosition_ = *position;
  return {};
}

// Keeps the host and the engine's bounds equal to the client area. The bounds are relative to the
// host, hence the origin of 0, 0. Once the page has closed itself host_ is null and nothing is
// done.
void Win32Window::layoutHost() {
  if (!hwnd_ || !host_) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  MoveWindow(host_, 0, 0, client.right, client.bottom, TRUE);
  if (webview_) webview_->setBounds(RECT{0, 0, client.right, client.bottom});
}

// Without a listener in the shell the event is dropped.
void Win32Window::emit(const WindowEvent& event) {
  if (ShellEvents* events = shell_.events()) events->windowEvent(label_, event);
}

void Win32Window::onEngineFocusLost() {
  // While the window stays the active one, the focus moved inside it (to the window itself on
  // activation, before it goes on into the page): no blur. Leaving the window is reported by
  // its deactivation, before or after this.
  if (hwnd_ && GetActiveWindow() == hwnd_) return;
  onFocus(false);
}

// Activation messages, hide and the web view can report the same change; focused_ lets only a real
// change through, so Focused and Blurred alternate.
void Win32Window::onFocus(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  emit(WindowEvent::of(focused ? WindowEvent::Kind::Focused : WindowEvent::Kind::Blurred));
}

// Takes screen pixels and returns the resize edge under them, or HTCLIENT. With a window from x
// 100 to 900 and a band of 4, x 100 to 103 is the left band and 896 to 899 the right, as the right
// edge is exclusive. A fixed or maximised window has no bands.
LRESULT Win32Window::hitTest(POINT p) const {
  if (!config_.resizable || IsZoomed(hwnd_)) return HTCLIENT;
  RECT r{};
  GetWindowRect(hwnd_, &r);
  const UINT dpi = windowDpi(hwnd_);
  const int bandX = systemMetricForDpi(SM_CXSIZEFRAME, dpi);
  const int bandY = systemMetricForDpi(SM_CYSIZEFRAME, dpi);
  const bool left = p.x < r.left + bandX, right = p.x >= r.right - bandX;
  const bool top = p.y < r.top + bandY, bottom = p.y >= r.bottom - bandY;
  // Corners come before sides; otherwise a point in two bands would be taken for a single edge and
  // could not size diagonally.
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  return HTCLIENT;
}

// Messages that arrive before WM_NCCREATE, or after the user data was cleared, find no object and
// get the default handling.
LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    // Set here rather than from CreateWindowExW's result, because handle already uses hwnd_ for
    // the messages sent during creation.
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

LRESULT CALLBACK Win32Window::hostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND parent = GetParent(hwnd);
  auto* window = parent ? reinterpret_cast<Win32Window*>(GetWindowLongPtrW(parent, GWLP_USERDATA)) : nullptr;
  // The resize bands belong to the top-level window.
  if (message == WM_NCHITTEST && window && !window->config_.decorations &&
      window->hitTest(POINT{short(LOWORD(lParam)), short(HIWORD(lParam))}) != HTCLIENT)
    return HTTRANSPARENT;
  // Focus given to the host window goes on into the page.
  if (message == WM_SETFOCUS && window && window->webview_ && window->webview_->moveFocus()) return 0;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = hwnd_;
  switch (message) {
    case kPopupMessage: showPendingPopup(); return 0;
    case kResizeMessage: {
      // Only while the primary button that pressed in the band is still held down.
      if (wParam < HTLEFT || wParam > HTBOTTOMRIGHT) return 0;
      if (!(GetAsyncKeyState(primaryButtonKey()) & 0x8000)) return 0;
      POINT p{};
      GetCursorPos(&p);
      ReleaseCapture();
      SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE | WPARAM(wParam - HTLEFT + WMSZ_LEFT), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_NCCALCSIZE:
      if (wParam && !config_.decorations) {
        // The whole window is client area; a maximised window keeps inside its monitor.
        if (IsZoomed(hwnd)) {
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
          const UINT dpi = windowDpi(hwnd);
          const int padding = systemMetricForDpi(SM_CXPADDEDBORDER, dpi);
          const int fx = systemMetricForDpi(SM_CXFRAME, dpi) + padding;
          const int fy = systemMetricForDpi(SM_CYFRAME, dpi) + padding;
          params->rgrc[0].left += fx;
          params->rgrc[0].right -= fx;
          params->rgrc[0].top += fy;
          params->rgrc[0].bottom -= fy;
          leaveAutoHideTaskbarEdge(hwnd, params->rgrc[0]);
        }
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (!config_.decorations) return hitTest(POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
      break;
    case WM_NCACTIVATE:
      // No frame to repaint; keeps the system from drawing a caption over the page.
      if (!config_.decorations) return TRUE;
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      const double scale = windowDpi(hwnd) / 96.0;
      RECT frame{0, 0, 0, 0};
      if (config_.decorations)
        AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
      const int extraX = frame.right - frame.left, extraY = frame.bottom - frame.top;
      if (config_.minWidth) info->ptMinTrackSize.x = LONG(std::lround(*config_.minWidth * scale)) + extraX;
      if (config_.minHeight) info->ptMinTrackSize.y = LONG(std::lround(*config_.minHeight * scale)) + extraY;
      if (config_.maxWidth) info->ptMaxTrackSize.x = LONG(std::lround(*config_.maxWidth * scale)) + extraX;
      if (config_.maxHeight) info->ptMaxTrackSize.y = LONG(std::lround(*config_.maxHeight * scale)) + extraY;
      return 0;
    }
    case WM_SIZE:
      // Minimised, the engine is hidden and keeps the bounds it had; restored, it gets the
      // client area again before it shows.
      if (wParam == SIZE_MINIMIZED) {
        if (webview_) webview_->setMinimised(true);
        return 0;
      }
      layoutHost();
      if (webview_) webview_->setMinimised(false);
      if (auto size = innerSize(); size && *size != lastSize_) {
        lastSize_ = *size;
        emit(WindowEvent::resized(*size));
      }
      return 0;
    case WM_MOVE:
      if (!IsIconic(hwnd)) {
        // The engine places its popups (lists, autofill, input method) by the window.
        if (webview_) webview_->parentMoved();
        if (auto position = outerPosition(); position && *position != lastPosition_) {
          lastPosition_ = *position;
          emit(WindowEvent::moved(*position));
        }
      }
      return 0;
    case WM_ACTIVATE:
      onFocus(LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam));
      // Activated and not minimised: the keyboard focus goes into the page (the system would
      // give it to this window, where no key reaches the engine).
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && webview_ && webview_->moveFocus()) return 0;
      break;
    case WM_SETFOCUS:
      // The focus given to the window (Alt+Tab, a click on the taskbar, a dialog closing) goes on
      // into the page.
      if (webview_ && webview_->moveFocus()) return 0;
      break;
    case WM_DPICHANGED: {
      const UINT dpi = HIWORD(wParam);
      auto* suggested = reinterpret_cast<RECT*>(lParam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      if (dpi != lastDpi_) {
        lastDpi_ = dpi;
        if (webview_) webview_->scaleChanged(dpi);
        auto size = innerSize();
        emit(WindowEvent::scaleChanged(dpi / 96.0, size ? *size : PhysicalSize{}));
      }
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (lParam && std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"ImmersiveColorSet") {
        Theme now = theme();
        if (now != lastTheme_) {
          lastTheme_ = now;
          emit(WindowEvent::themeChanged(now));
        }
      }
      break;
    case WM_CLOSE: (void)requestClose(); return 0;
    case WM_DESTROY:
      if (webview_) webview_->close();
      return 0;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      host_ = nullptr;
      LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
      shell_.windowGone(this);  // may release this object's owner slot; nothing follows
      return result;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

Status Win32Window::show() {
  if (!hwnd_) return makeError("the window was destroyed");
  // A visible window is left alone, since SW_SHOW would also activate it.
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
  return {};
}

Status Win32Window::hide() {
  if (!hwnd_) return makeError("the window was destroyed");
  ShowWindow(hwnd_, SW_HIDE);
  // Reports the loss of focus at once; a deactivation message for the same change is then ignored
  // by onFocus.
  onFocus(false);
  return {};
}

Status Win32Window::minimize() {
  if (!hwnd_) return makeError("the window was destroyed");
  ShowWindow(hwnd_, SW_MINIMIZE);
  return {};
}

Status Win32Window::unminimize() {
  if (!hwnd_) return makeError("the window was destroyed");
  // SW_RESTORE would also undo a maximised state, so it is sent to a minimised window only.
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

Status Win32Window::maximize() {
  if (!hwnd_) return makeError("the window was destroyed");
  ShowWindow(hwnd_, SW_MAXIMIZE);
  return {};
}

Status Win32Window::unmaximize() {
  if (!hwnd_) return makeError("the window was destroyed");
  if (IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

Status Win32Window::setFocus() {
  if (!hwnd_) return makeError("the window was destroyed");
  if (!IsWindowVisible(hwnd_) || IsIconic(hwnd_)) return {};
  if (GetForegroundWindow() != hwnd_) SetForegroundWindow(hwnd_);
  // The keyboard focus into the page, also when the window was already in front.
  if (webview_) webview_->moveFocus();
  return {};
}

Status Win32Window::startDragging() {
  if (!hwnd_) return makeError("the window was destroyed");
  // Only while the primary button that pressed on the page is still held down.
  if (!(GetAsyncKeyState(primaryButtonKey()) & 0x8000)) return {};
  POINT p{};
  GetCursorPos(&p);
  // The capture must be free for the system's move loop to follow the mouse. The posted caption
  // press starts that loop after this method has returned.
  ReleaseCapture();
  PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
  return {};
}

Status Win32Window::popupMenu(const std::vector<MenuEntry>& entries, std::optional<PhysicalPosition> at) {
  if (!hwnd_) return makeError("the window was destroyed");
  if (!IsWindowVisible(hwnd_)) return makeError("the window is not shown");
  POINT p{};
  if (at) {
    // A given position is relative to the client area; the menu needs screen coordinates.
    p = {LONG(at->x), LONG(at->y)};
    ClientToScreen(hwnd_, &p);
  } else {
    GetCursorPos(&p);
  }
  // The menu runs a modal loop of its own: it opens once the page's call has been answered.
  pendingPopup_ = PendingPopup{entries, p};
  PostMessageW(hwnd_, kPopupMessage, 0, 0);
  return {};
}

void Win32Window::showPendingPopup() {
  // Emptied before the menu's modal loop starts, so a request made while the menu is open is kept
  // for its own message.
  auto pending = std::exchange(pendingPopup_, std::nullopt);
  if (!pending) return;
  HMENU menu = CreatePopupMenu();
  std::map<UINT, std::string> commands;
  appendMenuEntries(menu, pending->entries, commands);
  auto item = trackMenu(menu, commands, hwnd_, pending->at, TPM_TOPALIGN | TPM_LEFTALIGN);
  DestroyMenu(menu);
  if (!item) return;
  if (ShellEvents* events = shell_.events()) events->menuEvent(*item);
}

// Asks the core first. A refusal also returns success, as the request itself was delivered;
// without a listener the window is destroyed at once.
Status Win32Window::requestClose() {
  if (!hwnd_) return makeError("the window was destroyed");
  if (ShellEvents* events = shell_.events(); events && !events->closeRequested(label_)) return {};
  destroy();
  return {};
}

// DestroyWindow handles WM_DESTROY and WM_NCDESTROY before it returns, and windowGone may release
// this object on the way. Callers must not touch members afterwards.
void Win32Window::destroy() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void Win32Window::startResizeFromPage(std::string_view edge) {
  auto code = edgeHitCode(edge);
  // The same conditions under which hitTest reports bands. Whether the button is still held is
  // checked when the message arrives.
  if (!code || !hwnd_ || config_.decorations || !config_.resizable || IsZoomed(hwnd_)) return;
  // Not inside the engine's own event: the sizing loop is modal.
  PostMessageW(hwnd_, kResizeMessage, WPARAM(*code), 0);
}

void Win32Window::closeWebviewByPage() {
  // Not inside the engine's own event: the web view goes on the next loop turn.
  Win32Shell* shell = &shell_;
  std::string label = label_;
  shell_.post([shell, label] {
    Win32Window* window = shell->findWindow(label);
    if (!window || !window->webview_ || window->webview_->closed()) return;
    window->webview_->close();
    // host_ is cleared before the window is destroyed, which turns layoutHost into a no-op. The
    // closed web view object stays, so its label can still be read.
    if (window->host_) DestroyWindow(std::exchange(window->host_, nullptr));
    if (ShellEvents* events = shell->events()) events->webviewClosed(window->webview_->label());
  });
}

void Win32Window::recreateWebview() {
  if (!webview_ || webview_->closed() || !hwnd_) return;
  if (auto made = webview_->recreate(); !made) {
    log::error("the web view could not be made again: " + made.error().message);
    return;
  }
  layoutHost();
  if (GetActiveWindow() == hwnd_) webview_->moveFocus();
}

// Sizing, button and topmost flags come from the live window styles. The decoration comes from the
// record, because a frameless window still carries the overlapped style bits.
Result<WindowState> Win32Window::state() const {
  if (!hwnd_) return makeError("the window was destroyed");
  WindowState s;
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  s.visible = IsWindowVisible(hwnd_);
  s.minimized = IsIconic(hwnd_);
  s.maximized = IsZoomed(hwnd_);
  s.focused = focused_;
  s.decorated = config_.decorations;
  s.resizable = (style & WS_THICKFRAME) != 0;
  s.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  s.minimizable = (style & WS_MINIMIZEBOX) != 0;
  s.closable = config_.closable;
  s.enabled = IsWindowEnabled(hwnd_);
  s.alwaysOnTop = (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  return s;
}

Result<PhysicalSize> Win32Window::innerSize() const {
  if (!hwnd_) return makeError("the window was destroyed");
  RECT r{};
  GetClientRect(hwnd_, &r);
  return PhysicalSize{uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
}

Result<PhysicalSize> Win32Window::outerSize() const {
  if (!hwnd_) return makeError("the window was destroyed");
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return PhysicalSize{uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
}

Result<PhysicalPosition> Win32Window::innerPosition() const {
  if (!hwnd_) return makeError("the window was destroyed");
  POINT p{0, 0};
  ClientToScreen(hwnd_, &p);
  return PhysicalPosition{p.x, p.y};
}

Result<PhysicalPosition> Win32Window::outerPosition() const {
  if (!hwnd_) return makeError("the window was destroyed");
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return PhysicalPosition{r.left, r.top};
}

// After destruction the last known dpi still gives an answer.
double Win32Window::scaleFactor() const { return (hwnd_ ? windowDpi(hwnd_) : lastDpi_) / 96.0; }

// A theme set in the record wins over the system's.
Theme Win32Window::theme() const { return config_.theme.value_or(systemTheme()); }

std::string Win32Window::title() const {
  if (!hwnd_) return config_.title.value_or("");
  int n = GetWindowTextLengthW(hwnd_);
  // The length excludes the terminator, hence one more character. The second call may copy fewer
  // characters than announced, so the text is cut to what it returned.
  std::wstring text(size_t(n) + 1, L'\0');
  n = GetWindowTextW(hwnd_, text.data(), n + 1);
  text.resize(size_t(n > 0 ? n : 0));
  return windows::narrow(text);
}

std::optional<Monitor> Win32Window::currentMonitor() const {
  // A window lying off every screen still gets the nearest monitor; without a window the primary
  // one is used.
  HMONITOR monitor = hwnd_ ? MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST)
                           : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!monitor) return std::nullopt;
  return monitorFromHandle(monitor);
}

}  // namespace hlasivo::win32
