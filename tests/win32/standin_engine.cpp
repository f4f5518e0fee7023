// A stand-in for the WebView2 runtime, built as WebView2Loader.dll against the SDK's own
// header: the environment, controller and web view objects implement the SDK interfaces that
// the client uses, record what the client asks of them, and raise engine events when the test
// driver says so. The driver talks to it over the named pipe \\.\pipe\hlasivo-standin, one JSON
// object per line; every command runs on the client's UI thread, as engine events do.
#include <windows.h>
// clang-format off
#include <shlwapi.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/win32/standin_stubs.h"

using nlohmann::json;

namespace hlasivo::standin {

namespace {

// Null and empty input both give an empty string, so optional strings from the client can be
// passed straight in.
std::string narrow(const wchar_t* w) {
  if (!w || !*w) return {};
  // Given length -1, the count includes the terminating zero: L"abc" gives n = 4, so `out` holds 3
  // characters and the second call writes the zero onto the string's own terminator. A conversion
  // that fails gives 0 and ends as an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The length is passed explicitly here, so the count has no terminator in it and zeros inside the
// text survive. The empty case returns first because MultiByteToWideChar treats a length of 0 as
// an error.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

// Strings handed out through COM belong to the caller, who frees them with CoTaskMemFree, so they
// must come from CoTaskMemAlloc. The copy takes size + 1 characters to bring the terminator along;
// an empty string becomes an allocation of one zero, not a null pointer.
LPWSTR taskText(const std::string& s) {
  std::wstring w = widen(s);
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  std::copy(w.c_str(), w.c_str() + w.size() + 1, out);
  return out;
}

// Rewinds the stream and reads until a read fails or gives no bytes, so short reads are joined. A
// null stream counts as an empty body.
std::string readAll(IStream* stream) {
  std::string out;
  if (!stream) return out;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[65536];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got) out.append(buffer, got);
  return out;
}

// The engine's objects belong to the client's UI thread: every AddRef and Release made on
// another thread (a worker of the client's, say) is counted.
std::atomic<DWORD> uiThread{0};
// Reported to the driver as "offThreadRefs" by the "state" command.
std::atomic<int> offThreadRefs{0};
// Until startCommandChannel has stored the UI thread's id, `uiThread` is 0 and nothing is counted.
void countThread() {
  const DWORD ui = uiThread;
  if (ui && GetCurrentThreadId() != ui) ++offThreadRefs;
}

// IUnknown for one object answering to the given interfaces.
template <class Base, const IID*... iids>
struct Object : Base {
  // A new object starts with one reference, owned by whoever made it. Code below either releases
  // that reference when done or passes it to the caller through an out pointer, without a further
  // AddRef.
  std::atomic<ULONG> refs{1};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // The fold compares `riid` with each listed id. Every match gets the same Base pointer, so the
    // ids listed for a type must be ones that Base itself derives from in a single line.
    if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, *iids) || ...)) {
      *out = static_cast<Base*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    countThread();
    return ++refs;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    countThread();
    // The new count is kept in a local because `refs` no longer exists once the object has deleted
    // itself.
    ULONG n = --refs;
    if (!n) delete this;
    return n;
  }
  // Release deletes through this class, so the destructor has to be virtual for derived types to
  // release the objects they hold, as Request and ResourceArgs do.
  virtual ~Object() = default;
};

// ---------------------------------------------------------------- what the client did

struct TrayCall {
  std::string action, tip;
  bool icon = false, ok = true;
};

// The notification area refuses every icon while this is set (a shell not yet up at log-in):
// from the start when HLASIVO_STANDIN_TRAY_REFUSE is in the client's environment, until the
// driver says otherwise.
std::atomic<bool> trayRefusing{GetEnvironmentVariableW(L"HLASIVO_STANDIN_TRAY_REFUSE", nullptr, 0) > 0};

// The one record of what the client did, filled by the engine objects and the import recorders and
// read out by the "state" command. The mutex is not recursive, and the client's event handlers may
// call back into methods that lock it, so it is released before any handler is invoked.
struct State {
  std::mutex mutex;
  // The first four come from the environment call and its options. `navigated` is the current
  // address of the top-level document, written by navigateTo.
  std::string arguments, language, userDataFolder, target, navigated;
  // initScripts only grows: a script's position in it is its id, so an entry must not be erased or
  // moved.
  std::vector<std::string> initScripts, executed, filters;
  // Ids of start-up scripts removed ("script-N": the N-th of initScripts), and the texts posted
  // to the page (PostWebMessageAsString).
  std::vector<std::string> removedScripts, posted;
  // Holds a key only once the client has set that property, so the driver can tell "never set"
  // from "set to false".
  std::map<std::string, json> settings;
  std::vector<TrayCall> tray;
  HWND parent = nullptr;
  RECT bounds{};
  bool visible = false, focused = false, closed = false;
  // MoveFocus calls, and the engine's focus reports in order ("got", "lost").
  int focusMoves = 0;
  // Environments and controllers the client had made, and its Reload calls.
  int environments = 0, controllers = 0, reloads = 0;
  std::vector<std::string> focusEvents;
  // Start-up scripts the engine has taken (their completion handlers called), and how many it
  // had not yet taken when the client first asked to navigate (-1: not yet asked).
  size_t scriptsTaken = 0;
  long long scriptsPendingAtNavigate = -1;
  // Top-level documents loaded (ContentLoading raised for each).
  int documents = 0;
  // Every put_Bounds and put_IsVisible in order, and the NotifyParentWindowPositionChanged
  // calls (the engine places its popups by the parent window only when told it moved).
  std::vector<RECT> boundsCalls;
  std::vector<bool> visibleCalls;
  int parentMoves = 0;
  // The client's SetCurrentProcessExplicitAppUserModelID calls (Wine keeps no identifier, so
  // the call itself is recorded), and the classes of the process's top-level windows then.
  std::vector<std::string> appIds;
  std::vector<std::string> windowsAtAppId;
};
State state;

// The address that stood in the client's import table; null until hookNotifyIcon has found the
// entry.
decltype(&Shell_NotifyIconW) realNotifyIcon = nullptr;
// Called in place of the shell's function. It forwards the call, keeps the outcome in the record,
// and returns that outcome to the client.
BOOL WINAPI recordNotifyIcon(DWORD action, PNOTIFYICONDATAW data) {
  TrayCall call;
  call.action = action == NIM_ADD ? "add" : action == NIM_MODIFY ? "modify" : action == NIM_DELETE ? "delete" : "other";
  if (data) {
    if (data->uFlags & NIF_TIP) call.tip = narrow(data->szTip);
    // Both the flag and a handle are needed: a call that sets NIF_ICON with a null handle is
    // recorded as having no icon.
    call.icon = (data->uFlags & NIF_ICON) && data->hIcon;
  }
  BOOL result = FALSE;
  // Only an add is refused; changes and deletions still go through. A refused add never reaches
  // the shell, so the client sees FALSE and the record shows ok = false.
  if (!(action == NIM_ADD && trayRefusing)) result = realNotifyIcon ? realNotifyIcon(action, data) : TRUE;
  call.ok = result != FALSE;
  // Locked only after the shell has answered, so the state is not held during a call into another
  // module.
  std::lock_guard lock(state.mutex);
  state.tray.push_back(call);
  return result;
}

decltype(&SetCurrentProcessExplicitAppUserModelID) realSetAppId = nullptr;
// The window classes are gathered before the identifier is passed on, so the record shows which
// windows already existed when the client set it.
HRESULT WINAPI recordAppId(PCWSTR id) {
  std::vector<std::string> classes;
  // EnumWindows visits top-level windows and leaves out message-only ones, so the engine's command
  // window does not appear in the list. The callback has no capture, so the vector travels through
  // the LPARAM.
  EnumWindows(
      [](HWND hwnd, LPARAM out) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        wchar_t name[256] = {};
        // The windows of every process are visited; those of other processes are skipped by their
        // process id.
        if (pid == GetCurrentProcessId() && GetClassNameW(hwnd, name, 256))
          reinterpret_cast<std::vector<std::string>*>(out)->push_back(narrow(name));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&classes));
  {
    // The block ends the lock before the call is forwarded.
    std::lock_guard lock(state.mutex);
    state.appIds.push_back(narrow(id));
    state.windowsAtAppId = classes;
  }
  return realSetAppId ? realSetAppId(id) : S_OK;
}

// The shell's auto-hide taskbar as the client asks for it: the edge the driver names (an ABE_
// value), or -1 for the shell's own answer.
std::atomic<int> autoHideEdge{-1};
decltype(&SHAppBarMessage) realAppBar = nullptr;
// Answers the two questions about an auto-hide bar itself while an edge is set, and forwards every
// other message.
UINT_PTR WINAPI answerAppBar(DWORD message, PAPPBARDATA data) {
  // Read once, so both tests below work with the same edge even if the driver changes it
  // meanwhile.
  const int edge = autoHideEdge;
  // The state names no edge, so it says "auto-hide" whichever edge is set. The edge shows in the
  // next question: with edge 3 (ABE_BOTTOM), a query for uEdge 3 gets a window handle that is not
  // null, and a query for uEdge 1 gets 0.
  if (edge >= 0 && message == ABM_GETSTATE) return ABS_AUTOHIDE | ABS_ALWAYSONTOP;
  if (edge >= 0 && message == ABM_GETAUTOHIDEBAREX)
    return data && int(data->uEdge) == edge ? reinterpret_cast<UINT_PTR>(GetDesktopWindow()) : 0;
  return realAppBar ? realAppBar(message, data) : 0;
}

// Sends the client's Shell_NotifyIconW, SetCurrentProcessExplicitAppUserModelID and
// SHAppBarMessage through the recorders (their import table entries).
void hookNotifyIcon() {
  // A null name gives the process's executable, so only calls the executable makes through its own
  // import table are redirected. Calls from other DLLs, or through an address from GetProcAddress,
  // go to the shell directly.
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // An executable without an import directory has nothing to redirect.
  if (!dir.VirtualAddress) return;
  // The descriptor array carries no count; an entry whose Name is 0 ends it.
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
    if (_stricmp(reinterpret_cast<char*>(base + imp->Name), "shell32.dll") != 0) continue;
    // Two parallel arrays: the first keeps the imported names, the second holds the addresses the
    // loader filled in. They must advance together, so that a name found at position i belongs to
    // the slot at position i.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal has no name; its value would be taken for an offset below.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<char*>(byName->Name);
      DWORD old = 0;
      if (std::strcmp(name, "Shell_NotifyIconW") == 0) {
        // The import table may lie in read-only memory once the program is loaded, so the slot is
        // made writable for the one store and its old protection is put back after it.
        VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
        // Saved before the slot is overwritten; the recorder forwards to this address.
        realNotifyIcon = reinterpret_cast<decltype(realNotifyIcon)>(slots->u1.Function);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(&recordNotifyIcon);
        VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
      } else if (std::strcmp(name, "SHAppBarMessage") == 0) {
        VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
        realAppBar = reinterpret_cast<decltype(realAppBar)>(slots->u1.Function);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(&answerAppBar);
        VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
      } else if (std::strcmp(name, "SetCurrentProcessExplicitAppUserModelID") == 0) {
        VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
        realSetAppId = reinterpret_cast<decltype(realSetAppId)>(slots->u1.Function);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(&recordAppId);
        VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
      }
    }
  }
}

// ---------------------------------------------------------------- engine objects

HWND commandWindow = nullptr;  // runs the driver's commands and the engine's later work on the UI thread
// Sent with a Command pointer in lParam. wParam 0 runs the command; wParam 1 collects the answer
// of a "request" command that ran earlier.
constexpr UINT kMsgCommand = WM_APP + 10;
// Posted with a std::function on the heap in lParam, which commandProc runs and deletes.
constexpr UINT kMsgComplete = WM_APP + 11;

// Runs `task` later, from the client's message loop, as the engine completes its work.
void later(std::function<void()> task) {
  // A message carries only integers, so the task is moved to the heap and ownership passes to
  // commandProc with the pointer. The command window must already exist, which is why
  // startCommandChannel comes before any use of this. Whatever the task needs must stay alive
  // until then, so callers take references first.
  PostMessageW(commandWindow, kMsgComplete, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
}

// Joins two threads: the client calls Complete, and the pipe thread waits on `done` before it asks
// for the answer.
struct Deferral : Object<ICoreWebView2DeferralStub, &IID_ICoreWebView2Deferral> {
  // A manual-reset event, because it is looked at twice: pipeServer waits for it, then commandProc
  // tests it again. With an auto-reset event the first wait would clear it and the finished
  // request would look pending.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Deferral() override { CloseHandle(done); }
  HRESULT STDMETHODCALLTYPE Complete() override {
    SetEvent(done);
    return S_OK;
  }
};

// A list of pairs instead of a map, so headers keep the order the driver gave and a name may occur
// more than once.
struct Headers : Object<ICoreWebView2HttpRequestHeadersStub, &IID_ICoreWebView2HttpRequestHeaders> {
  std::vector<std::pair<std::string, std::string>> list;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override;
};

struct HeaderIterator
    : Object<ICoreWebView2HttpHeadersCollectionIteratorStub, &IID_ICoreWebView2HttpHeadersCollectionIterator> {
  // The iterator's own copy, so it stays usable after the Headers object has been released.
  std::vector<std::pair<std::string, std::string>> list;
  size_t at = 0;
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    // Past the last header there is nothing to give, and the out pointers are left untouched.
    if (at >= list.size()) return E_FAIL;
    *name = taskText(list[at].first);
    *value = taskText(list[at].second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at < list.size();
    return S_OK;
  }
  // Stops at the end and stays there: with two headers the first call moves to 1 and says TRUE,
  // the second moves to 2 and says FALSE, and further calls change nothing.
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
    if (at < list.size()) ++at;
    *has = at < list.size();
    return S_OK;
  }
};

HRESULT Headers::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) {
  // The reference made by `new` is the one the caller receives.
  auto* it = new HeaderIterator;
  it->list = list;
  *out = it;
  return S_OK;
}

// A request's body as the engine hands it over: a stream that gives at most a few thousand
// bytes a read, with S_OK until it is exhausted (the contract's IStream semantics), and that
// counts what it gave. Its bytes are made as they are read (a prefix, filler, a suffix), so a
// body of many megabytes costs nothing until the client reads it. Its size comes from Stat, or
// not at all ("unknown", as a stream still being filled might answer).
struct BodyStream : Object<IStream, &IID_ISequentialStream, &IID_IStream> {
  // `size` counts prefix, filler and suffix together and must be at least the suffix's length,
  // since the place where the suffix starts is found by an unsigned subtraction.
  std::string prefix, suffix;
  char fill = ' ';
  ULONGLONG size = 0, at = 0;
  bool sizeKnown = true;
  // Atomic, since the client may read the body on a worker thread while the UI thread loads the
  // count for a reply.
  std::atomic<ULONGLONG> given{0};
  static constexpr ULONG kPiece = 4000;

  // With prefix "ab", suffix "yz" and size 10, positions 0 and 1 come from the prefix, 8 and 9
  // from the suffix (8 >= 10 - 2), and 2 to 7 are filler. Where the two would overlap, the prefix
  // wins.
  char byteAt(ULONGLONG i) const {
    if (i < prefix.size()) return prefix[size_t(i)];
    if (i >= size - suffix.size()) return suffix[size_t(i - (size - suffix.size()))];
    return fill;
  }
  HRESULT STDMETHODCALLTYPE Read(void* out, ULONG cb, ULONG* read) override {
    // The smallest of what was asked for, one piece, and what is left. A body of 10000 bytes read
    // with a 65536-byte buffer comes as 4000, 4000 and 2000, and then 0.
    const ULONG n = ULONG(std::min<ULONGLONG>({cb, kPiece, size - at}));
    auto* bytes = static_cast<char*>(out);
    for (ULONG i = 0; i < n; ++i) bytes[i] = byteAt(at + i);
    at += n;
    given += n;
    if (read) *read = n;
    // S_FALSE is still a success code, so a reader that loops on SUCCEEDED must also stop when no
    // bytes came, as readAll does.
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  // The body cannot be rewound: each byte is given once, so `given` tells how far into the body
  // the client got.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* out, DWORD) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = STATSTG{};
    out->type = STGTY_STREAM;
    // With an unknown size the call still succeeds and reports 0, so 0 here does not mean that the
    // body is empty.
    out->cbSize.QuadPart = sizeKnown ? size : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

// Owns one reference each to its headers and its body. The driver's "request" command fills it in
// before the client sees it.
struct Request : Object<ICoreWebView2WebResourceRequestStub, &IID_ICoreWebView2WebResourceRequest> {
  std::string uri, method;
  Headers* headers = new Headers;
  BodyStream* body = nullptr;  // none: the request has no body
  // Set even when there is no body, so the driver can see whether the client asked at all.
  bool contentAsked = false;
  ~Request() override {
    headers->Release();
    if (body) body->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = taskText(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    *out = taskText(method);
    return S_OK;
  }
  // A request without a body answers S_OK with a null stream.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    contentAsked = true;
    if (body) body->AddRef();
    *out = body;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    headers->AddRef();
    *out = headers;
    return S_OK;
  }
};

// Filled by Environment::CreateWebResourceResponse and turned into JSON by responseOf.
struct Response : Object<ICoreWebView2WebResourceResponseStub, &IID_ICoreWebView2WebResourceResponse> {
  int status = 0;
  std::string reason, headers, body;
};

// One request on its way through the client. The "request" command creates it and shows it to the
// handlers; it then stays in Command::pending until commandProc has read the answer. A client that
// takes a deferral can put the response in later.
struct ResourceArgs
    : Object<ICoreWebView2WebResourceRequestedEventArgsStub, &IID_ICoreWebView2WebResourceRequestedEventArgs> {
  Request* request = new Request;
  // Null until the client answers; responseOf reports a request still without a response as not
  // handled.
  Response* response = nullptr;
  Deferral* deferral = nullptr;
  ~ResourceArgs() override {
    request->Release();
    if (response) response->Release();
    if (deferral) deferral->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request->AddRef();
    *out = request;
    return S_OK;
  }
  // Keeps its own reference to the response and drops the one it replaces. The cast relies on the
  // object having come from this engine's CreateWebResourceResponse. Null clears the answer.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    if (response) response->Release();
    response = static_cast<Response*>(value);
    if (response) response->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    // All callers share one deferral, so a single Complete finishes the request. The first
    // reference stays with these arguments and the AddRef below is the caller's. A null `deferral`
    // after the handlers have run means that the answer is already final.
    if (!deferral) deferral = new Deferral;
    deferral->AddRef();
    *out = deferral;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    return S_OK;
  }
};

struct MessageArgs
    : Object<ICoreWebView2WebMessageReceivedEventArgsStub, &IID_ICoreWebView2WebMessageReceivedEventArgs> {
  std::string source, text;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = taskText(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = taskText(text);
    return S_OK;
  }
};

struct NewWindowArgs
    : Object<ICoreWebView2NewWindowRequestedEventArgsStub, &IID_ICoreWebView2NewWindowRequestedEventArgs> {
  std::string uri;
  // Read after all handlers have run and sent back to the driver as the command's reply.
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = taskText(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled;
    return S_OK;
  }
};

// The events of one navigation of the top-level document share its id.
struct NavigationStartingArgs
    : Object<ICoreWebView2NavigationStartingEventArgsStub, &IID_ICoreWebView2NavigationStartingEventArgs> {
  std::string uri;
  UINT64 id = 0;
  // navigateTo looks at this once every NavigationStarting handler has run, so with several
  // handlers the last value put in counts.
  BOOL cancel = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = taskText(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    *out = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
};

struct SourceChangedArgs : Object<ICoreWebView2SourceChangedEventArgsStub, &IID_ICoreWebView2SourceChangedEventArgs> {
  // FALSE when only the address changed within the same document.
  BOOL newDocument = TRUE;
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* out) override {
    *out = newDocument;
    return S_OK;
  }
};

struct ContentLoadingArgs
    : Object<ICoreWebView2ContentLoadingEventArgsStub, &IID_ICoreWebView2ContentLoadingEventArgs> {
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
};

struct NavigationCompletedArgs
    : Object<ICoreWebView2NavigationCompletedEventArgsStub, &IID_ICoreWebView2NavigationCompletedEventArgs> {
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    *out = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
};

// Makes the setter and getter of one boolean property, with the property's name as its key:
// IsScriptEnabled yields put_IsScriptEnabled, which stores settings["IsScriptEnabled"]. The getter
// answers FALSE for a property that was never set, whatever the real engine's default is.
#define STANDIN_BOOL_SETTING(Name)                               \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {    \
    std::lock_guard lock(state.mutex);                           \
    state.settings[#Name] = bool(value);                         \
    return S_OK;                                                 \
  }                                                              \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override {     \
    std::lock_guard lock(state.mutex);                           \
    auto it = state.settings.find(#Name);                        \
    *out = it != state.settings.end() && it->second.get<bool>(); \
    return S_OK;                                                 \
  }

// Answers to all nine versions of the settings interface with one object. The values live in the
// shared state and not in the object, so they carry over to a web view made later.
struct Settings : Object<ICoreWebView2Settings9Stub, &IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                         &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5,
                         &IID_ICoreWebView2Settings6, &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8,
                         &IID_ICoreWebView2Settings9> {
  STANDIN_BOOL_SETTING(IsScriptEnabled)
  STANDIN_BOOL_SETTING(IsWebMessageEnabled)
  STANDIN_BOOL_SETTING(AreDefaultScriptDialogsEnabled)
  STANDIN_BOOL_SETTING(IsStatusBarEnabled)
  STANDIN_BOOL_SETTING(AreDevToolsEnabled)
  STANDIN_BOOL_SETTING(AreDefaultContextMenusEnabled)
  STANDIN_BOOL_SETTING(AreHostObjectsAllowed)
  STANDIN_BOOL_SETTING(IsZoomControlEnabled)
  STANDIN_BOOL_SETTING(IsBuiltInErrorPageEnabled)
  STANDIN_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled)
  STANDIN_BOOL_SETTING(IsPasswordAutosaveEnabled)
  STANDIN_BOOL_SETTING(IsGeneralAutofillEnabled)
  STANDIN_BOOL_SETTING(IsPinchZoomEnabled)
  STANDIN_BOOL_SETTING(IsSwipeNavigationEnabled)
  STANDIN_BOOL_SETTING(IsReputationCheckingRequired)
  STANDIN_BOOL_SETTING(IsNonClientRegionSupportEnabled)
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    std::lock_guard lock(state.mutex);
    // A text among the booleans, which is why the map holds json values.
    state.settings["UserAgent"] = narrow(value);
    return S_OK;
  }
};

// The registered handlers for one event, called in the order they were added.
template <class H>
struct Handlers {
  std::vector<H*> list;
  // Takes a reference, so the pointer stays valid when the client lets go of its own. The token is
  // the list's length after the addition: the first handler gets 1, the second 2. A null handler
  // is not stored but still succeeds.
  HRESULT add(H* h, EventRegistrationToken* token) {
    if (h) {
      h->AddRef();
      list.push_back(h);
    }
    if (token) token->value = INT64(list.size());
    return S_OK;
  }
};

struct Environment;

// An engine older than the request-source filter (ICoreWebView2_22) when
// HLASIVO_STANDIN_OLD_RUNTIME is in the client's environment: the web view answers to
// ICoreWebView2 alone.
const bool oldRuntime = GetEnvironmentVariableW(L"HLASIVO_STANDIN_OLD_RUNTIME", nullptr, 0) > 0;

struct ProcessFailedArgs : Object<ICoreWebView2ProcessFailedEventArgsStub, &IID_ICoreWebView2ProcessFailedEventArgs> {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = kind;
    return S_OK;
  }
};

struct WebView : Object<ICoreWebView2_22Stub, &IID_ICoreWebView2, &IID_ICoreWebView2_22> {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // The older engine is imitated only in this answer; a client that finds no ICoreWebView2_22
    // has to take its older path. The out pointer is cleared, as COM asks of a refused query.
    if (oldRuntime && IsEqualIID(riid, IID_ICoreWebView2_22)) {
      if (out) *out = nullptr;
      return E_NOINTERFACE;
    }
    // The qualified name calls the base version directly; an unqualified call would come back to
    // this function.
    return Object::QueryInterface(riid, out);
  }
  Handlers<ICoreWebView2ProcessFailedEventHandler> processFailures;
  Settings* settings = new Settings;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigations;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> newWindows;
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> closes;
  Handlers<ICoreWebView2SourceChangedEventHandler> sourceChanges;
  Handlers<ICoreWebView2ContentLoadingEventHandler> contentLoadings;
  Handlers<ICoreWebView2HistoryChangedEventHandler> historyChanges;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> completions;
  // Raised before use, so ids start at 1.
  UINT64 lastNavigation = 0;

  // A navigation of the top-level document, with the engine's events in the documented order:
  // NavigationStarting, SourceChanged (when the address changes), ContentLoading (a new document
  // only), HistoryChanged, NavigationCompleted. A same-document navigation (a fragment, the
  // history API) changes the address without NavigationStarting or ContentLoading.
  void navigateTo(const std::string& uri, bool sameDocument) {
    // Taken before the state changes, because sourceChanged must compare the new address with the
    // old one after state.navigated has been overwritten.
    std::string previous;
    {
      std::lock_guard lock(state.mutex);
      previous = state.navigated;
    }
    // Stays silent when the address is the same, so a reload raises ContentLoading but no
    // SourceChanged.
    auto sourceChanged = [&](BOOL newDocument) {
      if (uri == previous) return;
      auto* args = new SourceChangedArgs;
      args->newDocument = newDocument;
      for (auto* h : sourceChanges.list) h->Invoke(this, args);
      args->Release();
    };
    // Neither a navigation id nor a document is counted here, and there is nothing the client
    // could cancel.
    if (sameDocument) {
      {
        std::lock_guard lock(state.mutex);
        state.navigated = uri;
      }
      sourceChanged(FALSE);
      for (auto* h : historyChanges.list) h->Invoke(this, nullptr);
      return;
    }
    const UINT64 id = ++lastNavigation;
    auto* starting = new NavigationStartingArgs;
    starting->uri = uri;
    starting->id = id;
    // Invoked without the lock: a handler may ask for get_Source, which takes it. At this point
    // the handler still sees the old address.
    for (auto* h : navigations.list) h->Invoke(this, starting);
    // Copied out before Release, which may delete the arguments.
    const bool cancelled = starting->cancel;
    starting->Release();
    // A cancelled navigation leaves the address and the document count as they were and raises no
    // further events, NavigationCompleted included. Its id stays used up.
    if (cancelled) return;
    {
      // The new address is stored before SourceChanged is raised, so a handler that reads the
      // source gets the new one.
      std::lock_guard lock(state.mutex);
      state.navigated = uri;
      ++state.documents;
    }
    sourceChanged(TRUE);
    auto* loading = new ContentLoadingArgs;
    loading->id = id;
    for (auto* h : contentLoadings.list) h->Invoke(this, loading);
    loading->Release();
    for (auto* h : historyChanges.list) h->Invoke(this, nullptr);
    auto* completed = new NavigationCompletedArgs;
    completed->id = id;
    for (auto* h : completions.list) h->Invoke(this, completed);
    completed->Release();
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings->AddRef();
    *out = settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    std::lock_guard lock(state.mutex);
    *out = taskText(state.navigated);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    {
      std::lock_guard lock(state.mutex);
      // Only the first call finds -1 and writes the count. With three scripts added and one taken
      // the value becomes 2, and later navigations leave it alone.
      if (state.scriptsPendingAtNavigate < 0)
        state.scriptsPendingAtNavigate = (long long)(state.initScripts.size() - state.scriptsTaken);
    }
    // The navigation itself comes later, from the message loop.
    AddRef();
    // The address is copied now because the caller's buffer need not outlive this call. The
    // reference taken just above keeps the web view alive until the task has run, and the Release
    // in the task gives it back.
    later([this, target = narrow(uri)] {
      navigateTo(target, false);
      Release();
    });
    return S_OK;
  }
  // The engine runs these scripts in every frame, child frames of any origin included (the
  // driver hands them to tests/win32/document_scripts.mjs, which runs them both ways). It takes
  // them asynchronously: the completion handler is called later, and only then is a script
  // sure to run.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    // Positions start at 0, so the first script's id is "script-0"; liveScripts builds the same
    // text to match removals.
    size_t index = 0;
    {
      std::lock_guard lock(state.mutex);
      index = state.initScripts.size();
      state.initScripts.push_back(narrow(script));
    }
    // The handler is called after this method has returned, so it needs a reference of its own
    // until then.
    if (done) done->AddRef();
    // The script counts as taken even without a handler, and before the handler runs: a client
    // that navigates from its last completion handler therefore leaves no script pending.
    later([done, index] {
      {
        std::lock_guard lock(state.mutex);
        ++state.scriptsTaken;
      }
      if (!done) return;
      done->Invoke(S_OK, widen("script-" + std::to_string(index)).c_str());
      done->Release();
    });
    return S_OK;
  }
  // Only notes the id. Erasing the script from initScripts would shift the positions, and with
  // them the ids, of those after it. An id that matches no script is recorded too and also
  // succeeds.
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    std::lock_guard lock(state.mutex);
    state.removedScripts.push_back(narrow(id));
    return S_OK;
  }
  // Posted to the top-level document's chrome.webview "message" listeners.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    std::lock_guard lock(state.mutex);
    state.posted.push_back(narrow(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    {
      std::lock_guard lock(state.mutex);
      state.executed.push_back(narrow(script));
    }
    // Its result comes later, from the message loop.
    if (done) {
      done->AddRef();
      // The script is recorded but not run, so every call completes with the JSON text "null".
      later([done] {
        done->Invoke(S_OK, L"null");
        done->Release();
      });
    }
    return S_OK;
  }
  // Recorded as "{uri}" for the older filter (the top-level document and its same-origin frames
  // only) and "{uri} sources {kinds}" for the filter by the request's source.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    std::lock_guard lock(state.mutex);
    state.filters.push_back(narrow(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    std::lock_guard lock(state.mutex);
    char hexKinds[16];
    // The # flag adds the 0x prefix: kinds 1 is recorded as "{uri} sources 0x1". The longest
    // result, 0xffffffff, takes 10 characters and fits the buffer.
    std::snprintf(hexKinds, sizeof hexKinds, "%#x", unsigned(kinds));
    state.filters.push_back(narrow(uri) + " sources " + hexKinds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return processFailures.add(h, t);
  }
  // The page again, as a new document, later.
  HRESULT STDMETHODCALLTYPE Reload() override {
    {
      std::lock_guard lock(state.mutex);
      ++state.reloads;
    }
    // Holds the web view until the task has run. The address is read inside the task and not here,
    // so a navigation queued earlier takes effect first and its page is the one reloaded.
    AddRef();
    later([this] {
      std::string uri;
      {
        std::lock_guard lock(state.mutex);
        uri = state.navigated;
      }
      navigateTo(uri, false);
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return messages.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return resources.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return navigations.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return newWindows.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return closes.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return sourceChanges.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return contentLoadings.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* h,
                                               EventRegistrationToken* t) override {
    return historyChanges.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return completions.add(h, t);
  }
};

// The browser's own window inside the client's host window: it takes and loses the keyboard
// focus as the real one does, and the engine reports that later, from the message loop
// (GotFocus, LostFocus), as a browser in another process does. MoveFocus is the only way the
// client can put the focus there.
constexpr const wchar_t* kBrowserClass = L"HlasivoStandinBrowser";
LRESULT CALLBACK browserProc(HWND, UINT, WPARAM, LPARAM);

// Ties the web view to its child window: bounds, visibility and focus are applied to the window
// and noted in the state, and focus changes come back through browserProc and raiseFocus.
struct Controller : Object<ICoreWebView2ControllerStub, &IID_ICoreWebView2Controller> {
  WebView* webview = new WebView;
  // Null once the controller is closed or the browser process has been reported gone, so every use
  // checks it first.
  HWND browser = nullptr;
  Handlers<ICoreWebView2FocusChangedEventHandler> gotFocus, lostFocus;
  // Called from a queued task, never from the window procedure itself. The event is noted before
  // the handlers run, so the record keeps the engine's order even when a handler moves the focus
  // again.
  void raiseFocus(bool got) {
    {
      std::lock_guard lock(state.mutex);
      state.focusEvents.push_back(got ? "got" : "lost");
    }
    for (auto* h : (got ? gotFocus : lostFocus).list) h->Invoke(this, nullptr);
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    webview->AddRef();
    *out = webview;
    return S_OK;
  }
  // The RECT holds edges while MoveWindow wants a size: (10, 20, 110, 220) becomes position 10, 20
  // with width 100 and height 200. The lock is taken only after the window has moved, since
  // MoveWindow sends window messages before it returns.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (browser)
      MoveWindow(browser, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    std::lock_guard lock(state.mutex);
    state.bounds = bounds;
    state.boundsCalls.push_back(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // SW_SHOWNA shows the window without activating it, so making the view visible does not move
    // the keyboard focus.
    if (browser) ShowWindow(browser, visible ? SW_SHOWNA : SW_HIDE);
    std::lock_guard lock(state.mutex);
    state.visible = visible;
    state.visibleCalls.push_back(visible != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    std::lock_guard lock(state.mutex);
    ++state.parentMoves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    {
      std::lock_guard lock(state.mutex);
      // Says that the client has asked for the focus at some time; it is not cleared when the
      // focus leaves. The focusEvents list tells what happened afterwards.
      state.focused = true;
      ++state.focusMoves;
    }
    // When the browser window already has the focus, the call is still counted but no new GotFocus
    // follows.
    if (browser && GetFocus() != browser) SetFocus(browser);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // The member is cleared before the window is destroyed. A WM_KILLFOCUS sent during the
    // destruction then no longer matches controller->browser, so closing reports no LostFocus.
    if (browser) DestroyWindow(std::exchange(browser, nullptr));
    std::lock_guard lock(state.mutex);
    state.closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) override {
    return gotFocus.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h,
                                          EventRegistrationToken* t) override {
    return lostFocus.add(h, t);
  }
};

// Keeps the reference the object was created with, so commands from the driver can use it whatever
// the client releases.
Controller* controller = nullptr;  // the one web view of the client, once created

LRESULT CALLBACK browserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Focus messages count only for the current controller's window; those of a window already given
  // up go to the default procedure.
  if ((message == WM_SETFOCUS || message == WM_KILLFOCUS) && controller && controller->browser == hwnd) {
    // The task keeps its own pointer and reference, because `controller` may name a newer object
    // by the time it runs.
    controller->AddRef();
    Controller* c = controller;
    // The message is turned into a flag here, since the task runs long after this call has ended.
    later([c, got = message == WM_SETFOCUS] {
      c->raiseFocus(got);
      c->Release();
    });
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Must run on the UI thread, as a window belongs to the thread that creates it.
HWND makeBrowserWindow(HWND parent) {
  static bool registered = false;
  // A window class can be registered only once per process, while the client may make several
  // controllers. The flag stays false after a failure, so the next call tries again.
  if (!registered) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &browserProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kBrowserClass;
    registered = RegisterClassExW(&cls) != 0;
  }
  RECT r{};
  GetClientRect(parent, &r);
  // Without WS_VISIBLE the window stays hidden until put_IsVisible. A client rectangle starts at
  // 0, 0, so its right and bottom are the width and height.
  return CreateWindowExW(0, kBrowserClass, L"", WS_CHILD, 0, 0, r.right, r.bottom, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

struct Environment : Object<ICoreWebView2EnvironmentStub, &IID_ICoreWebView2Environment> {
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    {
      std::lock_guard lock(state.mutex);
      state.parent = parent;
    }
    {
      std::lock_guard lock(state.mutex);
      ++state.controllers;
      // A new controller opens the view again after an earlier Close. Most of the other records,
      // such as boundsCalls, go on growing across controllers.
      state.closed = false;
    }
    // Set at once, before the client's completion handler has run, so "ready" in the state reply
    // can be true while the client is still waiting for its controller.
    controller = new Controller;
    controller->browser = makeBrowserWindow(parent);
    done->AddRef();
    // Completed later, from the message loop, as the engine does.
    later([done] {
      done->Invoke(S_OK, controller);
      done->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    // Reads the content to its end here, so the client's stream is not needed afterwards. The
    // caller receives the reference made by `new`.
    auto* response = new Response;
    response->status = status;
    response->reason = narrow(reason);
    response->headers = narrow(headers);
    response->body = readAll(content);
    *out = response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    *out = taskText("0.0.0.0");
    return S_OK;
  }
};

// ---------------------------------------------------------------- commands from the driver

std::string hex(const std::string& bytes) {
  // Bodies may hold any bytes, while a JSON string must be valid UTF-8, so they travel as hex.
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The bytes are taken as unsigned so that the shift gives 0 to 15: byte 0xE9 becomes "e9".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One line from the driver and its reply. It lives on the pipe thread's stack; the UI thread may
// use the pointer because SendMessageW does not return before the command is done. Only "request"
// sets `pending`.
struct Command {
  json in, out;
  ResourceArgs* pending = nullptr;
};

// Must be called only when the answer is final, since it reads the response as it stands. A
// missing response becomes {"handled": false} with no status or body.
json responseOf(ResourceArgs* args) {
  json out;
  if (!args->response) return json{{"handled", false}};
  out["handled"] = true;
  out["status"] = args->response->status;
  out["reason"] = args->response->reason;
  // Made an array from the start, so a response without headers gives [] and not null.
  json headers = json::array();
  std::string text = args->response->headers;
  size_t start = 0;
  // "A: 1\r\nB: 2" becomes [["A","1"],["B","2"]]. Lines without ": " are left out, and a CRLF at
  // the very end adds no entry.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = line.find(": ");
    if (colon != std::string::npos) headers.push_back({line.substr(0, colon), line.substr(colon + 2)});
    if (end == std::string::npos) break;
    start = end + 2;
  }
  out["headers"] = headers;
  out["body_hex"] = hex(args->response->body);
  return out;
}

// The start-up scripts added and not removed (state.mutex held).
json liveScripts() {
  // With three scripts added and "script-1" removed, the first and the third remain, in their
  // original order.
  json out = json::array();
  for (size_t i = 0; i < state.initScripts.size(); ++i)
    if (std::find(state.removedScripts.begin(), state.removedScripts.end(), "script-" + std::to_string(i)) ==
        state.removedScripts.end())
      out.push_back(state.initScripts[i]);
  return out;
}

// Carries out one command on the UI thread, called from commandProc, which turns exceptions into
// an error reply. Every command fills in `out` except "request", which leaves its arguments in
// `pending` to be collected in a second step.
void run(Command& command) {
  const json& in = command.in;
  const std::string op = in.value("op", "");
  WebView* webview = controller ? controller->webview : nullptr;
  // Answered even before there is a web view, so the driver can poll "ready". The lock is held for
  // the whole reply, which makes it one consistent picture and satisfies liveScripts.
  if (op == "state") {
    std::lock_guard lock(state.mutex);
    json tray = json::array();
    for (auto& call : state.tray)
      tray.push_back({{"action", call.action}, {"tip", call.tip}, {"icon", call.icon}, {"ok", call.ok}});
    json boundsCalls = json::array();
    for (auto& r : state.boundsCalls) boundsCalls.push_back({r.left, r.top, r.right, r.bottom});
    command.out = {{"arguments", state.arguments},
                   {"language", state.language},
                   {"userDataFolder", state.userDataFolder},
                   {"target", state.target},
                   {"navigated", state.navigated},
                   {"initScripts", state.initScripts},
                   {"liveScripts", liveScripts()},
                   {"posted", state.posted},
                   {"executed", state.executed},
                   {"filters", state.filters},
                   {"settings", state.settings},
                   {"tray", tray},
                   {"parent", reinterpret_cast<uintptr_t>(state.parent)},
                   {"bounds", {state.bounds.left, state.bounds.top, state.bounds.right, state.bounds.bottom}},
                   {"visible", state.visible},
                   {"focused", state.focused},
                   {"focusMoves", state.focusMoves},
                   {"environments", state.environments},
                   {"controllers", state.controllers},
                   {"reloads", state.reloads},
                   {"offThreadRefs", offThreadRefs.load()},
                   {"focusEvents", state.focusEvents},
                   {"browser", reinterpret_cast<uintptr_t>(controller ? controller->browser : nullptr)},
                   {"closed", state.closed},
                   {"scriptsTaken", state.scriptsTaken},
                   {"scriptsPendingAtNavigate", state.scriptsPendingAtNavigate},
                   {"documents", state.documents},
                   {"boundsCalls", boundsCalls},
                   {"visibleCalls", state.visibleCalls},
                   {"parentMoves", state.parentMoves},
                   {"appIds", state.appIds},
                   {"windowsAtAppId", state.windowsAtAppId},
                   {"ready", webview != nullptr}};
    return;
  }
  if (op == "auto-hide-taskbar") {
    // Leaving out "edge" gives -1, which hands the questions back to the shell.
    autoHideEdge = in.value("edge", -1);
    command.out = json::object();
    return;
  }
  if (op == "tray-accept") {
    trayRefusing = false;
    command.out = json::object();
    return;
  }
  // The commands below act on the web view or its client's handlers, so they need a controller;
  // the three above do not.
  if (!webview) {
    command.out = {{"error", "no web view yet"}};
    return;
  }
  if (op == "request") {
    auto* args = new ResourceArgs;
    args->request->uri = in.value("url", "");
    args->request->method = in.value("method", "GET");
    // The body: a text as it is, or one made of a prefix, filler and a suffix to a size.
    if (in.contains("body_size") || !in.value("body", std::string()).empty()) {
      auto* body = new BodyStream;
      // "body_size" is the length of the whole body, prefix and suffix included. With size 5000000
      // and short ends nearly all of it is filler that takes no memory.
      if (in.contains("body_size")) {
        body->prefix = in.value("body_prefix", "");
        body->suffix = in.value("body_suffix", "");
        body->fill = in.value("body_fill", " ")[0];
        body->size = in["body_size"].get<ULONGLONG>();
      } else {
        // The whole text goes into the prefix and the size is its length, so no filler or suffix
        // is ever reached.
        body->prefix = in["body"].get<std::string>();
        body->size = body->prefix.size();
      }
      body->sizeKnown = !in.value("body_size_unknown", false);
      // The request takes over the reference made by `new` and releases it in its destructor.
      args->request->body = body;
    }
    for (auto& pair : in.value("headers", json::array()))
      args->request->headers->list.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    // The handlers run before this command returns. The client either puts its response in during
    // the call or takes a deferral and answers later.
    for (auto* h : webview->resources.list) h->Invoke(webview, args);
    // The first reference stays with the command, keeping the arguments alive until commandProc
    // collects the answer.
    command.pending = args;
    return;
  }
  if (op == "navigate") {
    // The page goes to another address (a link, a reload, a form), or within its document.
    webview->navigateTo(in.value("uri", ""), in.value("same_document", false));
    command.out = json::object();
    return;
  }
  if (op == "message") {
    auto* args = new MessageArgs;
    args->source = in.value("source", "");
    args->text = in.value("text", "");
    for (auto* h : webview->messages.list) h->Invoke(webview, args);
    args->Release();
    command.out = json::object();
    return;
  }
  if (op == "new-window") {
    auto* args = new NewWindowArgs;
    args->uri = in.value("uri", "");
    for (auto* h : webview->newWindows.list) h->Invoke(webview, args);
    // Read before the Release below, which may delete the arguments.
    command.out = {{"handled", bool(args->handled)}};
    args->Release();
    return;
  }
  if (op == "close-request") {
    for (auto* h : webview->closes.list) h->Invoke(webview, nullptr);
    command.out = json::object();
    return;
  }
  if (op == "send") {
    // A window message sent from inside the client's process, as the system sends it: a
    // RECT or a string travels by pointer (the scale change, the setting change).
    HWND target = reinterpret_cast<HWND>(uintptr_t(in.value("hwnd", uint64_t(0))));
    // `rect` and `text` are declared outside the branches because lParam points into them and they
    // must last until SendMessageW has returned.
    RECT rect{};
    std::wstring text;
    LPARAM lParam = 0;
    if (in.contains("rect")) {
      auto r = in["rect"];
      rect = RECT{r[0].get<LONG>(), r[1].get<LONG>(), r[2].get<LONG>(), r[3].get<LONG>()};
      lParam = reinterpret_cast<LPARAM>(&rect);
    } else if (in.contains("text")) {
      text = widen(in["text"].get<std::string>());
      lParam = reinterpret_cast<LPARAM>(text.c_str());
    }
    // The target's window procedure has finished when this returns, so the reply carries its real
    // result. Without "rect" or "text" lParam is 0.
    LRESULT result = SendMessageW(target, in.value("message", 0u), WPARAM(in.value("wparam", uint64_t(0))), lParam);
    command.out = {{"result", int64_t(result)}};
    return;
  }
  // The reply gives the earlier setting, so the driver can put it back afterwards.
  if (op == "swap-buttons") {
    // The user's button swap, set inside the client's process as the control panel sets it.
    command.out = {{"was", bool(SwapMouseButton(in.value("swap", false) ? TRUE : FALSE))}};
    return;
  }
  if (op == "process-failed") {
    // One of the engine's processes failed. The browser process gone, the web view is closed:
    // its child window goes and its events end (the client must make new objects).
    auto* args = new ProcessFailedArgs;
    // Without "kind" the value is 0, which is the SDK's value for the browser process having
    // exited.
    args->kind = COREWEBVIEW2_PROCESS_FAILED_KIND(in.value("kind", 0));
    // The handlers run first, while the child window still exists; it is destroyed only after
    // them.
    for (auto* h : webview->processFailures.list) h->Invoke(webview, args);
    if (args->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED && controller->browser)
      DestroyWindow(std::exchange(controller->browser, nullptr));
    args->Release();
    command.out = json::object();
    return;
  }
  if (op == "focus-window") {
    // The keyboard focus given to the client's top-level window itself, inside its thread.
    HWND top = state.parent ? GetAncestor(state.parent, GA_ROOT) : nullptr;
    // SetFocus works only for windows of the calling thread, so this has to run here and not on
    // the pipe thread. A null window takes the focus away from every window.
    SetFocus(top);
    command.out = json::object();
    return;
  }
  command.out = {{"error", "unknown op " + op}};
}

// Everything the engine does on the UI thread passes through here: the driver's commands, sent by
// pipeServer, and the tasks posted by later().
LRESULT CALLBACK commandProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgCommand) {
    auto* command = reinterpret_cast<Command*>(lParam);
    if (wParam == 0) {
      // An exception must not leave a window procedure, so a missing or wrongly typed field in the
      // command becomes an error reply.
      try {
        run(*command);
      } catch (const std::exception& e) { command->out = {{"error", e.what()}}; }
    } else {
      // Collect a request's answer (its deferral completed, or the wait ended).
      ResourceArgs* args = command->pending;
      // Without a deferral the answer was final when the handlers returned. With one, a wait of 0
      // ms only tests the event, so the UI thread never blocks here.
      bool completed = !args->deferral || WaitForSingleObject(args->deferral->done, 0) == WAIT_OBJECT_0;
      command->out = completed ? responseOf(args) : json{{"pending", true}};
      // How much of its body the client took.
      command->out["content_asked"] = args->request->contentAsked;
      command->out["body_read"] = args->request->body ? args->request->body->given.load() : 0;
      // A request left pending stays with the engine, as a real one would.
      if (completed) args->Release();
    }
    return 0;
  }
  if (message == kMsgComplete) {
    // The pointer came from later(), and this is where its ownership ends.
    auto* task = reinterpret_cast<std::function<void()>*>(lParam);
    (*task)();
    delete task;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Serves one driver connection at a time and makes the pipe anew after each one. It only moves
// text and waits; all work on engine objects is sent to the UI thread.
DWORD WINAPI pipeServer(LPVOID) {
  while (true) {
    HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\hlasivo-standin", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   1 << 20, 1 << 20, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    // ERROR_PIPE_CONNECTED means the driver connected between the creation of the pipe and this
    // call, which counts as success.
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      CloseHandle(pipe);
      continue;
    }
    // A byte pipe keeps no message limits, so a command may arrive in pieces or several may come
    // in one read. The buffer belongs to one connection: half a line left by a driver that went
    // away is not joined to the next one's input.
    std::string buffer;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got) {
      buffer.append(chunk, got);
      size_t newline;
      // From "a\nb" this takes "a" and leaves "b" until its newline arrives.
      while ((newline = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, newline);
        buffer.erase(0, newline + 1);
        Command command;
        try {
          command.in = json::parse(line);
        } catch (const std::exception& e) { command.out = {{"error", e.what()}}; }
        // `out` is still null only if the line was parsed; otherwise it already holds the error
        // and the UI thread is not troubled.
        if (command.out.is_null()) {
          // Blocks until the UI thread has run the command, so commands are carried out one by one
          // in the order they came. It needs the client's thread to be handling messages.
          SendMessageW(commandWindow, kMsgCommand, 0, reinterpret_cast<LPARAM>(&command));
          if (command.pending) {
            // The wait for the client's answer is made on this thread, because the UI thread must
            // go on handling messages for the client to finish. It ends after "wait_ms", 10
            // seconds unless given, and the next step then reports the request as pending.
            if (command.pending->deferral)
              WaitForSingleObject(command.pending->deferral->done, DWORD(command.in.value("wait_ms", 10000)));
            // The answer is read and the arguments released back on the UI thread, to which these
            // objects belong.
            SendMessageW(commandWindow, kMsgCommand, 1, reinterpret_cast<LPARAM>(&command));
          }
        }
        // dump() without an indent writes a single line and escapes newlines inside strings, so
        // the newline added here marks the end of the reply.
        std::string reply = command.out.dump() + "\n";
        DWORD written = 0;
        WriteFile(pipe, reply.data(), DWORD(reply.size()), &written, nullptr);
      }
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
}

void startCommandChannel() {
  // The client may create several environments; the window and the pipe thread are made for the
  // first and used by all.
  if (commandWindow) return;
  // The thread that creates the first environment is taken as the UI thread from here on.
  uiThread = GetCurrentThreadId();
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &commandProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"HlasivoStandinEngine";
  RegisterClassExW(&cls);
  // A message-only window, never shown and not listed among top-level windows. It belongs to the
  // calling thread, so whatever is sent or posted to it runs there.
  commandWindow =
      CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
  // Started last, since the thread sends to the command window as soon as a driver connects.
  CreateThread(nullptr, 0, &pipeServer, nullptr, 0, nullptr);
}

}  // namespace

}  // namespace hlasivo::standin

using namespace hlasivo::standin;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  // The redirection starts with the client's version check: shell calls made before it go to the
  // real functions and are not recorded.
  hookNotifyIcon();
  *version = taskText("0.0.0.0");
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // Comes first because later() below posts to the window this creates.
  startCommandChannel();
  {
    std::lock_guard lock(state.mutex);
    ++state.environments;
    state.userDataFolder = narrow(userDataFolder);
    // Options may be null; what was recorded from an earlier call then stays.
    if (options) {
      LPWSTR text = nullptr;
      // The getter hands over a string that must be freed here. CoTaskMemFree accepts null, so the
      // call below is right even when the getter gave nothing.
      if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) state.arguments = narrow(text);
      CoTaskMemFree(text);
      // Cleared before each getter, so that one which fails without setting it does not leave the
      // freed pointer to be freed again.
      text = nullptr;
      if (SUCCEEDED(options->get_Language(&text))) state.language = narrow(text);
      CoTaskMemFree(text);
      text = nullptr;
      if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text))) state.target = narrow(text);
      CoTaskMemFree(text);
    }
  }
  // Held until the posted task has called the handler, which happens after this function has
  // returned.
  done->AddRef();
  later([done] {
    auto* environment = new Environment;
    done->Invoke(S_OK, environment);
    // Gives up the engine's own reference; the environment lives on only if the client took one
    // during Invoke.
    environment->Release();
    done->Release();
  });
  return S_OK;
}
