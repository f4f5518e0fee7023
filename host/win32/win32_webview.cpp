#include "host/win32/win32_webview.h"

// clang-format off
#include <objbase.h>
#include <WebView2.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "ground/local_address.h"
#include "ground/log.h"
#include "ground/text.h"
#include "host/win32/document_scripts.h"
#include "host/win32/environment_options.h"
#include "host/win32/resource_responder.h"
#include "host/win32/webview_scripts.h"
#include "host/win32/win32_shell.h"
#include "host/win32/win32_window.h"
#include "host/windows/windows_os.h"

namespace hlasivo::win32 {

namespace {

// What the resize bands' script posts: the prefix, then the edge. It never reaches the core.
// It starts with a control character that no text of the bridge does.
constexpr std::string_view kResizeMessagePrefix = "\x1Ehlasivo-resize:";

// One asynchronous engine call waited for: whether it answered, its status and its object.
template <class T>
struct Wait {
  bool done = false;
  // E_PENDING is a failure code, so a wait that ended without an answer would read as failed and
  // not as success.
  HRESULT status = E_PENDING;
  Com<T> out;
};

// The completion handler of interface `H` that fills `wait`.
template <class H, class T>
Com<H> completion(const IID& iid, std::shared_ptr<Wait<T>> wait) {
  // The handler shares ownership of the wait, so an answer that comes after the waiting function
  // has returned still writes to live memory.
  return handler<H>(iid, [wait](HRESULT result, T* object) -> HRESULT {
    wait->done = true;
    wait->status = result;
    if (object) {
      // The engine lends the object for the length of this callback; the added reference keeps it
      // alive for the waiting code.
      object->AddRef();
      wait->out = Com<T>::adopt(object);
    }
    return S_OK;
  });
}

// The resize bands' script at `dpi`, with the prefix the shell takes.
std::string resizeBandsScript(UINT dpi) {
  return renderPlaceholders(scripts::resizeBands,
                            {{"band_x", std::to_string(systemMetricForDpi(SM_CXSIZEFRAME, dpi))},
                             {"band_y", std::to_string(systemMetricForDpi(SM_CYSIZEFRAME, dpi))},
                             // A script string: its control character written as an escape.
                             {"prefix", "\"\\u001e" + std::string(kResizeMessagePrefix.substr(1)) + "\""}});
}

// What the shell posts to the bands when their widths change: the prefix, "bands:", the widths.
std::string resizeBandsWidths(UINT dpi) {
  return std::string(kResizeMessagePrefix) + "bands:" + std::to_string(systemMetricForDpi(SM_CXSIZEFRAME, dpi)) + "," +
         std::to_string(systemMetricForDpi(SM_CYSIZEFRAME, dpi));
}

}  // namespace

Win32Webview::Win32Webview(Win32Shell& shell, Win32Window& window, std::string label, WebviewSetup setup)
    : shell_(shell), window_(window), label_(std::move(label)), setup_(std::move(setup)) {}

Win32Webview::~Win32Webview() { close(); }

Status Win32Webview::create(HWND host, const WindowConfig& config) {
  host_ = host;
  config_ = config;
  return createEngine(config);
}

Status Win32Webview::createEngine(const WindowConfig& config) {
  HWND host = host_;
  if (auto made = createEnvironment(config); !made) return made;
  if (auto made = createController(host, config); !made) return made;
  applySettings(config);
  installHandlers();
  interceptSchemes();
  if (auto added = addStartupScripts(config); !added) return added;

  RECT bounds{};
  GetClientRect(host, &bounds);
  controller_->put_Bounds(bounds);
  webview_->Navigate(windows::widen(config.url).c_str());
  controller_->put_IsVisible(config.visible ? TRUE : FALSE);
  if (config.focus) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

Status Win32Webview::createEnvironment(const WindowConfig& config) {
  auto createEnvironment = shell_.engine().createEnvironment();
  if (!createEnvironment) return makeError("Could not find the webview runtime, make sure it is installed");

  // The engine's profile: the per-user local application-data folder joined with the
  // identifier, or the engine's own default place when that folder cannot be resolved.
  std::wstring dataFolder;
  // A configured directory is used as it stands, without the profile name. Otherwise a local
  // folder of D:\Local and the profile name demo give D:\Local\demo.
  if (config.dataDirectory) {
    dataFolder = windows::widen(*config.dataDirectory);
  } else if (auto local = windows::knownFolder(FolderKind::LocalData)) {
    dataFolder = windows::widen(*local) + L"\\" + windows::widen(setup_.profileName);
  }
  auto options = makeEnvironmentOptions(browserArguments(config), windows::uiLanguage());

  auto wait = std::make_shared<Wait<ICoreWebView2Environment>>();
  auto done = completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, wait);
  // The null first argument asks for the installed runtime, and a null folder for the engine's
  // default profile place. A failure returned here is immediate, so there is nothing to wait for.
  HRESULT hr = createEnvironment(nullptr, dataFolder.empty() ? nullptr : dataFolder.c_str(), options.get(), done.get());
  if (FAILED(hr)) return makeError("failed to create the web view environment: " + hresultText(hr));
  shell_.pumpUntil([&] { return wait->done; });
  // A success status without an object is treated as a failure too, since the later steps use
  // environment_ without testing it.
  if (FAILED(wait->status) || !wait->out)
    return makeError("failed to create the web view environment: " + hresultText(wait->status));
  environment_ = wait->out;
  return {};
}

Status Win32Webview::createController(HWND host, const WindowConfig& config) {
  auto wait = std::make_shared<Wait<ICoreWebView2Controller>>();
  auto done = completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, wait);
  // With controller options where the engine has them: private mode off.
  HRESULT hr = E_NOINTERFACE;
  if (auto environment10 = environment_.as<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10)) {
    Com<ICoreWebView2ControllerOptions> controllerOptions;
    if (SUCCEEDED(environment10->CreateCoreWebView2ControllerOptions(controllerOptions.put())) && controllerOptions) {
      // The value follows config.incognito, so a window that asks for private mode gets it here
      // and others have it switched off.
      controllerOptions->put_IsInPrivateModeEnabled(config.incognito ? TRUE : FALSE);
      hr = environment10->CreateCoreWebView2ControllerWithOptions(host, controllerOptions.get(), done.get());
    }
  }
  // hr still has its starting value when the engine lacks the newer interface or gave no options,
  // and then the plain call is made. Another failure of the call with options is not retried.
  if (hr == E_NOINTERFACE) hr = environment_->CreateCoreWebView2Controller(host, done.get());
  if (FAILED(hr)) return makeError("failed to create the web view controller: " + hresultText(hr));
  shell_.pumpUntil([&] { return wait->done; });
  if (FAILED(wait->status) || !wait->out)
    return makeError("failed to create the web view controller: " + hresultText(wait->status));
  controller_ = wait->out;
  // webview_ is the part that navigates and runs scripts, while controller_ handles placement,
  // visibility and focus. Both must be there before create() goes on.
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_)
    return makeError("failed to create the web view controller: no web view");
  return {};
}

// Has to run before the first navigation, because a change such as the script switch takes effect
// with the next one. The results are ignored: a setting the engine refuses does not stop the
// window.
void Win32Webview::applySettings(const WindowConfig& config) {
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_IsZoomControlEnabled(config.zoomHotkeysEnabled ? TRUE : FALSE);
    // When unset, the developer tools are off, while general autofill further down is on.
    settings->put_AreDevToolsEnabled(config.devtools.value_or(false) ? TRUE : FALSE);
    settings->put_IsScriptEnabled(config.javascriptDisabled ? FALSE : TRUE);
    // The numbered interfaces came with later engines. Where the query gives nothing, that setting
    // is skipped and the engine's default stands.
    if (auto s4 = settings.as<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4))
      s4->put_IsGeneralAutofillEnabled(config.generalAutofillEnabled.value_or(true) ? TRUE : FALSE);
    if (auto s5 = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
      s5->put_IsPinchZoomEnabled(config.zoomHotkeysEnabled ? TRUE : FALSE);
    if (auto s6 = settings.as<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
      s6->put_IsSwipeNavigationEnabled(FALSE);
    // Lets the page mark drag areas with the app-region style, which the engine then treats like a
    // title bar.
    if (auto s9 = settings.as<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9))
      s9->put_IsNonClientRegionSupportEnabled(TRUE);
  }
  // The profile's preferred colour scheme follows the window's theme at creation.
  if (auto webview13 = webview_.as<ICoreWebView2_13>(IID_ICoreWebView2_13)) {
    Com<ICoreWebView2Profile> profile;
    // A configured theme wins; without one the system's current theme decides.
    if (SUCCEEDED(webview13->get_Profile(profile.put())) && profile)
      profile->put_PreferredColorScheme(config.theme.value_or(systemTheme()) == Theme::Dark
                                            ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                            : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
  }
}

Status Win32Webview::addStartupScripts(const WindowConfig& config) {
  // In order: the page end of the message transport first. Each runs in the top-level
  // document alone. The engine takes them asynchronously: the first navigation waits until it
  // has taken every one.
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
  auto addScript = [&](std::string_view source,
                       Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done) {
    ++registration->pending;
    HRESULT added =
        webview_->AddScriptToExecuteOnDocumentCreated(windows::widen(topDocumentOnly(source)).c_str(), done.get());
    if (FAILED(added)) {
      --registration->pending;
      if (SUCCEEDED(registration->status)) registration->status = added;
    }
  };
  addScript(scripts::ipcRelay, registered);
  if (!config.decorations && config.resizable) {
    bandsDpi_ = windowDpi(window_.handle());
    // The bands' registration is kept by its id, to be replaced when the scale changes.
    auto bandsId = bandsScriptId_;
    addScript(resizeBandsScript(bandsDpi_), handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                                [registration, bandsId](HRESULT result, LPCWSTR id) -> HRESULT {
                                                  --registration->pending;
                                                  if (FAILED(result) && SUCCEEDED(registration->status))
                                                    registration->status = result;
                                                  if (SUCCEEDED(result) && id) *bandsId = id;
                                                  return S_OK;
                                                }));
  }
  for (const auto& source : setup_.initScripts) addScript(source, registered);

  shell_.pumpUntil([&] { return registration->pending <= 0; });
  if (FAILED(registration->status))
    return makeError("failed to add the web view's start-up scripts: " + hresultText(registration->status));
  return {};
}

void Win32Webview::interceptSchemes() {
  // The local schemes, reached as http://{name}.localhost. Where the engine filters by the
  // request's source, every source is asked for: documents of any frame, shared workers and
  // service workers (a service worker re-fetching a call would otherwise send it on to this
  // machine's port 80). The older filter sees the top-level document and its same-origin
  // frames only.
  auto webview22 = webview_.as<ICoreWebView2_22>(IID_ICoreWebView2_22);
  for (const auto& scheme : setup_.schemes) {
    const std::wstring filter = windows::widen("http://" + scheme + ".localhost/*");
    if (webview22)
      webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    else
      webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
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
            onMessage(takeTaskMemText(text), std::move(documentUrl));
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
  webview_->add_ProcessFailed(handler<ICoreWebView2ProcessFailedEventHandler>(
                                  IID_ICoreWebView2ProcessFailedEventHandler,
                                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                    if (args && SUCCEEDED(args->get_ProcessFailedKind(&kind))) onProcessFailed(kind);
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
                                                       window_.onEngineFocusLost();
                                                       return S_OK;
                                                     })
          .get(),
      &token);
}

// Sorts messages by prefix: those of the resize bands stay in the backend, the rest go to the core
// with the sender's address.
void Win32Webview::onMessage(std::string text, std::string documentUrl) {
  if (text.starts_with(kResizeMessagePrefix)) {
    // The resize bands' own: taken only from the document the view shows, never the core's.
    if (documentUrl == url()) window_.startResizeFromPage(std::string_view(text).substr(kResizeMessagePrefix.size()));
    // Also reached when the two addresses differ, so a prefixed message from another document ends
    // here without effect.
    return;
  }
  if (ShellEvents* events = shell_.events()) events->hostMessage(label_, std::move(text), documentUrl, nullptr);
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
  std::string scheme = schemeOfLocalAddress(address, rest);
  if (scheme.empty() || std::find(setup_.schemes.begin(), setup_.schemes.end(), scheme) == setup_.schemes.end())
    return;  // not ours: the engine goes on as usual
  // The handler sees the scheme's own form of the address.
  out.url = scheme + "://localhost" + rest;
  Com<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(headers.put()))) out.headers = readRequestHeaders(headers.get());
  // The core says how much of the body it takes once it has seen the headers; none at all
  // leaves the stream unread.
  const size_t limit = setup_.bodyLimit ? setup_.bodyLimit(scheme, out.url, out.headers) : SIZE_MAX;
  if (limit > 0) {
    Com<IStream> content;
    if (SUCCEEDED(request->get_Content(content.put())) && content)
      settleBody(out, readRequestBody(content.get(), limit, out.body));
  }
  Com<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
  args->AddRef();
  auto responder = makeResourceResponder(shell_, environment_,
                                         Com<ICoreWebView2WebResourceRequestedEventArgs>::adopt(args), deferral);
  if (ShellEvents* events = shell_.events())
    events->schemeRequest(label_, scheme, std::move(out), std::move(responder));
}

void Win32Webview::setBounds(const RECT& bounds) {
  // There is no controller before create() has made one or after close(). A size missed early is
  // made good by create(), which reads the client area itself.
  if (controller_) controller_->put_Bounds(bounds);
}

void Win32Webview::parentMoved() {
  // The engine cannot see its parent window move, and it needs the position for things it places
  // on the screen, such as its dialogs.
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void Win32Webview::setMinimised(bool minimised) {
  // A repeated state returns at once, so the window may call this for every size message without
  // touching the engine.
  if (minimised == minimised_) return;
  minimised_ = minimised;
  if (controller_) controller_->put_IsVisible(minimised ? FALSE : TRUE);
}

void Win32Webview::onProcessFailed(int kind) {
  // The page's renderer gone: the engine shows its error page, and a reload brings the page
  // back. The browser process gone: the engine objects are dead, and new ones are made in the
  // same host window. Other processes the engine starts again itself, and a renderer that
  // does not answer may still recover. A crash loop ends: after a few recoveries in a short
  // while, the engine's error stays.
  const bool browserGone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (!browserGone && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
  if (!recoveries_.allow()) {
    log::error(std::string("the web view's ") + (browserGone ? "browser" : "page") +
               " process failed again; it is not recovered any more");
    return;
  }
  if (!browserGone) {
    if (webview_) webview_->Reload();
    return;
  }
  // Not inside the engine's own event: the objects it raised it from go first.
  Win32Shell* shell = &shell_;
  std::string window = window_.label();
  shell_.post([shell, window] {
    if (Win32Window* owner = shell->findWindow(window)) owner->recreateWebview();
  });
}

Status Win32Webview::recreate() {
  if (!host_) return makeError("the web view was closed");
  std::string last = url();
  close();
  WindowConfig config = config_;
  // The page the user was on, where there was one.
  if (!last.empty() && last != "about:blank") config.url = last;
  config.visible = !minimised_ && IsWindowVisible(window_.handle());
  bandsDpi_ = 0;
  *bandsScriptId_ = L"";
  return createEngine(config);
}

void Win32Webview::scaleChanged(UINT dpi) {
  if (!webview_ || bandsDpi_ == 0 || dpi == bandsDpi_) return;
  bandsDpi_ = dpi;
  // The document shown now takes the new widths at once; documents created later get the
  // script for this scale in place of the old one.
  webview_->PostWebMessageAsString(windows::widen(resizeBandsWidths(dpi)).c_str());
  if (!bandsScriptId_->empty()) webview_->RemoveScriptToExecuteOnDocumentCreated(bandsScriptId_->c_str());
  bandsScriptId_->clear();
  auto bandsId = bandsScriptId_;
  webview_->AddScriptToExecuteOnDocumentCreated(
      windows::widen(topDocumentOnly(resizeBandsScript(dpi))).c_str(),
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [bandsId](HRESULT result, LPCWSTR id) -> HRESULT {
            if (SUCCEEDED(result) && id) *bandsId = id;
            return S_OK;
          })
          .get());
}

bool Win32Webview::moveFocus() {
  if (!controller_ || minimised_) return false;
  return SUCCEEDED(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
}

// May be called more than once, since each pointer is null after the first time. The controller is
// closed explicitly because dropping this reference alone need not end the web view, and the
// environment goes last.
void Win32Webview::close() {
  webview_.reset();
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
  environment_.reset();
}

Status Win32Webview::evaluateScript(const std::string& script) {
  // The engine's objects belong to the thread that created them, so a call from elsewhere is
  // refused before webview_ is even read.
  if (!shell_.onMainThread()) return makeError("script evaluation requested off the main thread");
  if (!webview_) return makeError("the web view was closed");
  // No completion handler is passed, so success means that the engine took the script, not that it
  // ran without an error.
  HRESULT hr = webview_->ExecuteScript(windows::widen(script).c_str(), nullptr);
  if (FAILED(hr)) return makeError("script evaluation failed: " + hresultText(hr));
  return {};
}

std::string Win32Webview::url() const {
  // Empty both after close() and when the engine gives no address, so callers cannot tell the two
  // apart.
  if (!webview_) return {};
  LPWSTR source = nullptr;
  if (FAILED(webview_->get_Source(&source))) return {};
  return takeTaskMemText(source);
}

PhysicalSize Win32Webview::size() const {
  // The view fills the client area, so the window's inner size stands for it. If the window has
  // none to give, the result is a default PhysicalSize.
  auto s = window_.innerSize();
  return s ? *s : PhysicalSize{};
}

}  // namespace hlasivo::win32
