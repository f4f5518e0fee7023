// Generated from the WebView2 SDK's WebView2.h (tests/win32/make_stubs.py):
// every method of the interfaces the stand-in engine implements, answering
// E_NOTIMPL; the stand-in overrides what it serves. The vtable order is the
// SDK's own, since each stub derives from the SDK's interface.
#pragma once

#include <WebView2.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace hlasivo::standin {

// Supplies one base class per WebView2 COM interface for a fake browser engine, so a derived class
// writes only the methods it serves. E_NOTIMPL is 0x80004001, whose set top bit makes FAILED()
// true, so a call left unserved returns an error instead of a false success. No body writes an out
// parameter, invokes a handler or takes a reference. The IUnknown methods stay pure, so these
// structs are abstract and the derived class supplies QueryInterface, AddRef, Release and the
// lifetime. The structs hold no data and never call one another; linking environment, controller,
// view and event arguments is up to the derived classes.
struct ICoreWebView2EnvironmentStub : public ICoreWebView2Environment {
  // The controller is delivered through the handler, not the return value, and here the handler is
  // never invoked. A caller that ignores the HRESULT and waits for completion would wait forever.
  // An override that completes after returning has to AddRef the handler first and Release it
  // after Invoke.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  // On this failure *response keeps whatever the caller stored in it, so it may be used only after
  // SUCCEEDED. An override returns an object carrying a reference that the caller releases;
  // ICoreWebView2WebResourceResponseStub is the base for such an object.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    return E_NOTIMPL;
  }
  // An override must allocate the string with CoTaskMemAlloc, because WebView2 callers free it
  // with CoTaskMemFree; a pointer to a literal or to new[] memory would corrupt the heap. The same
  // rule holds for the other LPWSTR* results in these structs.
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override { return E_NOTIMPL; }
  // Neither the handler nor the token is touched: no reference is taken and token->value stays as
  // the caller left it. The other add_ methods below behave alike, so a caller must not pass the
  // token on to remove_ after a failed add_.
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  // Override this together with its add_ partner. If only add_ is served, registration succeeds
  // while removal still reports E_NOTIMPL, and the derived class keeps its reference to the
  // handler until it drops it some other way.
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
    return E_NOTIMPL;
  }
};

// Covers the first controller interface, ICoreWebView2Controller, and none of its numbered
// successors. Because a derived class has this one interface as its base, a QueryInterface that
// answered for a later controller version with the same pointer would let callers run past the end
// of the vtable.
struct ICoreWebView2ControllerStub : public ICoreWebView2Controller {
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return E_NOTIMPL; }
  // The rectangle arrives by value and is dropped. After put_Bounds({0, 0, 800, 600}) a call to
  // get_Bounds still fails and leaves the caller's RECT unchanged, so a class that wants the pair
  // to agree must store the value and override both.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* eventHandler,
                                                  EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
  // Does not forward to put_Bounds or put_ZoomFactor. Overriding those two leaves this combined
  // call failing, so a class serving them needs its own version here if its client uses the
  // combined form.
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* eventHandler,
                                                   EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* eventHandler,
                                         EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* eventHandler,
                                          EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                                                      EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged(void) override { return E_NOTIMPL; }
  // Closing is separate from COM lifetime: nothing is released here, and an override should leave
  // the object valid until the last Release, since callers usually close first and drop their
  // pointers afterwards.
  HRESULT STDMETHODCALLTYPE Close(void) override { return E_NOTIMPL; }
  // This is the way from a controller to its view, so a client that gets E_NOTIMPL here cannot
  // reach the methods of ICoreWebView2_22Stub. An override must AddRef what it returns. The result
  // is typed as the first view interface; callers reach the later methods through QueryInterface.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) override { return E_NOTIMPL; }
};

// ICoreWebView2_22 extends ICoreWebView2_21 and so on back to ICoreWebView2 by single inheritance,
// so one object and one vtable serve the whole chain. QueryInterface in a derived class can return
// the same pointer for each of those versions, but it must recognise each IID separately: an IID
// it refuses hides those methods even when they are overridden. With IUnknown in slots 0 to 2,
// get_Settings sits in slot 3.
struct ICoreWebView2_22Stub : public ICoreWebView2_22 {
  // Typed as the first settings interface, yet an object built on ICoreWebView2Settings9Stub can
  // be returned, since that chain begins with ICoreWebView2Settings. The caller owns the reference
  // it receives.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return E_NOTIMPL; }
  // No navigation event follows from this failure. An override that accepts the address has to
  // drive the sequence itself: NavigationStarting first, then SourceChanged and ContentLoading,
  // and NavigationCompleted last, with the same navigation id in those arguments that carry one.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override { return E_NOTIMPL; }
  // Independent of Navigate: an override of that method does not cover content passed as a string.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) override { return E_NOTIMPL; }
  // Handlers receive an object such as one built on ICoreWebView2NavigationStartingEventArgsStub.
  // An override that raises the event should read the cancel flag after the handlers return,
  // because that is how a host refuses a navigation.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                                   EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* eventHandler,
                                               EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* eventHandler,
                                              EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* eventHandler,
                                               EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                                                    EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override { return E_NOTIMPL; }
  // Frame navigations use the same handler type as the top-level event but a separate
  // registration. A class must keep two handler lists, or a host would see frame navigations
  // reported as top-level ones.
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                                        EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                                                         EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                                                    EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                                                    EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                                              EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override { return E_NOTIMPL; }
  // The script's id reaches the caller only through the handler, and
  // RemoveScriptToExecuteOnDocumentCreated needs that id. A class that serves this one must
  // therefore invoke the handler with a non-null id, even if it never runs the script.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override { return E_NOTIMPL; }
  // WebView2 passes the result to the handler as JSON text: 1+1 arrives as 2, while the string ok
  // arrives as "ok" with its quotes. An override must keep that encoding, since hosts parse it.
  // The stub reports nothing through the handler, so only the HRESULT tells of the failure.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                                           ICoreWebView2CapturePreviewCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload(void) override { return E_NOTIMPL; }
  // Host-to-page messages have two entries, this one for JSON text and the next for a plain
  // string. Neither calls the other, so a class has to override whichever form its client sends.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) override { return E_NOTIMPL; }
  // Page-to-host direction. Overriding it goes with arguments such as those based on
  // ICoreWebView2WebMessageReceivedEventArgsStub, whose getters also fail until they are
  // overridden.
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override { return E_NOTIMPL; }
  // Takes no session; the variant with a session id further down is a separate slot and is not
  // reached through this one. The reply, like the controller, would arrive through the handler.
  HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override { return E_NOTIMPL; }
  // BOOL is a 32-bit int, so an override writes TRUE or FALSE through the pointer; treating it as
  // a one-byte bool would leave three bytes of the caller's variable unset. Here the variable is
  // not written at all.
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack(void) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward(void) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop(void) override { return E_NOTIMPL; }
  // An override that raises this event should look at the handled flag and the new window in the
  // arguments once the handlers return, or once a deferral taken by one of them completes.
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                                                   EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                                                     EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return E_NOTIMPL; }
  // The VARIANT is neither read nor cleared, so its contents still belong to the caller after the
  // failure. An override that keeps the object must take its own reference to it.
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow(void) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler, EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) override {
    return E_NOTIMPL;
  }
  // In WebView2 this event is raised only for requests that match a filter registered beforehand.
  // A host therefore needs both calls to succeed, and a class that overrides this one must
  // override AddWebResourceRequestedFilter as well.
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                                                     EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override { return E_NOTIMPL; }
  // The const on these parameters applies to the copies themselves, not to the text pointed at. It
  // is not part of the function's type, so an override may leave it out and still match.
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override {
    return E_NOTIMPL;
  }
  // Removal is keyed by the address pattern and the context together, so an override must compare
  // both; matching on the pattern alone would also drop a filter registered for another context.
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                                                     EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override { return E_NOTIMPL; }
  // Here the methods added by ICoreWebView2_2 begin. The first interface has 58 methods in slots 3
  // to 60, which puts this one in slot 61. A caller holding a plain ICoreWebView2 pointer has to
  // query for the later interface before it can call it.
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler* eventHandler, EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler* eventHandler,
                                                 EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** cookieManager) override { return E_NOTIMPL; }
  // Leads back from a view to its environment. If the derived environment also holds references to
  // its views, an override that stores a counted pointer creates a cycle that must be broken
  // explicitly, for instance on Close.
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override { return E_NOTIMPL; }
  // ICoreWebView2_3 starts here. The stub changes no state, so Resume and get_IsSuspended cannot
  // reflect an earlier request; the three belong together when a class models suspension.
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume(void) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) override { return E_NOTIMPL; }
  // Nothing is mapped, so a later Navigate to the virtual host name has no folder behind it. An
  // override must copy both strings if it keeps them, because they belong to the caller and may be
  // gone after the call.
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR hostName, LPCWSTR folderPath, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* eventHandler,
                                             EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* eventHandler,
                                                 EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override { return E_NOTIMPL; }
  // The only addition of ICoreWebView2_5 is this pair; the frame and download events above come
  // from ICoreWebView2_4.
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(
      ICoreWebView2ClientCertificateRequestedEventHandler* eventHandler, EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow(void) override { return E_NOTIMPL; }
  // Success has two stages in WebView2: the HRESULT says the job was accepted, and the handler
  // later says whether the file was written. The stub stops at the first stage and creates no
  // file.
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR ResultFilePath, ICoreWebView2PrintSettings* printSettings,
                                       ICoreWebView2PrintToPdfCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler* eventHandler,
                                               EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) override { return E_NOTIMPL; }
  // Changing the value raises no IsMutedChanged event. An override that stores it should notify
  // the registered handlers, and only on a real change: setting TRUE when it is already TRUE is no
  // change.
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(
      ICoreWebView2IsDocumentPlayingAudioChangedEventHandler* eventHandler, EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) override { return E_NOTIMPL; }
  // ICoreWebView2_9 starts here with the download dialog. The open and close calls below do not
  // feed get_IsDefaultDownloadDialogOpen, so a class has to keep that state itself and raise this
  // event from both.
  HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler* handler, EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog(void) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog(void) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* value) override { return E_NOTIMPL; }
  // POINT is passed by value and dropped, so a following get_DefaultDownloadDialogMargin cannot
  // return it. Corner alignment and margin are independent settings with separate slots.
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
      ICoreWebView2BasicAuthenticationRequestedEventHandler* eventHandler, EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken token) override {
    return E_NOTIMPL;
  }
  // Sits beside CallDevToolsProtocolMethod and does not fall back to it, so a host that addresses
  // a session gets E_NOTIMPL even when the other call is served.
  HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethodForSession(LPCWSTR sessionId, LPCWSTR methodName, LPCWSTR parametersAsJson,
                                       ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* eventHandler,
                                                     EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler* eventHandler,
                                                     EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) override { return E_NOTIMPL; }
  // Handlers registered here decide about certificate errors, and
  // ClearServerCertificateErrorActions discards decisions remembered from them. A class that
  // caches such decisions has to serve both.
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* eventHandler, EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(
      ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FaviconChanged(ICoreWebView2FaviconChangedEventHandler* eventHandler,
                                               EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR* value) override { return E_NOTIMPL; }
  // The image would reach the caller as a stream through the handler, while get_FaviconUri returns
  // only its address. Neither is derived from the other here.
  HRESULT STDMETHODCALLTYPE GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT format,
                                       ICoreWebView2GetFaviconCompletedHandler* completedHandler) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings* printSettings,
                                  ICoreWebView2PrintCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND printDialogKind) override { return E_NOTIMPL; }
  // Same print settings type as PrintToPdf and Print, but the output is a stream handed to the
  // handler instead of a file or a printer. Each of the three must be overridden separately.
  HRESULT STDMETHODCALLTYPE PrintToPdfStream(ICoreWebView2PrintSettings* printSettings,
                                             ICoreWebView2PrintToPdfStreamCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  // The buffer stays with the caller, as no reference is taken here. An override that delivers it
  // later must AddRef it, or the caller's Release could free it first.
  HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer* sharedBuffer,
                                                     COREWEBVIEW2_SHARED_BUFFER_ACCESS access,
                                                     LPCWSTR additionalDataAsJson) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(
      ICoreWebView2LaunchingExternalUriSchemeEventHandler* eventHandler, EventRegistrationToken* token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken token) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* value) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL value) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* value) override { return E_NOTIMPL; }
  // ICoreWebView2_21's variant of ExecuteScript. Its handler takes a result object instead of a
  // JSON string, so the two handler types are not interchangeable and an ExecuteScript override
  // does not serve this call.
  HRESULT STDMETHODCALLTYPE
  ExecuteScriptWithResult(LPCWSTR javaScript, ICoreWebView2ExecuteScriptWithResultCompletedHandler* handler) override {
    return E_NOTIMPL;
  }
  // Last pair of the chain, from ICoreWebView2_22. It is distinct from
  // AddWebResourceRequestedFilter, so a class serving web requests needs both entries if its
  // client may choose either. The source kinds are bit flags, so an override should test them with
  // a mask and not for equality.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) override {
    return E_NOTIMPL;
  }
};

// Like the view, this covers a whole single-inheritance chain, from ICoreWebView2Settings to
// ICoreWebView2Settings9, with one vtable. The first interface has 18 methods in slots 3 to 20, so
// get_UserAgent, from the second, is slot 21. No setter stores anything: a host that checks each
// HRESULT while configuring the view stops at the first setter that is not overridden.
struct ICoreWebView2Settings9Stub : public ICoreWebView2Settings9 {
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) override { return E_NOTIMPL; }
  // From here the settings come from the numbered interfaces, so a host queries for them one
  // version at a time. If QueryInterface refuses a version, a host that treats it as optional
  // skips the setting instead of meeting E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) override { return E_NOTIMPL; }
  // The value is a set of bit flags rather than a BOOL: several toolbar items can be hidden at
  // once, and an override must return the combined mask unchanged.
  HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsReputationCheckingRequired(BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsReputationCheckingRequired(BOOL value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsNonClientRegionSupportEnabled(BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL value) override { return E_NOTIMPL; }
};

// Base for the object handed to WebResourceRequested handlers. An override of put_Response must
// AddRef the new response and Release the one it replaces, and the engine should read it only
// after the handlers return and any deferral completes. No virtual destructor is declared, so
// Release in the derived class must delete through the derived type.
struct ICoreWebView2WebResourceRequestedEventArgsStub : public ICoreWebView2WebResourceRequestedEventArgs {
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    return E_NOTIMPL;
  }
};

// Describes one intercepted request. A host usually reads the address and method first, so those
// getters have to be overridden before a handler can choose a response; get_Headers leads on to an
// object based on ICoreWebView2HttpRequestHeadersStub.
struct ICoreWebView2WebResourceRequestStub : public ICoreWebView2WebResourceRequest {
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override { return E_NOTIMPL; }
};

// Request headers, where SetHeader replaces a value, unlike AppendHeader on the response side. The
// two header interfaces are not interchangeable: Contains is in slot 5 here and in slot 4 there,
// so a pointer cast from one to the other would call the wrong method.
struct ICoreWebView2HttpRequestHeadersStub : public ICoreWebView2HttpRequestHeaders {
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override {
    return E_NOTIMPL;
  }
};

// Callers loop by testing get_HasCurrentHeader, reading the header, then calling MoveNext. Neither
// BOOL is written here, so a loop that ignores the HRESULT runs on its own initial value: FALSE
// ends it at once, TRUE never ends it. An override must write FALSE when the collection is empty
// or used up.
struct ICoreWebView2HttpHeadersCollectionIteratorStub : public ICoreWebView2HttpHeadersCollectionIterator {
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) override { return E_NOTIMPL; }
};

// Returned by an override of GetDeferral to let a handler finish after it has returned. Complete
// is the signal to go on, so while it stays a stub the postponed work never resumes. An override
// should tolerate a second call without resuming twice.
struct ICoreWebView2DeferralStub : public ICoreWebView2Deferral {
  HRESULT STDMETHODCALLTYPE Complete(void) override { return E_NOTIMPL; }
};

// Carries the answer a host gives to an intercepted request. The setters keep nothing: after
// put_StatusCode(404), get_StatusCode fails and leaves the caller's int as it was. An override
// that stores the content stream must hold a reference to it, since the creator normally releases
// its own.
struct ICoreWebView2WebResourceResponseStub : public ICoreWebView2WebResourceResponse {
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) override { return E_NOTIMPL; }
};

// AppendHeader adds an entry even when the name already exists, which repeated headers such as
// Set-Cookie depend on. An override therefore needs a list rather than a map with one value per
// name. GetHeaders yields only the entries with the given name, GetIterator the whole list.
struct ICoreWebView2HttpResponseHeadersStub : public ICoreWebView2HttpResponseHeaders {
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override {
    return E_NOTIMPL;
  }
};

// WebView2's TryGetWebMessageAsString also fails in normal use, when the page posted something
// other than a string. A host that tests only FAILED() thus takes E_NOTIMPL for a non-string
// message, so a class raising the event should override this getter even if it sends only JSON.
struct ICoreWebView2WebMessageReceivedEventArgsStub : public ICoreWebView2WebMessageReceivedEventArgs {
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override { return E_NOTIMPL; }
};

// The setters come before the getters here: put_NewWindow is slot 4 and get_NewWindow slot 5, then
// put_Handled 6 and get_Handled 7. An override may be written in any order, since it reuses the
// slot of the interface method.
struct ICoreWebView2NewWindowRequestedEventArgsStub : public ICoreWebView2NewWindowRequestedEventArgs {
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override { return E_NOTIMPL; }
};

// put_Cancel drops its flag, so a class that raises the event must store it to learn the host's
// decision. It must also start it as FALSE, or a host that never touches it would cancel the
// navigation.
struct ICoreWebView2NavigationStartingEventArgsStub : public ICoreWebView2NavigationStartingEventArgs {
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) override { return E_NOTIMPL; }
};

// Tells a change within the same document, such as a new fragment, from a newly loaded one. With
// the getter failing, a host cannot make that distinction.
struct ICoreWebView2SourceChangedEventArgsStub : public ICoreWebView2SourceChangedEventArgs {
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override { return E_NOTIMPL; }
};

// The navigation id here has to equal the one given in the starting and completed arguments, since
// hosts use it to match the events when navigations overlap.
struct ICoreWebView2ContentLoadingEventArgsStub : public ICoreWebView2ContentLoadingEventArgs {
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override { return E_NOTIMPL; }
};

// A host that reads the flag without checking the HRESULT sees its own initial value: BOOL ok =
// FALSE stays FALSE and looks like a failed navigation. An override should keep the error status
// consistent with the success flag.
struct ICoreWebView2NavigationCompletedEventArgsStub : public ICoreWebView2NavigationCompletedEventArgs {
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) override { return E_NOTIMPL; }
};

// Only the failure kind is offered, as in the first version of these arguments. The out value
// stays unset on failure, so a host must not branch on it before checking the result.
struct ICoreWebView2ProcessFailedEventArgsStub : public ICoreWebView2ProcessFailedEventArgs {
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
    return E_NOTIMPL;
  }
};

}  // namespace hlasivo::standin

#pragma GCC diagnostic pop
