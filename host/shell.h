// The shell interface: everything the platform-neutral core needs from a desktop platform.
// A backend (in-memory, GTK/WebKitGTK, Win32/WebView2) implements Shell, NativeWindow,
// NativeWebview and NativeTray, and reports what happens through ShellEvents.
// Unless noted, every call is made on the main thread, the one that runs the event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ground/http.h"
#include "ground/result.h"
#include "ground/types.h"
#include "host/os.h"

namespace hlasivo {

struct WindowConfig;

// How a web view addresses a custom protocol named N: "http://N.localhost/..." (WebView2)
// or "N://localhost/..." (WebKit).
enum class ProtocolStyle { HostSuffix, Scheme };

// What the core asks of a new web view besides its window record.
struct WebviewSetup {
  std::vector<std::string> initScripts;  // run at every top-level document's creation, in order
  std::vector<std::string> schemes;      // custom protocols answered through ShellEvents::schemeRequest
  // Asked on the main thread with a request's scheme, address and headers before its body is
  // read: the most bytes of body the core takes. 0 hands the request over with an empty body
  // (the core refuses it without reading it); a body longer than the limit is not read on, and
  // the request comes with `bodyTooLarge` set and an empty body. Unset: every body is read.
  // Lets the bridge decide the invoke key and the access table before a page's body costs
  // anything.
  std::function<size_t(const std::string& scheme, const std::string& url, const HeaderList& headers)> bodyLimit;
  // Whether the access table grants the document at `url` anything (the service's pages and
  // the shell's own): what a document may do unasked, such as start a download. Unset: none is.
  std::function<bool(const std::string& url)> trustsDocument;
  // Names the engine's profile folders on disk (the application identifier).
  std::string profileName;
};

// The engine's own answer to one posted message, where the engine has a reply channel: the
// text goes back to the document that posted the message and to nothing else. Callable from
// any thread, at most once; one dropped unanswered answers an empty text, so that the
// document never waits on it.
class MessageReply {
 public:
  virtual ~MessageReply() = default;
  virtual void reply(std::string text) = 0;
};
using MessageReplyPtr = std::unique_ptr<MessageReply>;

// A window-system event the core turns into page events.
struct WindowEvent {
  enum class Kind {
    Resized,
    Moved,
    Focused,
    Blurred,
    ScaleChanged,
    ThemeChanged,
    DragEnter,
    DragOver,
    DragDrop,
    DragLeave
  };
  Kind kind = Kind::Resized;
  PhysicalSize size{};             // Resized, ScaleChanged (new inner size)
  PhysicalPosition position{};     // Moved, Drag*
  double scaleFactor = 1.0;        // ScaleChanged
  Theme theme = Theme::Light;      // ThemeChanged
  std::vector<std::string> paths;  // DragEnter, DragDrop (raw bytes, maybe not UTF-8)

  static WindowEvent of(Kind kind) {
    WindowEvent e;
    e.kind = kind;
    return e;
  }
  static WindowEvent resized(PhysicalSize size) {
    auto e = of(Kind::Resized);
    e.size = size;
    return e;
  }
  static WindowEvent moved(PhysicalPosition position) {
    auto e = of(Kind::Moved);
    e.position = position;
    return e;
  }
  static WindowEvent scaleChanged(double scale, PhysicalSize size) {
    auto e = of(Kind::ScaleChanged);
    e.scaleFactor = scale;
    e.size = size;
    return e;
  }
  static WindowEvent themeChanged(Theme theme) {
    auto e = of(Kind::ThemeChanged);
    e.theme = theme;
    return e;
  }
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  std::string id;                          // the tray icon's identifier
  double x = 0, y = 0;                     // cursor, physical pixels
  PhysicalRect rect{};                     // the icon's rectangle
  MouseButton button = MouseButton::Left;  // Click, DoubleClick
  ButtonState state = ButtonState::Up;     // Click
};

// A menu as the platform shows it: a snapshot of entries, top to bottom.
struct MenuEntry {
  enum class Kind { Normal, Separator, Check, Submenu };
  Kind kind = Kind::Normal;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuEntry> children;  // Submenu
};

struct TrayDescription {
  std::string id;
  std::optional<RgbaImage> icon;
  std::optional<std::vector<MenuEntry>> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool menuOnLeftClick = true;
  bool visible = true;
};

// What the backend reports. Every call comes on the main thread.
class ShellEvents {
 public:
  virtual ~ShellEvents() = default;
  virtual void ready() = 0;  // the event loop runs: create the windows, then set up
  virtual void schemeRequest(const std::string& webview, const std::string& scheme, HttpRequest request,
                             ResponderPtr responder) = 0;
  // A text the page's end of the message transport posted, with the address of the document
  // that posted it; `reply` is null where the engine has no reply channel.
  virtual void hostMessage(const std::string& webview, std::string text, std::string documentUrl,
                           MessageReplyPtr reply) = 0;
  virtual void windowEvent(const std::string& window, const WindowEvent& event) = 0;
  virtual bool closeRequested(const std::string& window) = 0;  // false keeps the window open
  virtual void windowDestroyed(const std::string& window) = 0;
  virtual void webviewClosed(const std::string& webview) = 0;  // the page closed itself
  // A new top-level document replaced the one the web view showed (a load, reload or
  // navigation committed; not a same-document navigation such as a fragment or history
  // change). Reported before any request or message of the new document reaches the core.
  virtual void documentCreated(const std::string& webview) = 0;
  virtual void trayIconEvent(const TrayIconEvent& event) = 0;
  virtual void menuEvent(const std::string& itemId) = 0;
};

class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  virtual const std::string& label() const = 0;
  virtual Status evaluateScript(const std::string& script) = 0;  // main document; fire and forget
  virtual std::string url() const = 0;                           // current document address
  virtual PhysicalPosition position() const = 0;                 // inside its window
  virtual PhysicalSize size() const = 0;
};

struct WindowState {
  bool visible = false, minimized = false, maximized = false, focused = false, fullscreen = false;
  bool decorated = true, resizable = true, maximizable = true, minimizable = true, closable = true;
  bool enabled = true, alwaysOnTop = false;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual const std::string& label() const = 0;
  virtual NativeWebview* webview() = 0;  // null once the page closed it
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status setFocus() = 0;       // only a visible, unminimized window comes forward
  virtual Status startDragging() = 0;  // move with the mouse button that is held down
  virtual Status requestClose() = 0;   // the close procedure: asks ShellEvents::closeRequested
  // Shows `entries` as a context menu of this window, its top-left corner at `at` (physical
  // pixels from the client area's origin), or at the pointer when `at` is empty. Returns once
  // the menu is up; a chosen entry is reported through ShellEvents::menuEvent with its id, as
  // a tray menu's entries are. A new popup replaces one still open.
  virtual Status popupMenu(const std::vector<MenuEntry>& entries, std::optional<PhysicalPosition> at) = 0;
  virtual Result<WindowState> state() const = 0;
  virtual Result<PhysicalSize> innerSize() const = 0;
  virtual Result<PhysicalSize> outerSize() const = 0;
  virtual Result<PhysicalPosition> innerPosition() const = 0;
  virtual Result<PhysicalPosition> outerPosition() const = 0;
  virtual double scaleFactor() const = 0;
  virtual Theme theme() const = 0;
  virtual std::string title() const = 0;
  virtual std::optional<Monitor> currentMonitor() const = 0;
};

class NativeTray {
 public:
  virtual ~NativeTray() = default;  // removes the icon
  virtual const std::string& id() const = 0;
  virtual Status update(const TrayDescription& description) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Event loop. `run` calls events.ready() once the loop runs and returns the exit code
  // after an exit request (the trays are removed first).
  virtual int run(ShellEvents& events) = 0;
  virtual void post(std::function<void()> task) = 0;  // any thread; runs on the main thread, in order
  virtual bool onMainThread() const = 0;              // any thread
  virtual void requestExit(int code) = 0;             // any thread

  // Windows and trays.
  virtual Result<NativeWindow*> createWindow(const WindowConfig& config, const std::optional<RgbaImage>& icon,
                                             const WebviewSetup& setup) = 0;
  virtual void destroyWindow(const std::string& label) = 0;  // without asking; reports windowDestroyed
  virtual Result<std::unique_ptr<NativeTray>> createTray(const TrayDescription& description) = 0;

  // Screens and pointer.
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primaryMonitor() const = 0;
  virtual PhysicalPosition cursorPosition() const = 0;

  // System services (any thread).
  virtual std::pair<int, int> systemIconSize() const = 0;  // may be 0 or negative
  virtual Result<RgbaImage> loadIconResource(int id, int width, int height) const = 0;
  // The user's folders as the desktop names them.
  virtual std::optional<std::string> knownFolder(FolderKind kind) const = 0;
  // The operating system's services (random bytes, process id, threads, language).
  virtual const OsServices& os() const = 0;

  // How this platform names things the page sees.
  virtual ProtocolStyle protocolStyle() const = 0;
  virtual const char* osName() const = 0;  // "linux" or "windows"
};

}  // namespace hlasivo
