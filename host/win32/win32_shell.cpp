/*
 * Runs the process's message loop and owns its windows. Work from other threads enters through
 * post(), which queues a task and wakes a message-only window; that window's procedure drains the
 * queue on the thread that created it. requestExit() takes the same route to end the loop, and
 * run() then returns the recorded code. Windows live in a map by label and move to a second list
 * when they go, so that their objects outlast the calls still using them. The free functions
 * supply DPI, monitor and icon conversions to the shell.
 */
#include "host/win32/win32_shell.h"

#include <objbase.h>
#include <shobjidl.h>

#include <cstring>

#include "config/program_config.h"
#include "host/platform_shell.h"
#include "host/win32/win32_tray.h"
#include "host/win32/win32_window.h"
#include "host/windows/windows_os.h"

namespace hlasivo {

std::unique_ptr<Shell> makePlatformShell() { return std::make_unique<win32::Win32Shell>(); }

}  // namespace hlasivo

namespace hlasivo::win32 {

namespace {

constexpr const wchar_t* kMessageWindowClass = L"HlasivoMessageWindow";

// Looks a function up at run time, so that the program still starts on a Windows that lacks it;
// the result is then null and callers fall back. The module is not released, which keeps the
// pointer valid for callers that store it in a static.
template <class F>
F systemProcedure(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  if (!module) module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// The process declares itself DPI-aware once, taking the best the system offers; a refusal
// at any level only moves on to the next.
void declareDpiAwareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto setContext = systemProcedure<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (setContext(reinterpret_cast<HANDLE>(-4))) return;  // per-monitor v2
    if (setContext(reinterpret_cast<HANDLE>(-3))) return;  // per-monitor
  }
  using SetAwareness = HRESULT(WINAPI*)(int);
  if (auto setAwareness = systemProcedure<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    if (SUCCEEDED(setAwareness(2))) return;  // PROCESS_PER_MONITOR_DPI_AWARE
  }
  // The oldest call gives only system-wide awareness, with one DPI for all monitors.
  SetProcessDPIAware();
}

}  // namespace

// Tries the monitor's effective DPI (type 0), then the screen's device context, then 96, so the
// result is never zero and callers may divide by it or scale with it.
UINT monitorDpi(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static auto getDpi = systemProcedure<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (getDpi && monitor && SUCCEEDED(getDpi(monitor, 0, &x, &y)) && x) return x;
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? UINT(dpi) : 96;
}

UINT windowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static auto getDpi = systemProcedure<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  // A zero means the window was not valid; the monitor's DPI then stands in, which for a null
  // window is the primary monitor's.
  if (getDpi && window)
    if (UINT dpi = getDpi(window)) return dpi;
  return monitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

int systemMetricForDpi(int index, UINT dpi) {
  using GetMetricFn = int(WINAPI*)(int, UINT);
  static auto getMetric = systemProcedure<GetMetricFn>(L"user32.dll", "GetSystemMetricsForDpi");
  if (getMetric) return getMetric(index, dpi);
  return MulDiv(GetSystemMetrics(index), int(dpi), 96);
}

Monitor monitorFromHandle(HMONITOR handle) {
  Monitor m;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  // On failure the caller gets a default-constructed Monitor and no error.
  if (!GetMonitorInfoW(handle, &info)) return m;
  m.name = windows::narrow(info.szDevice);
  m.size = {uint32_t(info.rcMonitor.right - info.rcMonitor.left), uint32_t(info.rcMonitor.bottom - info.rcMonitor.top)};
  // Positions are signed, as a monitor left of or above the primary one has negative coordinates;
  // sizes are differences and fit unsigned.
  m.position = {info.rcMonitor.left, info.rcMonitor.top};
  m.workArea = {{info.rcWork.left, info.rcWork.top},
                {uint32_t(info.rcWork.right - info.rcWork.left), uint32_t(info.rcWork.bottom - info.rcWork.top)}};
  // 96 DPI is scale 1, so 144 gives 1.5.
  m.scaleFactor = monitorDpi(handle) / 96.0;
  return m;
}

// Returns null for an empty image or for fewer than width * height * 4 bytes; the copy loop relies
// on that check. The caller owns the icon and must destroy it.
HICON iconFromRgba(const RgbaImage& image) {
  if (!image.width || !image.height || image.rgba.size() < size_t(image.width) * image.height * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = LONG(image.width);
  header.bV5Height = -LONG(image.height);  // top-down rows
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color || !bits) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i) {
    // With the masks above, a pixel lies in memory as blue, green, red, alpha. RGBA 10, 20, 30,
    // 255 is therefore stored as 30, 20, 10, 255.
    out[i * 4 + 0] = image.rgba[i * 4 + 2];
    out[i * 4 + 1] = image.rgba[i * 4 + 1];
    out[i * 4 + 2] = image.rgba[i * 4 + 0];
    out[i * 4 + 3] = image.rgba[i * 4 + 3];
  }
  HBITMAP mask = CreateBitmap(int(image.width), int(image.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so these are deleted whether or not it succeeded.
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return icon;
}

Win32Shell::Win32Shell() {
  mainThread_ = GetCurrentThreadId();
  // DPI awareness has to be settled before the process creates its first window, which happens
  // further down.
  declareDpiAwareness();
  // A success, including "already initialised" on this thread, must be paired with one
  // CoUninitialize; comReady_ remembers whether the destructor owes it.
  comReady_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &Win32Shell::messageWindowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kMessageWindowClass;
  RegisterClassExW(&cls);
  // A message-only window is invisible and serves purely as a target for posted messages. `this`
  // travels in the creation parameters, where messageWindowProc picks it up.
  messageWindow_ = CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), this);
  registerWindowClasses();
}

Win32Shell::~Win32Shell() {
  // Cleared first, so that windows closing during destruction report to nobody.
  events_ = nullptr;
  // The loop walks a copy of the pointers, because windowGone erases from windows_ and would
  // invalidate an iterator if it ran inside destroy(). The objects stay alive in destroyed_ until
  // they are cleared below.
  std::vector<Win32Window*> open;
  for (auto& [label, window] : windows_) open.push_back(window.get());
  for (auto* window : open) window->destroy();
  windows_.clear();
  destroyed_.clear();
  if (messageWindow_) DestroyWindow(messageWindow_);
  // Comes last, after the windows and whatever COM objects they hold are gone.
  if (comReady_) CoUninitialize();
}

LRESULT CALLBACK Win32Shell::messageWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Stores the shell pointer for later messages; until then `self` is null and messages get
  // default handling. WM_NCCREATE itself also goes on to DefWindowProcW, whose result lets the
  // creation continue.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && message == kMsgTask) {
    self->drain();
    return 0;
  }
  if (self && message == kMsgExit) {
    // PostQuitMessage ends the loop of the calling thread, which is why requestExit() posts a
    // message here instead of calling it directly.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int Win32Shell::run(ShellEvents& events) {
  events_ = &events;
  // Must be the thread that constructed the shell: the message window belongs to that one, and a
  // loop elsewhere would not receive its messages.
  mainThread_ = GetCurrentThreadId();
  // The runtime check is made once, before any window exists.
  engine_.load();
  // The process's application identifier for the taskbar's grouping
  // with the installer's shortcut; without it the engine stamps one of its own. Set before
  // any window or dialog exists (loading the engine's loader shows none).
  SetCurrentProcessExplicitAppUserModelID(windows::widen(kApplicationIdentifier).c_str());
  // Posted rather than called, so that ready() runs from inside the loop and may itself pump
  // messages or ask for an exit.
  post([this] {
    if (events_) events_->ready();
  });
  MSG msg;
  // Greater than zero, since GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the
  // loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The exit clean-up removes every tray icon.
  for (auto* tray : std::set<Win32Tray*>(trays_)) tray->withdraw();
  events_ = nullptr;
  std::lock_guard lock(mutex_);
  // Without a requestExit(), a quit gives code 0.
  return exitCode_.value_or(0);
}

// A nested loop for waiting on the main thread while windows and posted tasks keep working. `done`
// is tested before each blocking wait, so whatever makes it true must happen in a message or be
// followed by one, such as a post(). It may also return with `done` still false, after a quit or
// an error.
void Win32Shell::pumpUntil(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));  // keep the quit for the outer loop
      return;
    }
    if (got < 0) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Shell::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // One wake-up serves a whole batch: three posts before a drain send a single kMsgTask, and
  // drain() runs the three in order. The test must be made before the push and under the lock, or
  // a task could be left without a wake-up.
  bool wake = queue_.empty();
  queue_.push_back(std::move(task));
  if (wake && messageWindow_) PostMessageW(messageWindow_, kMsgTask, 0, 0);
}

void Win32Shell::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // The tasks are taken under the lock but run outside it, so a task may call post() or
    // requestExit(), which lock the same mutex.
    batch.swap(queue_);
  }
  // Tasks posted meanwhile wait for the next round, behind this batch.
  for (auto& task : batch) task();
}

bool Win32Shell::onMainThread() const { return GetCurrentThreadId() == mainThread_; }

void Win32Shell::requestExit(int code) {
  std::lock_guard lock(mutex_);
  // The first code wins: requestExit(3) followed by requestExit(0) makes run() return 3.
  if (!exitCode_) exitCode_ = code;
  // quitPosted_ is set only when the message was really queued, so a later call tries again after
  // a failed post.
  if (!quitPosted_ && messageWindow_) quitPosted_ = PostMessageW(messageWindow_, kMsgExit, 0, 0);
}

Win32Window* Win32Shell::findWindow(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<NativeWindow*> Win32Shell::createWindow(const WindowConfig& config, const std::optional<RgbaImage>& icon,
                                               const WebviewSetup& setup) {
  if (windows_.count(config.label)) return makeError("a window with label `" + config.label + "` already exists");
  // Before any engine call: without a runtime the user is told, and creation fails.
  if (!engine_.runtimeInstalled()) {
    showMissingRuntimeDialog();
    return makeError("Could not find the webview runtime, make sure it is installed");
  }
  auto window = std::make_unique<Win32Window>(*this, config);
  auto* raw = window.get();
  // Registered before build(), so that findWindow() already knows the window while it is being
  // built.
  windows_[config.label] = std::move(window);
  if (auto built = raw->build(icon, setup); !built) {
    auto it = windows_.find(config.label);
    // The window may have left the map during build(), or its label may have passed to another
    // one, so the entry is moved only if it is still this window.
    if (it != windows_.end() && it->second.get() == raw) {
      // Parking the object first keeps `raw` valid for destroy(). With the entry gone from the
      // map, windowGone() finds nothing and sends no windowDestroyed event for a window that was
      // never handed out.
      destroyed_.push_back(std::move(it->second));
      windows_.erase(it);
    }
    raw->destroy();
    return built.error();
  }
  return static_cast<NativeWindow*>(raw);
}

void Win32Shell::destroyWindow(const std::string& label) {
  if (auto* window = findWindow(label)) window->destroy();
}

// The identity check makes a second call harmless and protects a newer window that has taken the
// label.
void Win32Shell::windowGone(Win32Window* window) {
  auto it = windows_.find(window->label());
  if (it == windows_.end() || it->second.get() != window) return;
  std::string label = window->label();
  // Moved rather than deleted, as the caller passed a pointer to this object and may still be
  // running inside it.
  destroyed_.push_back(std::move(it->second));
  windows_.erase(it);
  // Sent after the erase, so that a handler can create a new window under the same label.
  if (events_) events_->windowDestroyed(label);
}

Result<std::unique_ptr<NativeTray>> Win32Shell::createTray(const TrayDescription& description) {
  auto tray = std::make_unique<Win32Tray>(*this, description);
  if (auto added = tray->add(); !added) return added.error();
  // Only a tray that was added is listed. The set holds plain pointers while the caller owns the
  // tray, so an entry must leave the set before its tray is deleted; run() withdraws those still
  // listed.
  trays_.insert(tray.get());
  return std::unique_ptr<NativeTray>(std::move(tray));
}

std::vector<Monitor> Win32Shell::monitors() const {
  std::vector<Monitor> result;
  // The callback cannot capture, so the vector's address goes through the LPARAM. The enumeration
  // finishes before the call returns, which keeps that address valid.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<Monitor>*>(data)->push_back(monitorFromHandle(monitor));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&result));
  return result;
}

std::optional<Monitor> Win32Shell::primaryMonitor() const {
  // The primary monitor's top-left corner is the origin of the desktop coordinates, so this point
  // lies on it.
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!primary) return std::nullopt;
  return monitorFromHandle(primary);
}

PhysicalPosition Win32Shell::cursorPosition() const {
  POINT p{};
  // If the position cannot be read, the zeroed point is returned.
  GetCursorPos(&p);
  return {p.x, p.y};
}

std::pair<int, int> Win32Shell::systemIconSize() const {
  return {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
}

Result<RgbaImage> Win32Shell::loadIconResource(int id, int width, int height) const {
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
  if (!icon) return makeError(windows::systemErrorText(GetLastError()));
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) {
    DestroyIcon(icon);
    return makeError(windows::systemErrorText(GetLastError()));
  }
  // GetIconInfo creates new bitmaps that the caller must delete. This guard frees them and the
  // icon on every return below.
  struct Cleanup {
    ICONINFO& info;
    HICON icon;
    ~Cleanup() {
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
      DestroyIcon(icon);
    }
  } cleanup{info, icon};
  // A monochrome icon keeps both its masks in hbmMask and has no colour bitmap.
  if (!info.hbmColor) return makeError("the icon is monochrome");
  BITMAP bitmap{};
  if (!GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) return makeError("the icon's colour bitmap is unreadable");
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = bitmap.bmWidth;
  // The negative height asks for rows from the top down, the order that iconFromRgba also expects.
  request.bmiHeader.biHeight = -bitmap.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  RgbaImage image;
  image.width = uint32_t(bitmap.bmWidth);
  image.height = uint32_t(bitmap.bmHeight);
  // At 32 bits a pixel the rows need no padding, so this is exactly what GetDIBits writes: 4096
  // bytes for a 32 by 32 icon.
  image.rgba.resize(size_t(image.width) * image.height * 4);
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, info.hbmColor, 0, UINT(bitmap.bmHeight), image.rgba.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // Fewer rows than the height would leave part of the image unfilled, so that counts as a failure
  // too.
  if (rows != bitmap.bmHeight) return makeError("the icon's colour bitmap is unreadable");
  for (size_t i = 0; i < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);  // BGRA to RGBA
  return image;
}

std::optional<std::string> Win32Shell::knownFolder(FolderKind kind) const { return windows::knownFolder(kind); }

}  // namespace hlasivo::win32
