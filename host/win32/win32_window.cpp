#include "host/win32/win32_window.h"

// clang-format off
#include <objbase.h>
#include <shlwapi.h>
#include <uxtheme.h>
#include <WebView2.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwctype>

#include "ground/text.h"
#include "host/win32/document_scripts.h"
#include "host/win32/win32_menu.h"
#include "host/win32/win32_shell.h"
#include "host/windows/windows_os.h"

namespace hlasivo::win32 {

namespace {

// Posted to a window to open the context menu a page asked for.
constexpr UINT kPopupMessage = WM_APP + 1;
// Posted to a window to start the system's sizing loop at an edge (wParam: the HT code).
constexpr UINT kResizeMessage = WM_APP + 2;

// What the resize bands' script posts: the prefix, then the edge. It never reaches the core.
// The script is given the prefix (@PREFIX@) from here; it starts with a control character
// that no text of the bridge does.
constexpr std::string_view kResizeMessagePrefix = "\x1Ehlasivo-resize:";

constexpr const wchar_t* kWindowClass = L"HlasivoWindow";
constexpr const wchar_t* kHostClass = L"HlasivoWebviewHost";

// The browser arguments when the window gives none of its own.
constexpr const char* kDefaultBrowserArgs = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
constexpr const char* kAutoplayArg = " --autoplay-policy=no-user-gesture-required";

// The page end of the message transport: `window.ipc.postMessage(text)` hands the text to
// the engine's host-message channel, which tags it with the posting document's address.
constexpr const char* kIpcScript = R"JS((function () {
  "use strict";
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var post = webview.postMessage.bind(webview);
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({ postMessage: function (text) { post(String(text)); } }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();)JS";

// Resize bands for a frameless window: the engine's own child windows cover the whole client
// area, so the top-level window's hit-testing never sees the pointer there. Four edges and four
// corners, fixed over the page inside a closed shadow root, each as wide as the sizing frame
// (@BAND_X@ and @BAND_Y@ physical pixels at the window's DPI); a primary-button press in one
// asks the backend to start the system's sizing loop at that edge, posting @PREFIX@ and the
// edge.
constexpr const char* kResizeBandsScript = R"JS((function () {
  "use strict";
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== "function") return;
  var post = webview.postMessage.bind(webview);
  var bandX = @BAND_X@, bandY = @BAND_Y@;
  var prefix = "@PREFIX@";
  // Edge, cursor, and the band's box: "x" and "y" stand for the band widths, 0 for the edge.
  var edges = [
    ["top", "n-resize", { top: 0, left: "x", right: "x", height: "y" }],
    ["bottom", "s-resize", { bottom: 0, left: "x", right: "x", height: "y" }],
    ["left", "w-resize", { left: 0, top: "y", bottom: "y", width: "x" }],
    ["right", "e-resize", { right: 0, top: "y", bottom: "y", width: "x" }],
    ["top-left", "nw-resize", { top: 0, left: 0, width: "x", height: "y" }],
    ["top-right", "ne-resize", { top: 0, right: 0, width: "x", height: "y" }],
    ["bottom-left", "sw-resize", { bottom: 0, left: 0, width: "x", height: "y" }],
    ["bottom-right", "se-resize", { bottom: 0, right: 0, width: "x", height: "y" }],
  ];
  var bands = [];
  function layout() {
    var ratio = window.devicePixelRatio || 1;
    var size = { x: bandX / ratio + "px", y: bandY / ratio + "px" };
    bands.forEach(function (band) {
      ["top", "right", "bottom", "left", "width", "height"].forEach(function (side) {
        var v = band.box[side];
        band.element.style[side] = v === undefined ? "auto" : v === 0 ? "0" : size[v];
      });
    });
  }
  function build() {
    var root = document.documentElement;
    if (!root) return false;
    var host = document.createElement("div");
    host.setAttribute("aria-hidden", "true");
    host.style.cssText = "all: initial; position: fixed; width: 0; height: 0; z-index: 2147483647";
    var shadow = host.attachShadow({ mode: "closed" });
    edges.forEach(function (edge) {
      var element = document.createElement("div");
      element.style.cssText = "position: fixed; z-index: 2147483647; background: transparent; touch-action: none";
      element.style.cursor = edge[1];
      element.addEventListener("pointerdown", function (event) {
        if (event.button !== 0 || !event.isPrimary) return;
        event.preventDefault();
        event.stopPropagation();
        post(prefix + edge[0]);
      }, true);
      shadow.appendChild(element);
      bands.push({ element: element, box: edge[2] });
    });
    layout();
    root.appendChild(host);
    window.addEventListener("resize", layout);
    return true;
  }
  if (!build()) {
    var watcher = new MutationObserver(function () { if (build()) watcher.disconnect(); });
    watcher.observe(document, { childList: true });
  }
})();)JS";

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
  for (auto [name, code] : kEdges)
    if (name == edge) return code;
  return std::nullopt;
}

std::string hresultText(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

wchar_t* taskMemCopy(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

std::string takeTaskMemText(LPWSTR text) {
  if (!text) return {};
  std::string out = windows::narrow(text);
  CoTaskMemFree(text);
  return out;
}

// The environment's options: browser arguments and UI language; the rest engine defaults.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring language)
      : arguments_(std::move(arguments)), language_(std::move(language)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return give(target_, value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return take(target_, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = singleSignOn_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    singleSignOn_ = value;
    return S_OK;
  }

 private:
  static HRESULT give(const std::wstring& text, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = taskMemCopy(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT take(std::wstring& text, LPCWSTR value) {
    text = value ? value : L"";
    return S_OK;
  }
  std::atomic<ULONG> refs_{1};
  std::wstring arguments_, language_;
  std::wstring target_ = HLASIVO_WEBVIEW2_TARGET_VERSION;
  BOOL singleSignOn_ = FALSE;
};

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "";
  }
}

// Answers one intercepted request of a local scheme, from any thread; the engine objects are
// touched on the main thread only. Dropped unanswered, the engine's request stays pending.
class ResourceResponder final : public Responder {
 public:
  ResourceResponder(Win32Shell& shell, Com<ICoreWebView2Environment> environment,
                    Com<ICoreWebView2WebResourceRequestedEventArgs> args, Com<ICoreWebView2Deferral> deferral)
      : shell_(shell), state_(std::make_shared<State>(State{environment, args, deferral})) {}

  void respond(HttpResponse response) override {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    shell_.post([state, response = std::move(response)] {
      IStream* body =
          SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()), UINT(response.body.size()));
      std::wstring headers;
      for (const auto& [name, value] : response.headers) {
        if (!headers.empty()) headers += L"\r\n";
        headers += windows::widen(name) + L": " + windows::widen(value);
      }
      Com<ICoreWebView2WebResourceResponse> answer;
      HRESULT hr = state->environment->CreateWebResourceResponse(
          body, response.status, windows::widen(reasonPhrase(response.status)).c_str(), headers.c_str(), answer.put());
      if (body) body->Release();
      if (SUCCEEDED(hr) && answer) state->args->put_Response(answer.get());
      state->deferral->Complete();
    });
  }

 private:
  struct State {
    Com<ICoreWebView2Environment> environment;
    Com<ICoreWebView2WebResourceRequestedEventArgs> args;
    Com<ICoreWebView2Deferral> deferral;
  };
  Win32Shell& shell_;
  std::shared_ptr<State> state_;
};

// Reads a request body into `out`, no more than `limit` bytes of it: a longer body stops the
// reading one byte past the limit. The stream's own account of its size only sizes the room
// for the body; what counts is what the reads give.
BodyRead readStream(IStream* stream, size_t limit, std::string& out) {
  STATSTG stat{};
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > 0)
    out.reserve(size_t(std::min<ULONGLONG>(stat.cbSize.QuadPart, std::min<ULONGLONG>(limit, 64u << 20))));
  char buffer[16384];
  while (true) {
    // One byte past the limit tells a body of exactly the limit from a longer one.
    const size_t room = limit - out.size();
    const ULONG ask = ULONG(room < sizeof buffer ? room + 1 : sizeof buffer);
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, ask, &got);
    got = std::min(got, ask);
    if (got > room) return BodyRead::TooLarge;
    if (got) out.append(buffer, got);
    if (FAILED(hr)) return BodyRead::Failed;
    if (hr == S_FALSE || got == 0) return BodyRead::Complete;
  }
}

HeaderList readHeaders(ICoreWebView2HttpRequestHeaders* headers) {
  HeaderList out;
  Com<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (!headers || FAILED(headers->GetIterator(it.put())) || !it) return out;
  BOOL has = FALSE;
  while (SUCCEEDED(it->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr, value = nullptr;
    if (SUCCEEDED(it->GetCurrentHeader(&name, &value))) {
      std::string n = takeTaskMemText(name), v = takeTaskMemText(value);
      out.emplace_back(std::move(n), std::move(v));
    }
    BOOL more = FALSE;
    if (FAILED(it->MoveNext(&more)) || !more) break;
  }
  return out;
}

// "http://NAME.localhost/rest" → NAME, or empty when the address is not of that form.
std::string schemeOfAddress(std::string_view address, std::string& rest) {
  constexpr std::string_view prefix = "http://";
  constexpr std::string_view suffix = ".localhost";
  if (address.size() <= prefix.size() || address.substr(0, prefix.size()) != prefix) return {};
  std::string_view hostAndRest = address.substr(prefix.size());
  size_t end = hostAndRest.find_first_of("/?#");
  std::string_view host = hostAndRest.substr(0, end);
  if (host.size() <= suffix.size()) return {};
  std::string lower(host);
  for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0) return {};
  rest = end == std::string_view::npos ? std::string("/") : std::string(hostAndRest.substr(end));
  if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');
  return lower.substr(0, lower.size() - suffix.size());
}

DWORD readThemeSetting() {
  DWORD value = 1, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 1;
  return value;
}

}  // namespace

Theme systemTheme() { return readThemeSetting() == 0 ? Theme::Dark : Theme::Light; }

void registerWindowClasses() {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = &Win32Window::windowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  cls.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  cls.lpszClassName = kWindowClass;
  RegisterClassExW(&cls);
  WNDCLASSEXW host = cls;
  host.lpfnWndProc = &Win32Window::hostProc;
  host.lpszClassName = kHostClass;
  RegisterClassExW(&host);
}

// ---------------------------------------------------------------- web view

Win32Webview::Win32Webview(Win32Shell& shell, Win32Window& window, std::string label, WebviewSetup setup)
    : shell_(shell), window_(window), label_(std::move(label)), setup_(std::move(setup)) {}

Win32Webview::~Win32Webview() { close(); }

Status Win32Webview::create(HWND host, const WindowConfig& config) {
  auto createEnvironment = shell_.engine().createEnvironment();
  if (!createEnvironment) return makeError("Could not find the webview runtime, make sure it is installed");

  // The engine's profile: the per-user local application-data folder joined with the
  // identifier, or the engine's own default place when that folder cannot be resolved.
  std::wstring dataFolder;
  if (config.dataDirectory) {
    dataFolder = windows::widen(*config.dataDirectory);
  } else if (auto local = windows::knownFolder(FolderKind::LocalData)) {
    dataFolder = windows::widen(*local) + L"\\" + windows::widen(setup_.profileName);
  }
  std::string arguments;
  if (config.additionalBrowserArgs) {
    arguments = *config.additionalBrowserArgs;
  } else {
    arguments = std::string(kDefaultBrowserArgs) + kAutoplayArg;
    if (config.proxyUrl) {
      const std::string& proxy = *config.proxyUrl;
      auto scheme = proxy.find("://");
      std::string kind = scheme == std::string::npos ? "http" : proxy.substr(0, scheme);
      std::string hostPort = scheme == std::string::npos ? proxy : proxy.substr(scheme + 3);
      while (!hostPort.empty() && hostPort.back() == '/') hostPort.pop_back();
      arguments += (kind == "socks5" ? " --proxy-server=socks5://" : " --proxy-server=http://") + hostPort;
    }
  }
  std::wstring language = windows::widen(windows::uiLanguage());
  if (language.size() > 32) language.resize(32);
  auto options = Com<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(windows::widen(arguments), std::move(language)));

  struct Wait {
    bool done = false;
    HRESULT status = E_PENDING;
  };
  auto environmentWait = std::make_shared<Wait>();
  auto environmentOut = std::make_shared<Com<ICoreWebView2Environment>>();
  auto onEnvironment = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [environmentWait, environmentOut](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        environmentWait->done = true;
        environmentWait->status = result;
        if (environment) {
          environment->AddRef();
          *environmentOut = Com<ICoreWebView2Environment>::adopt(environment);
        }
        return S_OK;
      });
  HRESULT hr =
      createEnvironment(nullptr, dataFolder.empty() ? nullptr : dataFolder.c_str(), options.get(), onEnvironment.get());
  if (FAILED(hr)) return makeError("failed to create the web view environment: " + hresultText(hr));
  shell_.pumpUntil([&] { return environmentWait->done; });
  if (FAILED(environmentWait->status) || !*environmentOut)
    return makeError("failed to create the web view environment: " + hresultText(environmentWait->status));
  environment_ = *environmentOut;

  auto controllerWait = std::make_shared<Wait>();
  auto controllerOut = std::make_shared<Com<ICoreWebView2Controller>>();
  auto onController = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [controllerWait, controllerOut](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        controllerWait->done = true;
        controllerWait->status = result;
        if (controller) {
          controller->AddRef();
          *controllerOut = Com<ICoreWebView2Controller>::adopt(controller);
        }
        return S_OK;
      });
  // With controller options where the engine has them: private mode off.
  hr = E_NOINTERFACE;
  if (auto environment10 = environment_.as<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10)) {
    Com<ICoreWebView2ControllerOptions> controllerOptions;
    if (SUCCEEDED(environment10->CreateCoreWebView2ControllerOptions(controllerOptions.put())) && controllerOptions) {
      controllerOptions->put_IsInPrivateModeEnabled(config.incognito ? TRUE : FALSE);
      hr = environment10->CreateCoreWebView2ControllerWithOptions(host, controllerOptions.get(), onController.get());
    }
  }
  if (hr == E_NOINTERFACE) hr = environment_->CreateCoreWebView2Controller(host, onController.get());
  if (FAILED(hr)) return makeError("failed to create the web view controller: " + hresultText(hr));
  shell_.pumpUntil([&] { return controllerWait->done; });
  if (FAILED(controllerWait->status) || !*controllerOut)
    return makeError("failed to create the web view controller: " + hresultText(controllerWait->status));
  controller_ = *controllerOut;
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_)
    return makeError("failed to create the web view controller: no web view");

  // The settings table.
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_IsZoomControlEnabled(config.zoomHotkeysEnabled ? TRUE : FALSE);
    settings->put_AreDevToolsEnabled(config.devtools.value_or(false) ? TRUE : FALSE);
    settings->put_IsScriptEnabled(config.javascriptDisabled ? FALSE : TRUE);
    if (auto s4 = settings.as<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4))
      s4->put_IsGeneralAutofillEnabled(config.generalAutofillEnabled.value_or(true) ? TRUE : FALSE);
    if (auto s5 = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
      s5->put_IsPinchZoomEnabled(config.zoomHotkeysEnabled ? TRUE : FALSE);
    if (auto s6 = settings.as<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
      s6->put_IsSwipeNavigationEnabled(FALSE);
    if (auto s9 = settings.as<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9))
      s9->put_IsNonClientRegionSupportEnabled(TRUE);
  }
  // The profile's preferred colour scheme follows the window's theme at creation.
  if (auto webview13 = webview_.as<ICoreWebView2_13>(IID_ICoreWebView2_13)) {
    Com<ICoreWebView2Profile> profile;
    if (SUCCEEDED(webview13->get_Profile(profile.put())) && profile)
      profile->put_PreferredColorScheme(config.theme.value_or(systemTheme()) == Theme::Dark
                                            ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                            : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
  }

  installHandlers();
  // Start-up scripts, in order: the page end of the message transport first. Each runs in the
  // top-level document alone. The engine takes them asynchronously: the first navigation waits
  // until it has taken every one.
  struct Registration {
    int pending = 0;
    HRESULT status = S_OK;
  };
  auto registration = std::make_shared<Registration>();
  auto registered = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [registration](HRESULT result, LPCWSTR) -> HRESULT {
        --registration->pending;
        if (FAILED(result) && SUCCEEDED(registration->status)) registration->status = result;
        return S_OK;
      });
  auto addScript = [&](const std::string& source) {
    ++registration->pending;
    HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(windows::widen(topDocumentOnly(source)).c_str(),
                                                                  registered.get());
    if (FAILED(added)) {
      --registration->pending;
      if (SUCCEEDED(registration->status)) registration->status = added;
    }
  };
  addScript(kIpcScript);
  if (!config.decorations && config.resizable) {
    const UINT dpi = windowDpi(window_.handle());
    // The prefix as a script string: its control character written as an escape.
    std::string prefix = "\\u001e" + std::string(kResizeMessagePrefix.substr(1));
    std::string bands = replaceAll(kResizeBandsScript, "@PREFIX@", prefix);
    bands = replaceAll(std::move(bands), "@BAND_X@", std::to_string(systemMetricForDpi(SM_CXSIZEFRAME, dpi)));
    addScript(replaceAll(std::move(bands), "@BAND_Y@", std::to_string(systemMetricForDpi(SM_CYSIZEFRAME, dpi))));
  }
  for (const auto& source : setup_.initScripts) addScript(source);
  // The local schemes, reached as http://{name}.localhost.
  for (const auto& scheme : setup_.schemes)
    webview_->AddWebResourceRequestedFilter(windows::widen("http://" + scheme + ".localhost/*").c_str(),
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

  shell_.pumpUntil([&] { return registration->pending <= 0; });
  if (FAILED(registration->status))
    return makeError("failed to add the web view's start-up scripts: " + hresultText(registration->status));

  RECT bounds{};
  GetClientRect(host, &bounds);
  controller_->put_Bounds(bounds);
  webview_->Navigate(windows::widen(config.url).c_str());
  controller_->put_IsVisible(config.visible ? TRUE : FALSE);
  if (config.focus) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

void Win32Webview::installHandlers() {
  EventRegistrationToken token{};
  webview_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            if (!args) return S_OK;
            LPWSTR source = nullptr, text = nullptr;
            // The sender's document, as the engine tags the message: never the view's address.
            if (FAILED(args->get_Source(&source))) return S_OK;
            std::string documentUrl = takeTaskMemText(source);
            if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
            std::string message = takeTaskMemText(text);
            if (message.starts_with(kResizeMessagePrefix)) {
              // The resize bands' own: taken only from the document the view shows, never the core's.
              if (documentUrl == url())
                window_.startResizeFromPage(std::string_view(message).substr(kResizeMessagePrefix.size()));
              return S_OK;
            }
            if (ShellEvents* events = shell_.events())
              events->hostMessage(label_, std::move(message), documentUrl, nullptr);
            return S_OK;
          })
          .get(),
      &token);
  webview_->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            if (args) onResourceRequested(args);
            return S_OK;
          })
          .get(),
      &token);
  // A new top-level document: the engine raises this before the document's start-up scripts
  // run, so before any request or message of it, and not for a same-document navigation.
  webview_->add_ContentLoading(handler<ICoreWebView2ContentLoadingEventHandler>(
                                   IID_ICoreWebView2ContentLoadingEventHandler,
                                   [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                                     if (ShellEvents* events = shell_.events()) events->documentCreated(label_);
                                     return S_OK;
                                   })
                                   .get(),
                               &token);
  // Every navigation goes ahead.
  webview_->add_NavigationStarting(handler<ICoreWebView2NavigationStartingEventHandler>(
                                       IID_ICoreWebView2NavigationStartingEventHandler,
                                       [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return S_OK; })
                                       .get(),
                                   &token);
  // No new windows: the request is handled with nothing opened.
  webview_->add_NewWindowRequested(handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                       IID_ICoreWebView2NewWindowRequestedEventHandler,
                                       [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                                         if (args) args->put_Handled(TRUE);
                                         return S_OK;
                                       })
                                       .get(),
                                   &token);
  webview_->add_WindowCloseRequested(
      handler<ICoreWebView2WindowCloseRequestedEventHandler>(IID_ICoreWebView2WindowCloseRequestedEventHandler,
                                                             [this](ICoreWebView2*, IUnknown*) -> HRESULT {
                                                               window_.closeWebviewByPage();
                                                               return S_OK;
                                                             })
          .get(),
      &token);
  // Focus of the web view is the window's focus; without these handlers nothing else changes.
  controller_->add_GotFocus(
      handler<ICoreWebView2FocusChangedEventHandler>(IID_ICoreWebView2FocusChangedEventHandler,
                                                     [this](ICoreWebView2Controller*, IUnknown*) -> HRESULT {
                                                       window_.onFocus(true);
                                                       return S_OK;
                                                     })
          .get(),
      &token);
  controller_->add_LostFocus(
      handler<ICoreWebView2FocusChangedEventHandler>(IID_ICoreWebView2FocusChangedEventHandler,
                                                     [this](ICoreWebView2Controller*, IUnknown*) -> HRESULT {
                                                       window_.onFocus(false);
                                                       return S_OK;
                                                     })
          .get(),
      &token);
}

void Win32Webview::onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR uri = nullptr, method = nullptr;
  request->get_Uri(&uri);
  request->get_Method(&method);
  HttpRequest out;
  std::string address = takeTaskMemText(uri);
  out.method = method ? takeTaskMemText(method) : std::string("GET");
  std::string rest;
  std::string scheme = schemeOfAddress(address, rest);
  if (scheme.empty() || std::find(setup_.schemes.begin(), setup_.schemes.end(), scheme) == setup_.schemes.end())
    return;  // not ours: the engine goes on as usual
  // The handler sees the scheme's own form of the address.
  out.url = scheme + "://localhost" + rest;
  Com<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(headers.put()))) out.headers = readHeaders(headers.get());
  // The core says how much of the body it takes once it has seen the headers; none at all
  // leaves the stream unread.
  const size_t limit = setup_.bodyLimit ? setup_.bodyLimit(scheme, out.url, out.headers) : SIZE_MAX;
  if (limit > 0) {
    Com<IStream> content;
    if (SUCCEEDED(request->get_Content(content.put())) && content)
      settleBody(out, readStream(content.get(), limit, out.body));
  }
  Com<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
  args->AddRef();
  auto responder = std::make_unique<ResourceResponder>(
      shell_, environment_, Com<ICoreWebView2WebResourceRequestedEventArgs>::adopt(args), deferral);
  if (ShellEvents* events = shell_.events())
    events->schemeRequest(label_, scheme, std::move(out), std::move(responder));
}

void Win32Webview::setBounds(const RECT& bounds) {
  if (controller_) controller_->put_Bounds(bounds);
}

void Win32Webview::close() {
  webview_.reset();
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
  environment_.reset();
}

Status Win32Webview::evaluateScript(const std::string& script) {
  if (!shell_.onMainThread()) return makeError("script evaluation requested off the main thread");
  if (!webview_) return makeError("the web view was closed");
  HRESULT hr = webview_->ExecuteScript(windows::widen(script).c_str(), nullptr);
  if (FAILED(hr)) return makeError("script evaluation failed: " + hresultText(hr));
  return {};
}

std::string Win32Webview::url() const {
  if (!webview_) return {};
  LPWSTR source = nullptr;
  if (FAILED(webview_->get_Source(&source))) return {};
  return takeTaskMemText(source);
}

PhysicalSize Win32Webview::size() const {
  auto s = window_.innerSize();
  return s ? *s : PhysicalSize{};
}

// ---------------------------------------------------------------- window

Win32Window::Win32Window(Win32Shell& shell, const WindowConfig& config)
    : shell_(shell), config_(config), label_(config.label) {}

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
  const int width = int(std::lround(config_.width * scale));
  const int height = int(std::lround(config_.height * scale));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(primary, &info);
  // The primary monitor's work area as the shell keeps it (the screen less the taskbar).
  RECT work{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) && work.right > work.left && work.bottom > work.top)
    info.rcWork = work;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (config_.center) {
    x = info.rcWork.left + (info.rcWork.right - info.rcWork.left - width) / 2;
    y = info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - height) / 2;
  } else if (config_.x && config_.y) {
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
  int outerWidth = width, outerHeight = height;
  if (config_.decorations) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    outerWidth = r.right - r.left;
    outerHeight = r.bottom - r.top;
    if (config_.center) {
      x = info.rcWork.left + (info.rcWork.right - info.rcWork.left - outerWidth) / 2;
      y = info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - outerHeight) / 2;
    }
  }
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
    SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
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

void Win32Window::layoutHost() {
  if (!hwnd_ || !host_) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  MoveWindow(host_, 0, 0, client.right, client.bottom, TRUE);
  if (webview_) webview_->setBounds(RECT{0, 0, client.right, client.bottom});
}

void Win32Window::emit(const WindowEvent& event) {
  if (ShellEvents* events = shell_.events()) events->windowEvent(label_, event);
}

void Win32Window::onFocus(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  emit(WindowEvent::of(focused ? WindowEvent::Kind::Focused : WindowEvent::Kind::Blurred));
}

LRESULT Win32Window::hitTest(POINT p) const {
  if (!config_.resizable || IsZoomed(hwnd_)) return HTCLIENT;
  RECT r{};
  GetWindowRect(hwnd_, &r);
  const UINT dpi = windowDpi(hwnd_);
  const int bandX = systemMetricForDpi(SM_CXSIZEFRAME, dpi);
  const int bandY = systemMetricForDpi(SM_CYSIZEFRAME, dpi);
  const bool left = p.x < r.left + bandX, right = p.x >= r.right - bandX;
  const bool top = p.y < r.top + bandY, bottom = p.y >= r.bottom - bandY;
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

LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

LRESULT CALLBACK Win32Window::hostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCHITTEST) {
    // The resize bands belong to the top-level window.
    HWND parent = GetParent(hwnd);
    auto* window = parent ? reinterpret_cast<Win32Window*>(GetWindowLongPtrW(parent, GWLP_USERDATA)) : nullptr;
    if (window && !window->config_.decorations &&
        window->hitTest(POINT{short(LOWORD(lParam)), short(HIWORD(lParam))}) != HTCLIENT)
      return HTTRANSPARENT;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = hwnd_;
  switch (message) {
    case kPopupMessage: showPendingPopup(); return 0;
    case kResizeMessage: {
      // Only while the primary button that pressed in the band is still held down.
      if (wParam < HTLEFT || wParam > HTBOTTOMRIGHT) return 0;
      if (!(GetAsyncKeyState(GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON) & 0x8000)) return 0;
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
      layoutHost();
      if (wParam != SIZE_MINIMIZED) {
        if (auto size = innerSize(); size && *size != lastSize_) {
          lastSize_ = *size;
          emit(WindowEvent::resized(*size));
        }
      }
      return 0;
    case WM_MOVE:
      if (!IsIconic(hwnd)) {
        if (auto position = outerPosition(); position && *position != lastPosition_) {
          lastPosition_ = *position;
          emit(WindowEvent::moved(*position));
        }
      }
      return 0;
    case WM_ACTIVATE: onFocus(LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)); break;
    case WM_DPICHANGED: {
      const UINT dpi = HIWORD(wParam);
      auto* suggested = reinterpret_cast<RECT*>(lParam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      if (dpi != lastDpi_) {
        lastDpi_ = dpi;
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
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
  return {};
}

Status Win32Window::hide() {
  if (!hwnd_) return makeError("the window was destroyed");
  ShowWindow(hwnd_, SW_HIDE);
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
  if (!IsWindowVisible(hwnd_) || IsIconic(hwnd_) || GetForegroundWindow() == hwnd_) return {};
  SetForegroundWindow(hwnd_);
  return {};
}

Status Win32Window::startDragging() {
  if (!hwnd_) return makeError("the window was destroyed");
  // Only while the left button that pressed on the page is still held down.
  if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return {};
  POINT p{};
  GetCursorPos(&p);
  ReleaseCapture();
  PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
  return {};
}

Status Win32Window::popupMenu(const std::vector<MenuEntry>& entries, std::optional<PhysicalPosition> at) {
  if (!hwnd_) return makeError("the window was destroyed");
  if (!IsWindowVisible(hwnd_)) return makeError("the window is not shown");
  POINT p{};
  if (at) {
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

Status Win32Window::requestClose() {
  if (!hwnd_) return makeError("the window was destroyed");
  if (ShellEvents* events = shell_.events(); events && !events->closeRequested(label_)) return {};
  destroy();
  return {};
}

void Win32Window::destroy() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void Win32Window::startResizeFromPage(std::string_view edge) {
  auto code = edgeHitCode(edge);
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
    if (window->host_) DestroyWindow(std::exchange(window->host_, nullptr));
    if (ShellEvents* events = shell->events()) events->webviewClosed(window->webview_->label());
  });
}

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

double Win32Window::scaleFactor() const { return (hwnd_ ? windowDpi(hwnd_) : lastDpi_) / 96.0; }

Theme Win32Window::theme() const { return config_.theme.value_or(systemTheme()); }

std::string Win32Window::title() const {
  if (!hwnd_) return config_.title.value_or("");
  int n = GetWindowTextLengthW(hwnd_);
  std::wstring text(size_t(n) + 1, L'\0');
  n = GetWindowTextW(hwnd_, text.data(), n + 1);
  text.resize(size_t(n > 0 ? n : 0));
  return windows::narrow(text);
}

std::optional<Monitor> Win32Window::currentMonitor() const {
  HMONITOR monitor = hwnd_ ? MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST)
                           : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!monitor) return std::nullopt;
  return monitorFromHandle(monitor);
}

}  // namespace hlasivo::win32
