// Drives the Windows client running on the stand-in engine (standin_engine.cpp): sends
// engine events through the stand-in's pipe, reads back what the client answered, and checks
// the client's real Win32 window and tray window.
//   standin_driver LOGO_PATH SCRIPTS_PATH [window-only]
// SCRIPTS_PATH receives the start-up scripts the client registered, with the run's invoke key,
// as JSON, for tests/win32/document_scripts.mjs.
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/win32/check.h"

using hlasivo::wintest::Checks;
using nlohmann::json;

namespace {

constexpr UINT kMsgTray = WM_APP + 3;  // the client's tray window: the icon's mouse activity
// Serves both as the Origin header of the page's requests and as the front part of its addresses
// (kService + "/app"). An origin has no trailing slash, so adding one here would break both uses.
const std::string kService = "https://hlasivo.app";

// Stays INVALID_HANDLE_VALUE until the connect loop in wmain opens it. From then on call() reads
// and writes this one handle, and wmain closes it on the way out of a completed run.
HANDLE pipe = INVALID_HANDLE_VALUE;

// Sends one command as a line of JSON and blocks until one line of JSON comes back. Replies carry
// nothing that ties them to a command, so commands must go out one at a time and each reply must
// be taken before the next is sent. A failed write or an unparsable reply comes back as an object
// with "error". Callers that read fields with value(name, default) then fall back to the default,
// which makes their check fail instead of ending the run.
json call(const json& command) {
  static std::string pending;  // what came after the last reply's line end
  std::string line = command.dump() + "\n";
  DWORD n = 0;
  if (!WriteFile(pipe, line.data(), DWORD(line.size()), &n, nullptr)) return json{{"error", "write failed"}};
  char chunk[65536];
  size_t end;
  // The buffer is searched before anything is read, so a reply that already arrived whole is
  // returned without blocking on the pipe. A failed read or a read of zero bytes ends the loop
  // with `end` still at npos.
  while ((end = pending.find('\n')) == std::string::npos && ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n)
    pending.append(chunk, n);
  std::string reply = pending.substr(0, end);
  // Only the first line is consumed. With "{}\n{\"a\"" in the buffer, "{}" is returned and
  // "{\"a\"" stays for the next call. Without a line end the whole rest is dropped, so a broken
  // fragment does not spoil the next reply.
  pending.erase(0, end == std::string::npos ? std::string::npos : end + 1);
  try {
    return json::parse(reply);
  } catch (...) { return json{{"error", "bad reply: " + reply}}; }
}

// Polls the predicate about every 50 ms until it holds or the time is over. The predicate may run
// many times, so its side effects must bear repetition; several callers use it to store the last
// state or window they saw. A predicate that itself asks the engine can stretch the wait beyond
// the given milliseconds.
template <class Pred>
bool waitFor(Pred pred, int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    // The driver's own window (the focus cases) answers while it waits.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One more try after the deadline, so a condition that came true during the last sleep still
  // counts.
  return pred();
}

// Binary mode keeps carriage returns and other bytes as they are, which a byte-for-byte comparison
// needs. A file that cannot be opened gives an empty string, so callers have to rule out emptiness
// themselves.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns two hex digits at a time into one byte, so "2261" becomes a quotation mark and an "a". An
// empty string gives an empty string, which is why callers may default a missing body to "".
std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Headers arrive as a list of [name, value] pairs. Names are compared without regard to case, as
// HTTP requires, and the first match wins. An absent header and one with an empty value both give
// an empty string.
std::string header(const json& response, const std::string& name) {
  for (auto& pair : response.value("headers", json::array()))
    if (_stricmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) return pair[1];
  return {};
}

// Makes a call the way the page's own fetch does: a POST to the ipc.localhost scheme with the
// callback numbers, the origin and the invoke key as headers. An empty key leaves that header out
// altogether, which is how the missing-key case is produced. `extraHeaders` is a list of [name,
// value] pairs added at the end.
json ipcRequest(const std::string& command, const std::string& key, const std::string& origin,
                const std::string& body = "{}", const std::string& method = "POST", int waitMs = 10000,
                const json& extraHeaders = json::array()) {
  // json::array is needed here: a plain braced list of pairs that each begin with a string would
  // be taken by the JSON library as an object, and the engine is sent a list of pairs.
  json headers = json::array(
      {{"Content-Type", "application/json"}, {"Hlasivo-Callback", "1"}, {"Hlasivo-Error", "2"}, {"Origin", origin}});
  if (!key.empty()) headers.push_back({"Hlasivo-Invoke-Key", key});
  for (auto& pair : extraHeaders) headers.push_back(pair);
  std::string path;
  // Percent-encodes the command for use as one path segment: "plugin:app|version" becomes
  // "plugin%3Aapp%7Cversion". The unsigned type matters twice: std::isalnum must not get a
  // negative value, and %02X would print a negative char with more than two digits.
  for (unsigned char c : command) {
    char buffer[4];
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
      path += char(c);
    else {
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      path += buffer;
    }
  }
  return call({{"op", "request"},
               {"method", method},
               {"url", "http://ipc.localhost/" + path},
               {"headers", headers},
               {"body", body},
               {"wait_ms", waitMs}});
}

// The length of the engine's list of evaluated scripts, used as a mark. The pattern throughout is
// to take the mark, act, then look only at what executedFrom or executedSince finds after it. A
// mark taken after the action could miss a quick answer.
size_t executedCount() { return call({{"op", "state"}}).value("executed", json::array()).size(); }

// Returns the scripts from position `from` on as an array. A mark at or past the end gives an
// empty array.
json executedFrom(size_t from) {
  json executed = call({{"op", "state"}}).value("executed", json::array());
  json out = json::array();
  for (size_t i = from; i < executed.size(); ++i) out.push_back(executed[i]);
  return out;
}

// Joins the scripts after the mark into one text for searching. Each call asks the engine again,
// so two calls in a row may differ; checks that search and also report the text keep one copy in
// `scripts`.
std::string executedSince(size_t from) {
  std::string out;
  for (auto& script : executedFrom(from)) out += script.get<std::string>() + "\n";
  return out;
}

// The shell events that the evaluated scripts deliver to the page, in order: (name, payload).
std::vector<std::pair<std::string, json>> deliveries(const json& scripts) {
  const std::string head = "dispatch({event: '", middle = "', payload: ";
  std::vector<std::pair<std::string, json>> out;
  for (auto& script : scripts) {
    const std::string text = script;
    size_t at = text.find(head), name = at == std::string::npos ? at : text.find(middle, at);
    // Searched from the end, so a payload that contains the same characters itself is not cut
    // short.
    size_t end = text.rfind("}, [");
    // A script that lacks one of the three parts, or has them in another order, is not an event
    // delivery and is passed over.
    if (name == std::string::npos || end == std::string::npos || end < name) continue;
    std::string payload = text.substr(name + middle.size(), end - name - middle.size());
    json value;
    try {
      // A payload that does not parse is kept as a string with a prefix, so it matches no expected
      // payload but still shows up in the failure text.
      value = json::parse(payload);
    } catch (...) { value = "unreadable: " + payload; }
    out.emplace_back(text.substr(at + head.size(), name - at - head.size()), value);
  }
  return out;
}

// Formats the events for the text of a failed check, with words of its own for an empty list.
std::string describe(const std::vector<std::pair<std::string, json>>& events) {
  std::string out;
  for (auto& [name, payload] : events) out += name + " " + payload.dump() + "; ";
  return out.empty() ? "nothing delivered" : out;
}

// The data id of a parked channel payload that the scripts fetch for `callback`, or empty.
std::string parkedIdFor(const std::string& scripts, const std::string& callbackCall) {
  const std::string marker = "\"Hlasivo-Channel-Id\": \"";
  // The script that fetches a parked payload names the data id ahead of the callback that receives
  // the result. So the search goes forward to the callback and then back to the nearest marker,
  // which picks this callback's id when several fetches stand in the text.
  size_t answer = scripts.find(callbackCall);
  if (answer == std::string::npos) return {};
  size_t at = scripts.rfind(marker, answer);
  if (at == std::string::npos) return {};
  at += marker.size();
  return scripts.substr(at, scripts.find('"', at) - at);
}

// The engine reports its parent, the host child window, as a number; window handles mean the same
// thing in each process of a session, so the driver can use it directly. GA_ROOT walks up the
// parent chain to the top-level window. A missing or zero parent gives null.
HWND topLevelOfClient(const json& state) {
  HWND host = reinterpret_cast<HWND>(uintptr_t(state.value("parent", uint64_t(0))));
  return host ? GetAncestor(host, GA_ROOT) : nullptr;
}

// Gives an empty name when the window is already gone, since the buffer starts zeroed. Names
// beyond 63 characters would be cut.
std::wstring classOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// The window with the keyboard focus on a thread of another process.
HWND focusOfThread(DWORD thread) {
  // GetFocus sees only the calling thread's own input queue; GetGUIThreadInfo can look at a thread
  // of another process. It fails unless cbSize is filled in first.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

// Replaces each UTF-16 unit outside ASCII by a question mark. The result is for messages only, not
// for comparison.
std::string narrowText(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) out += c < 128 ? char(c) : '?';
  return out;
}

// The first top-level window of the process that the predicate accepts.
HWND windowOf(DWORD pid, const std::function<bool(HWND)>& accept) {
  // EnumWindows passes a single LPARAM to a plain function pointer, so the lambda cannot capture
  // and this struct carries its inputs and its result. Holding `accept` by reference is fine
  // because the enumeration ends before windowOf returns.
  struct Search {
    DWORD pid;
    const std::function<bool(HWND)>& accept;
    HWND found = nullptr;
  } search{pid, accept};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        // TRUE goes on to the next window and FALSE stops the enumeration. EnumWindows then
        // returns FALSE on success too, so its result is not used; `found` tells the outcome.
        if (owner != s->pid || !s->accept(hwnd)) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// EnumWindows lists hidden windows as well, so the tray window need not be visible. Message-only
// windows are not listed, so this lookup depends on the tray window being an ordinary top-level
// one.
HWND trayWindowOf(DWORD pid) {
  return windowOf(pid, [](HWND hwnd) { return classOf(hwnd) == L"HlasivoTrayWindow"; });
}

// #32768 is the system's window class for popup menus. Hidden windows of that class do not count,
// so null here means that no menu is open on the screen, and chooseInMenu uses it that way.
HWND popupMenuOf(DWORD pid) {
  return windowOf(pid, [](HWND hwnd) { return classOf(hwnd) == L"#32768" && IsWindowVisible(hwnd); });
}

// Picks the entry `downs` steps from the top of an open popup menu (none: Escape closes it).
bool chooseInMenu(HWND menu, DWORD pid, int downs) {
  // The first Down selects the first entry, so `downs` counts from one: 2 means the second entry,
  // confirmed with Return. The keys are posted because the menu runs a message loop of its own
  // that takes them from the queue.
  for (int i = 0; i < downs; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, downs ? VK_RETURN : VK_ESCAPE, 0);
  return waitFor([&] { return popupMenuOf(pid) == nullptr; }, 10000);
}

// Opens the tray menu with a right click and picks the entry `downs` steps from the top.
bool chooseTrayEntry(HWND tray, DWORD pid, int downs) {
  // The mouse message travels in lParam, as the shell delivers it to an icon's window. Down and up
  // are both sent, as for a real click.
  PostMessageW(tray, kMsgTray, 1, WM_RBUTTONDOWN);
  PostMessageW(tray, kMsgTray, 1, WM_RBUTTONUP);
  HWND menu = nullptr;
  // The predicate stores the handle it finds, so `menu` is valid once the wait succeeds. If no
  // menu appears there is nothing to send keys to, and the choice counts as failed.
  if (!waitFor([&] { return (menu = popupMenuOf(pid)) != nullptr; }, 10000)) return false;
  return chooseInMenu(menu, pid, downs);
}

}  // namespace

// Connects, waits until the client has navigated, then runs the checks in a fixed order on the one
// live client. Later parts build on what earlier ones left: the invoke key, the window's place and
// size, the registered listeners. Too few arguments give exit status 2; otherwise the status comes
// from the Checks object. A run ends early only when the engine cannot be reached or the client
// never gets ready.
int wmain(int argc, wchar_t** argv) {
  Checks checks;
  if (argc < 3) return 2;
  // "window-only": the window and quitting, for a second run at another scale.
  const bool windowOnly = argc > 3 && std::wstring(argv[3]) == L"window-only";
  // One UTF-16 unit takes at most three bytes in UTF-8, hence three times MAX_PATH.
  char logoPath[MAX_PATH * 3] = {};
  WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, logoPath, sizeof logoPath, nullptr, nullptr);

  // The pipe cannot be opened until the client has loaded the engine, so opening it is retried for
  // up to a minute.
  bool connected = waitFor(
      [] {
        pipe = CreateFileW(L"\\\\.\\pipe\\hlasivo-standin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        return pipe != INVALID_HANDLE_VALUE;
      },
      60000);
  if (!checks.check(connected, "the stand-in engine is reachable")) return checks.finish();
  json state;
  bool ready = waitFor(
      [&] {
        // The last reply stays in `state` after the wait. It is the record of the start-up that
        // the following checks read, and it supplies the host window's handle much later too, so
        // it must not be overwritten.
        state = call({{"op", "state"}});
        return state.value("ready", false) && !state.value("navigated", std::string()).empty();
      },
      30000);
  if (!checks.check(ready, "the client created its web view and navigated")) return checks.finish();

  // Declared ahead of the goto because C++ forbids jumping past an initialised variable into its
  // scope. The engine checks keep their own variables inside the braces for the same reason.
  std::string key;
  json r;
  size_t before = 0;
  std::string scripts;
  // The window-only run skips the transport checks and joins the full run at the label. `key`
  // stays empty on this path, so code shared by both runs must not make calls that need it.
  if (windowOnly) goto window_checks;
  {
    // ---- the engine set-up
    checks.check(state["navigated"] == kService + "/app", "the web view opens the service's application",
                 state["navigated"].dump());
    checks.check(state["arguments"] ==
                     "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                     "--autoplay-policy=no-user-gesture-required",
                 "the browser arguments, exactly", state["arguments"].dump());
    std::string folder = state["userDataFolder"];
    // The suffix is 20 characters: one backslash and the 19 of the identifier. The length must be
    // greater than 20, so that a folder stands in front of it and the substr position cannot wrap
    // below zero.
    checks.check(folder.size() > 20 && folder.substr(folder.size() - 20) == "\\app.hlasivo.desktop",
                 "the user-data folder is the local application data joined with the identifier", folder);
    checks.check(!state["language"].get<std::string>().empty(), "a UI language is given", state["language"].dump());
    // rfind with position 0 can match only at the start, so this asks whether any window name
    // recorded at that moment begins with Hlasivo. The check after it also wants exactly one entry
    // in appIds, which is what shows that the identifier was set once.
    bool windowBefore = false;
    for (auto& name : state["windowsAtAppId"])
      windowBefore = windowBefore || name.get<std::string>().rfind("Hlasivo", 0) == 0;
    checks.check(state["appIds"] == json::array({"app.hlasivo.desktop"}) && !windowBefore,
                 "the process's application identifier is the configured one, set once before any window of the "
                 "client exists",
                 state["appIds"].dump() + ", windows then " + state["windowsAtAppId"].dump());
    const json& s = state["settings"];
    // Tells a setting the client never touched from one set to false: the first reads "unset", the
    // second "false". The table below relies on it, since two settings are required to have been
    // left alone.
    auto setting = [&](const char* name) { return s.contains(name) ? s[name].dump() : std::string("unset"); };
    checks.check(setting("IsStatusBarEnabled") == "false" && setting("AreDefaultContextMenusEnabled") == "true" &&
                     setting("IsZoomControlEnabled") == "false" && setting("IsPinchZoomEnabled") == "false" &&
                     setting("AreDevToolsEnabled") == "false" && setting("IsScriptEnabled") == "true" &&
                     setting("IsGeneralAutofillEnabled") == "true" && setting("IsSwipeNavigationEnabled") == "false" &&
                     setting("IsNonClientRegionSupportEnabled") == "true" &&
                     setting("AreBrowserAcceleratorKeysEnabled") == "unset" && setting("UserAgent") == "unset",
                 "the settings table", s.dump());
    json filters = state["filters"];
    // Sorted on a copy, so the order in which the client registered its filters does not matter
    // while a missing or extra one still fails.
    std::sort(filters.begin(), filters.end());
    checks.check(filters == json::array({"http://hlasivo.localhost/* sources 0xffffffff",
                                         "http://ipc.localhost/* sources 0xffffffff"}),
                 "both local schemes are intercepted under http://{name}.localhost, from every source of requests "
                 "(documents of any frame, shared and service workers)",
                 filters.dump());
    checks.check(state["visible"] == true && state["focused"] == true, "the controller is visible and focused");

    // The invoke key, as the transport script holds it.
    std::regex keyPattern("const invokeKey = (\"[^\"]*\");");
    for (auto& script : state["initScripts"]) {
      std::smatch m;
      std::string text = script;
      // The captured text includes the quotes, so it is parsed as a JSON string, which also undoes
      // any escapes in it. If no script matches, the key stays empty and the length check below
      // fails.
      if (std::regex_search(text, m, keyPattern)) key = json::parse(m[1].str()).get<std::string>();
    }
    checks.check(key.size() == 20, "the transport script holds a 20-character invoke key");
    {
      std::ofstream out(argv[2], std::ios::binary);
      out << json{{"key", key}, {"scripts", state["initScripts"]}}.dump();
      checks.check(bool(out), "the start-up scripts are written out for the frame test");
    }
    // The default of -1 makes a missing field fail; with 0 as the default it would pass unnoticed.
    checks.check(state.value("scriptsPendingAtNavigate", -1) == 0,
                 "the web view navigates only once the engine has taken every start-up script",
                 "pending at the first navigation: " + state["scriptsPendingAtNavigate"].dump());
    checks.check(state.value("documents", 0) == 1, "the first navigation loaded one document",
                 state["documents"].dump());
    checks.check(state["initScripts"].size() >= 2 &&
                     state["initScripts"][0].get<std::string>().find("chrome.webview") != std::string::npos,
                 "the page end of the message transport is the first start-up script");

    // ---- the custom-protocol transport
    r = ipcRequest("plugin:app|version", key, kService);
    // The body is JSON, so the expected version includes its quotation marks. Together with the
    // status, the Hlasivo-Response header tells a command's result from a command's error.
    checks.check(r.value("status", 0) == 200 && header(r, "Hlasivo-Response") == "ok" &&
                     unhex(r.value("body_hex", "")) == "\"0.1.2\"" && header(r, "Access-Control-Allow-Origin") == "*",
                 "custom protocol: the service's origin gets the version", r.dump());
    r = ipcRequest("plugin:app|version", key, "https://elsewhere.example");
    // A refusal by the access table is still a delivered answer: status 200 with Hlasivo-Response
    // "error". Status 500 and 405 in the next cases mean that the request itself was turned down
    // before it became a command.
    checks.check(r.value("status", 0) == 200 && header(r, "Hlasivo-Response") == "error" &&
                     unhex(r.value("body_hex", "")) == "\"Command plugin:app|version not allowed by ACL\"",
                 "custom protocol: another origin is refused by the access table", r.dump());
    // A request the core drops unanswered (a wrong key) is failed by its responder, never left
    // pending nor sent on to the network: status 500 with no headers (no CORS header, so another
    // origin's fetch fails as a network error does) and no body.
    auto droppedFailure = [](const json& r) {
      // The default "-" for the body makes a reply without a body field fail, so that only a body
      // present and empty passes. The same goes for the headers, which must be present and empty.
      return r.value("handled", false) && r.value("status", 0) == 500 && r.contains("headers") &&
             r["headers"].empty() && r.value("body_hex", std::string("-")).empty();
    };
    // This key has 20 characters like the real one, so it cannot be told apart by its length.
    r = ipcRequest("plugin:app|version", "wrong-key-wrong-key!", kService, "{}", "POST", 10000);
    checks.check(droppedFailure(r), "custom protocol: a wrong key gets no answer of the core, only the failure",
                 r.dump());
    r = ipcRequest("plugin:app|version", "", kService);
    // The body here is plain text without quotation marks, unlike the JSON answers of commands.
    checks.check(r.value("status", 0) == 500 && unhex(r.value("body_hex", "")) == "missing Hlasivo-Invoke-Key header",
                 "custom protocol: a missing key is a decoding failure", r.dump());
    r = ipcRequest("plugin:app|version", key, kService, "", "GET");
    checks.check(r.value("status", 0) == 405 && unhex(r.value("body_hex", "")) == "only POST and OPTIONS are allowed",
                 "custom protocol: GET is refused with 405", r.dump());
    {
      // Requests as the engine may hand them over besides the page's own calls: a CORS
      // preflight through the filter, a call whose Origin the engine left out (answered
      // readably, so that the page's bridge goes by message instead: never a silent hang), and
      // a call from a frame of another site, which has no key (nothing of the core runs for it).
      auto raw = [&](const std::string& method, const json& headers) {
        // Sends exactly the headers it is given, whereas ipcRequest adds an Origin each time. The
        // path is written already encoded, and OPTIONS goes out with an empty body.
        return call({{"op", "request"},
                     {"method", method},
                     {"url", "http://ipc.localhost/plugin%3Aapp%7Cversion"},
                     {"headers", headers},
                     {"body", method == "OPTIONS" ? "" : "{}"},
                     {"wait_ms", 10000}});
      };
      const json callHeaders =
          json::array({{"Content-Type", "application/json"}, {"Hlasivo-Callback", "1"}, {"Hlasivo-Error", "2"}});
      json noOrigin = callHeaders;
      // The two variants each lack one thing: this one has the key but no Origin, and `frame` has
      // an Origin but no key. That way each failure text can be tied to the header that is
      // missing.
      noOrigin.push_back({"Hlasivo-Invoke-Key", key});
      json frame = callHeaders;
      frame.push_back({"Origin", "https://ads.example"});
      // In `body`, null and "" differ: null asks for the bare failure that droppedFailure
      // recognises, while "" asks for an answer whose body is empty, as for the preflight.
      struct RawCase {
        const char* name;
        std::string method;
        json headers;
        int status;
        const char* body;  // null: only the failure of a dropped request
        bool readable;     // Access-Control-Allow-Origin: *
      } rawCases[] = {
          {"an OPTIONS preflight is allowed", "OPTIONS",
           json::array(
               {{"Origin", kService},
                {"Access-Control-Request-Method", "POST"},
                {"Access-Control-Request-Headers", "content-type,hlasivo-callback,hlasivo-error,hlasivo-invoke-key"}}),
           200, "", true},
          {"a call without its Origin is told so, readably", "POST", noOrigin, 500, "missing Origin header", true},
          {"a call from another site's frame (no key) is a decoding failure", "POST", frame, 500,
           "missing Hlasivo-Invoke-Key header", true},
      };
      for (auto& c : rawCases) {
        r = raw(c.method, c.headers);
        const bool bodyOk = c.body ? unhex(r.value("body_hex", "")) == c.body : droppedFailure(r);
        // Compared for equality with the expected flag, so an Access-Control-Allow-Origin of *
        // that appears where none is expected fails as well.
        const bool readable = header(r, "Access-Control-Allow-Origin") == "*";
        checks.check(r.value("status", 0) == c.status && bodyOk && readable == c.readable,
                     std::string("custom protocol: ") + c.name, r.dump());
      }
    }

    // ---- request bodies: read only for a call that may run, and no further than the core's limit
    {
      // 64 MiB, that is 67108864 bytes.
      const uint64_t limit = uint64_t(64) << 20;
      // A JSON body of `size` bytes: {"pad":"xx...x"}.
      auto sized = [&](const std::string& command, const std::string& useKey, const std::string& origin, uint64_t size,
                       bool sizeKnown, int waitMs) {
        json headers = json::array({{"Content-Type", "application/json"},
                                    {"Hlasivo-Callback", "1"},
                                    {"Hlasivo-Error", "2"},
                                    {"Origin", origin}});
        if (!useKey.empty()) headers.push_back({"Hlasivo-Invoke-Key", useKey});
        // The body goes as a recipe, so the pipe carries a few hundred bytes even for a body of 64
        // MiB. The prefix takes 8 bytes and the suffix 2, so a size of 4096 means 4086 fill
        // characters between them.
        return call({{"op", "request"},
                     {"method", "POST"},
                     {"url", "http://ipc.localhost/" + command},
                     {"headers", headers},
                     {"body_prefix", "{\"pad\":\""},
                     {"body_fill", "x"},
                     {"body_suffix", "\"}"},
                     {"body_size", size},
                     {"body_size_unknown", !sizeKnown},
                     {"wait_ms", waitMs}});
      };
      const std::string version = "plugin%3Aapp%7Cversion";
      // Two limits are tested from both sides: the size (the limit itself, one byte more, and
      // three times as much without a known length) and the right to run at all (a wrong key, a
      // refused origin). For the last two, `mostRead` is 0.
      struct BodyCase {
        const char* name;
        std::string key, origin;
        uint64_t size;
        bool sizeKnown;
        const char* answer;  // the body of the answer (null: no answer of the core, only the failure)
        uint64_t mostRead;   // the most bytes of the body the client may take
      } bodyCases[] = {
          {"a small body is read whole", key, kService, 4096, true, "\"0.1.2\"", 4096},
          {"a small body of a size the stream does not tell is read whole", key, kService, 4096, false, "\"0.1.2\"",
           4096},
          {"a body of exactly the limit is read whole", key, kService, limit, true, "\"0.1.2\"", limit},
          {"a body one byte past the limit is refused, read no further than that byte", key, kService, limit + 1, true,
           "the request body is larger than 64 MiB", limit + 1},
          {"a long body of a size the stream does not tell is refused at the limit", key, kService, 3 * limit, false,
           "the request body is larger than 64 MiB", limit + 1},
          {"a body with a wrong key is never read (and gets only the failure)", "wrong-key-wrong-key!", kService, 4096,
           true, nullptr, 0},
          {"a body from an origin the access table refuses is never read", key, "https://elsewhere.example", 4096, true,
           "\"Command plugin:app|version not allowed by ACL\"", 0},
      };
      for (auto& c : bodyCases) {
        r = sized(version, c.key, c.origin, c.size, c.sizeKnown, 60000);
        const uint64_t read = r.value("body_read", uint64_t(0));
        const bool answered = r.contains("status");
        // When the bound equals the size, the body must have been read to its end; otherwise the
        // bound is only a ceiling. A body of limit + 1 bytes must be read completely, because that
        // one extra byte is what shows it is too large, while a body of 3 * limit may stop
        // anywhere up to limit + 1.
        const bool wholeOrLess = c.mostRead == c.size ? read == c.size : read <= c.mostRead;
        const std::string body = unhex(r.value("body_hex", ""));
        const bool answerOk = c.answer ? answered && body == c.answer : droppedFailure(r);
        const bool asked = r.value("content_asked", false);
        // For a bound of 0 it is not enough that no byte was read: the client must not even have
        // asked the engine for the content.
        checks.check(answerOk && wholeOrLess && (c.mostRead > 0 || !asked), std::string("request bodies: ") + c.name,
                     std::to_string(read) + " bytes read" + (asked ? "" : ", content never asked for") + "; " +
                         (answered ? std::to_string(r.value("status", 0)) + " " + body.substr(0, 200) : r.dump()));
      }
    }

    // ---- the message transport, judged by the sender's document
    auto message = [&](const std::string& source, const std::string& useKey, int callback) {
      // Each call takes two callback numbers, `callback` for the result and the next one for the
      // error, so 101 comes with 102. The numbers differ from case to case, which keeps a late
      // answer from being taken for that of another call.
      json text = {{"cmd", "plugin:app|version"}, {"callback", callback},      {"error", callback + 1},
                   {"payload", json::object()},   {"options", json::object()}, {"__invokeKey", useKey}};
      return call({{"op", "message"}, {"source", source}, {"text", text.dump()}});
    };
    before = executedCount();
    message(kService + "/app", key, 101);
    // The wait accepts any value given to callback 101, so a wrong answer ends it at once; the
    // check after it then compares the full text.
    waitFor([&] { return executedSince(before).find("runCallback(101") != std::string::npos; }, 5000);
    scripts = executedSince(before);
    checks.check(scripts.find("runCallback(101, \"0.1.2\")") != std::string::npos,
                 "message transport: the service's document gets the version by script", scripts);
    before = executedCount();
    message("https://elsewhere.example/page", key, 201);
    // A refusal is expected on the error callback, 202. The check also wants 201 absent, so an
    // answer on both callbacks does not pass.
    waitFor([&] { return executedSince(before).find("runCallback(202") != std::string::npos; }, 5000);
    scripts = executedSince(before);
    checks.check(scripts.find("runCallback(202") != std::string::npos &&
                     scripts.find("not allowed by ACL") != std::string::npos &&
                     scripts.find("runCallback(201") == std::string::npos,
                 "message transport: a document of another origin is refused, whatever the view shows", scripts);
    before = executedCount();
    message(kService + "/app", "wrong-key-wrong-key!", 301);
    // That nothing arrives cannot be waited for, so the client gets a fixed time in which a wrong
    // answer could still show up. Both callback numbers are then searched for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    scripts = executedSince(before);
    checks.check(scripts.find("301") == std::string::npos && scripts.find("302") == std::string::npos,
                 "message transport: a wrong key is never answered", scripts);
    // A message from a frame (its own document's address as the source) carries no key: it is
    // never answered, of the service's site or another.
    before = executedCount();
    // The first address belongs to the service's own site, so the pair shows that the right host
    // does not make up for a missing key.
    for (const char* frameSource : {"https://hlasivo.app/embedded", "https://ads.example/frame"}) {
      json text = {{"cmd", "plugin:app|version"}, {"callback", 401}, {"error", 402}, {"payload", json::object()}};
      call({{"op", "message"}, {"source", frameSource}, {"text", text.dump()}});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    scripts = executedSince(before);
    checks.check(scripts.find("401") == std::string::npos && scripts.find("402") == std::string::npos,
                 "message transport: a frame's message without the key is never answered", scripts);
    checks.check(scripts.find(key) == std::string::npos, "the invoke key never appears in an evaluated script");

    // ---- the local asset scheme
    r = call({{"op", "request"},
              {"method", "GET"},
              {"url", "http://hlasivo.localhost/logo.png"},
              {"headers", json::array()},
              {"body", ""}});
    std::string logo = readFile(logoPath);
    std::string served = unhex(r.value("body_hex", ""));
    // The file must not be empty: a logo that could not be read would otherwise equal an empty
    // answer.
    checks.check(
        r.value("status", 0) == 200 && header(r, "Content-Type") == "image/png" && !logo.empty() && served == logo,
        "the asset scheme serves the logo byte for byte",
        std::to_string(served.size()) + " bytes served, " + std::to_string(logo.size()) + " in the file");
    checks.check(header(r, "Access-Control-Allow-Origin") == kService, "the logo is readable by the service's origin");

    // ---- new windows
    r = call({{"op", "new-window"}, {"uri", "https://elsewhere.example/"}});
    checks.check(r.value("handled", false), "a new-window request is handled with nothing opened");
  }

window_checks:
  HWND window = topLevelOfClient(state);
  DWORD pid = 0;
  // The process id is what the later searches for the tray window and the popup menus go by.
  if (window) GetWindowThreadProcessId(window, &pid);
  checks.check(window != nullptr, "the client's top-level window exists");
  RECT rect{}, work{};
  GetWindowRect(window, &rect);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Logical sizes are converted with MulDiv(value, dpi, 96). At 192 DPI the window's 1400 x 900
  // become 2800 x 1800 and the minimum of 960 x 640 becomes 1920 x 1280; at 96 DPI they stay as
  // they are.
  const UINT dpi = GetDpiForSystem();
  // 1400 x 900 logical pixels, cut to the work area where they do not fit (at 192 DPI here).
  const int width = std::min(MulDiv(1400, int(dpi), 96), int(work.right - work.left)),
            height = std::min(MulDiv(900, int(dpi), 96), int(work.bottom - work.top));
  checks.check(rect.right - rect.left == width && rect.bottom - rect.top == height,
               "the window is 1400 x 900 logical pixels at " + std::to_string(dpi) +
                   " DPI, cut to the work area where it is larger",
               std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top) + " in " +
                   std::to_string(work.right - work.left) + " x " + std::to_string(work.bottom - work.top));
  // The division drops half a pixel: with 521 pixels left over, the window starts 260 from the
  // work area's left side. Where the size was cut to the work area, nothing is left over and the
  // window starts at its edge.
  const int cx = work.left + (work.right - work.left - width) / 2,
            cy = work.top + (work.bottom - work.top - height) / 2;
  checks.check(rect.left == cx && rect.top == cy, "the window is centred in the work area",
               std::to_string(rect.left) + "," + std::to_string(rect.top) + " expected " + std::to_string(cx) + "," +
                   std::to_string(cy));
  RECT client{};
  GetClientRect(window, &client);
  // A client area as large as the window rectangle means that no caption or border was set aside.
  checks.check(client.right == width && client.bottom == height, "the whole window is client area (no frame)");
  MINMAXINFO limits{};
  // The system copies the MINMAXINFO between the two processes for this message, so passing the
  // address of a local works although the window belongs to the client.
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  checks.check(
      limits.ptMinTrackSize.x == MulDiv(960, int(dpi), 96) && limits.ptMinTrackSize.y == MulDiv(640, int(dpi), 96),
      "the minimum size is 960 x 640 logical pixels",
      std::to_string(limits.ptMinTrackSize.x) + " x " + std::to_string(limits.ptMinTrackSize.y));
  const int bandX = GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi), bandY = GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi);
  // Asks the window what it would report for a point, without moving the pointer. WM_NCHITTEST
  // takes screen coordinates, which is what the window rectangle holds.
  auto hit = [&](int x, int y) { return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
  const int mx = (rect.left + rect.right) / 2, my = (rect.top + rect.bottom) / 2;
  // A rectangle's right and bottom lie one past its last pixel, so the outermost pixels are right
  // - 1 and bottom - 1. With a band of 4, the offsets 0 to 3 from the left must give HTLEFT and
  // the offset 4 HTCLIENT, which pins the width exactly.
  struct Case {
    int x, y;
    LRESULT expected;
    const char* name;
  } cases[] = {
      {rect.left, my, HTLEFT, "left edge"},
      {rect.left + bandX - 1, my, HTLEFT, "inside the left band"},
      {rect.left + bandX, my, HTCLIENT, "just past the left band"},
      {rect.right - 1, my, HTRIGHT, "right edge"},
      {mx, rect.top, HTTOP, "top edge"},
      {mx, rect.top + bandY, HTCLIENT, "just below the top band"},
      {mx, rect.bottom - 1, HTBOTTOM, "bottom edge"},
      {rect.left, rect.top, HTTOPLEFT, "top-left corner"},
      {rect.right - 1, rect.top, HTTOPRIGHT, "top-right corner"},
      {rect.left, rect.bottom - 1, HTBOTTOMLEFT, "bottom-left corner"},
      {rect.right - 1, rect.bottom - 1, HTBOTTOMRIGHT, "bottom-right corner"},
      {mx, my, HTCLIENT, "the middle"},
  };
  // Misses are gathered into one text, so a failure names each wrong point and the value it gave.
  std::string misses;
  for (auto& c : cases)
    if (hit(c.x, c.y) != c.expected) misses += std::string(c.name) + " gave " + std::to_string(hit(c.x, c.y)) + "; ";
  checks.check(misses.empty(), "hit-testing: resize bands of the sizing-frame width on every edge and corner", misses);

  // The resize bands over the page: a start-up script of their own, sized by the sizing frame
  // at the window's DPI (what the page does with it only a real engine shows).
  std::string bandsScript;
  for (auto& script : state["initScripts"])
    if (script.get<std::string>().find("hlasivo-resize:") != std::string::npos) bandsScript = script;
  // Must match the script's own declaration character for character; a change in its spacing or
  // names there has to be repeated here and in the pattern used after the scale changes.
  const std::string bandSizes = "var bandX = " + std::to_string(bandX) + ", bandY = " + std::to_string(bandY) + ";";
  checks.check(bandsScript.find(bandSizes) != std::string::npos &&
                   // The guard every start-up script gets (document_scripts.mjs runs them in frames).
                   bandsScript.starts_with("if (window.top === window) {\n") &&
                   bandsScript.find("mode: \"closed\"") != std::string::npos &&
                   // The prefix the shell takes (the messages posted below), as a script string.
                   bandsScript.find("var prefix = \"\\u001ehlasivo-resize:\";") != std::string::npos,
               "the resize bands' start-up script: top frame only, a closed shadow root, bands of the sizing frame, "
               "the shell's prefix",
               bandSizes);

  // Looked up for both runs: the window-only run needs it to reach the quit entry.
  HWND tray = trayWindowOf(pid);
  if (windowOnly) {
    // This run's engine is older than the filter by request source (HLASIVO_STANDIN_OLD_RUNTIME).
    json filters = state["filters"];
    std::sort(filters.begin(), filters.end());
    checks.check(filters == json::array({"http://hlasivo.localhost/*", "http://ipc.localhost/*"}),
                 "an engine without the filter by request source gets the older filter", filters.dump());
    // This run's notification area refused the icon at start (HLASIVO_STANDIN_TRAY_REFUSE): the
    // client runs on, and adds it when the shell announces itself.
    json calls = call({{"op", "state"}})["tray"];
    // Besides the refused add, the tray window must exist. The later announcement and the menu's
    // mouse messages go to a window, so without it the icon could never be added.
    checks.check(!calls.empty() && calls[0]["action"] == "add" && calls[0]["ok"] == false && tray != nullptr,
                 "an icon the notification area refuses at start leaves the client running", calls.dump());
    // Has to come before the announcement, or the client's second attempt would be refused like
    // the first.
    call({{"op", "tray-accept"}});
    // Only calls after this position count, so the refused attempt at the front of the list cannot
    // satisfy the wait.
    const size_t seen = calls.size();
    // RegisterWindowMessageW gives the same number for the same text in each process of the
    // session, so the driver can send the shell's announcement itself. The broadcast reaches
    // top-level windows.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    bool added = waitFor(
        [&] {
          calls = call({{"op", "state"}})["tray"];
          for (size_t i = seen; i < calls.size(); ++i)
            if (calls[i]["action"] == "add" && calls[i]["ok"] == true) return true;
          return false;
        },
        5000);
    checks.check(added, "\"TaskbarCreated\" adds the icon that was refused", calls.dump());
    // This run leaves through the menu's quit entry, the fourth; the full run ends by closing the
    // window instead. The return must stay here, because what follows needs the invoke key.
    checks.check(chooseTrayEntry(tray, pid, 4), "the quit entry is chosen");
    CloseHandle(pipe);
    return checks.finish();
  }
  // ---- the tray
  checks.check(tray != nullptr, "the tray icon's window exists");
  // Asked for anew, because `state` was taken as soon as the web view had navigated and need not
  // include the icon.
  json trayCalls = call({{"op", "state"}})["tray"];
  checks.check(!trayCalls.empty() && trayCalls[0]["action"] == "add" &&
                   trayCalls[0]["tip"] == "Hlasivo \xE2\x80\x94 Communication Platform" && trayCalls[0]["icon"] == true,
               "the icon was added with its image and tooltip", trayCalls.dump());
  const size_t traySeen = trayCalls.size();
  // Posted to the tray window alone, where the other run uses a broadcast.
  PostMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  waitFor([&] { return call({{"op", "state"}})["tray"].size() > traySeen; }, 5000);
  trayCalls = call({{"op", "state"}})["tray"];
  // Entry `traySeen` is the first call after the announcement. It must be an add with the same
  // tooltip as the original one.
  checks.check(trayCalls.size() > traySeen && trayCalls[traySeen]["action"] == "add" &&
                   trayCalls[traySeen]["tip"] == trayCalls[0]["tip"],
               "\"TaskbarCreated\" adds the icon again", trayCalls.dump());

  // Minimised, the engine is hidden and keeps its bounds (no relayout of the page for a
  // minimised client area); restored, it is shown again at the client area.
  RECT restored{};
  // Taken before minimising, since a minimised window no longer has this client area. The
  // rectangle starts at 0,0, so right and bottom are its width and height.
  GetClientRect(window, &restored);
  const json restoredBounds = json::array({0, 0, restored.right, restored.bottom});
  json engine = call({{"op", "state"}});
  // Marks in the two call lists; `since` later cuts off what was recorded before this part began.
  const size_t boundsSeen = engine["boundsCalls"].size(), visibleSeen = engine["visibleCalls"].size();
  auto since = [](const json& list, size_t from) {
    json out = json::array();
    for (size_t i = from; i < list.size(); ++i) out.push_back(list[i]);
    return out;
  };
  ShowWindow(window, SW_MINIMIZE);
  // Two waits, because the window is iconic before the engine has necessarily been told. The
  // engine's state is read only after both.
  waitFor([&] { return IsIconic(window) != FALSE; }, 5000);
  waitFor([&] { return call({{"op", "state"}})["visible"] == false; }, 3000);
  engine = call({{"op", "state"}});
  json minimisedBounds = since(engine["boundsCalls"], boundsSeen);
  // Comparing with exactly [false] also catches a second hide or a short show in between. The
  // bounds list must not have grown at all.
  checks.check(
      engine["visible"] == false && since(engine["visibleCalls"], visibleSeen) == json::array({false}) &&
          minimisedBounds.empty(),
      "minimised, the engine is hidden and given no bounds",
      "visibility " + since(engine["visibleCalls"], visibleSeen).dump() + ", bounds " + minimisedBounds.dump());
  // The reveal belongs to the button going up. Press and release are sent apart, with a pause, so
  // that a reveal on the press would be noticed.
  PostMessageW(tray, kMsgTray, 1, WM_LBUTTONDOWN);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  checks.check(IsIconic(window) != FALSE, "pressing the left button alone does not reveal the window");
  PostMessageW(tray, kMsgTray, 1, WM_LBUTTONUP);
  checks.check(waitFor([&] { return !IsIconic(window) && IsWindowVisible(window); }, 5000),
               "releasing the left button reveals the minimised window");
  waitFor([&] { return call({{"op", "state"}})["visible"] == true; }, 3000);
  engine = call({{"op", "state"}});
  json boundsAfter = since(engine["boundsCalls"], boundsSeen);
  bool onlyRestored = true;
  // Bounds may be set more than once on the way back, but each time to the same rectangle as
  // before minimising; an intermediate size would make the page lay itself out for it.
  for (auto& b : boundsAfter) onlyRestored = onlyRestored && b == restoredBounds;
  checks.check(engine["visible"] == true && since(engine["visibleCalls"], visibleSeen) == json::array({false, true}) &&
                   engine["bounds"] == restoredBounds && onlyRestored,
               "restored, the engine is shown again with the client area's bounds",
               "visibility " + since(engine["visibleCalls"], visibleSeen).dump() + ", bounds " + boundsAfter.dump() +
                   ", client " + restoredBounds.dump());
  {
    const HWND browser = reinterpret_cast<HWND>(uintptr_t(engine.value("browser", uint64_t(0))));
    const DWORD uiThread = GetWindowThreadProcessId(window, nullptr);
    // `browser` is tested first, since a missing handle would otherwise equal a null focus and the
    // check would pass with no window focused.
    checks.check(waitFor([&] { return browser && focusOfThread(uiThread) == browser; }, 5000),
                 "revealed from the tray, the keys go to the page (the engine has the keyboard focus)");
  }

  // Mute and deafen reach a page listening for them.
  auto listen = [&](const std::string& event, const json& target, int handler) {
    // Registers over the custom protocol with the real key and the service's origin. `handler` is
    // a callback number like those of the calls, so each listener gets one of its own.
    return ipcRequest("plugin:event|listen", key, kService,
                      json{{"event", event}, {"target", target}, {"handler", handler}}.dump());
  };
  r = listen("tray-mute-toggle", {{"kind", "Any"}}, 4001);
  checks.check(header(r, "Hlasivo-Response") == "ok", "the page listens for tray-mute-toggle", r.dump());
  listen("tray-deafen-toggle", {{"kind", "Any"}}, 4002);
  // The mark is taken after both registrations, so scripts evaluated for those do not count as
  // deliveries.
  before = executedCount();
  checks.check(chooseTrayEntry(tray, pid, 2), "the tray menu opens and closes on a choice (mute)");
  waitFor([&] { return executedSince(before).find("tray-mute-toggle") != std::string::npos; }, 5000);
  scripts = executedSince(before);
  checks.check(scripts.find("{event: 'tray-mute-toggle', payload: null}") != std::string::npos,
               "the mute entry delivers tray-mute-toggle to the page", scripts);
  before = executedCount();
  // Counted from the top, mute is entry 2, deafen 3 and quit 4. A new entry above them moves these
  // numbers in both runs.
  chooseTrayEntry(tray, pid, 3);
  waitFor([&] { return executedSince(before).find("tray-deafen-toggle") != std::string::npos; }, 5000);
  scripts = executedSince(before);
  checks.check(scripts.find("{event: 'tray-deafen-toggle', payload: null}") != std::string::npos,
               "the deafen entry delivers tray-deafen-toggle to the page", scripts);

  // ---- large results through a result channel
  // A command's answer over the message transport too large for a script is parked and the
  // page fetches it with the channel-id header over the engine's resource interception.
  auto post = [&](const std::string& command, const json& payload, int callback) {
    // The message form of a call, like `message` above but with any command and payload, and sent
    // with the right key from the service's page.
    json text = {{"cmd", command},     {"callback", callback},      {"error", callback + 1},
                 {"payload", payload}, {"options", json::object()}, {"__invokeKey", key}};
    return call({{"op", "message"}, {"source", kService + "/app"}, {"text", text.dump()}});
  };
  // Does what the page's script does with a parked answer: it calls the channel fetch and names
  // the payload in the Hlasivo-Channel-Id header.
  auto fetchParked = [&](const std::string& dataId) {
    return ipcRequest("plugin:__hlasivo_channel|fetch", key, kService, "{}", "POST", 10000,
                      json::array({{"Hlasivo-Channel-Id", dataId}}));
  };
  // Identifiers that need escaping in a script: quotes, backslashes, line separators, markup,
  // characters outside the basic plane.
  const std::string tricky = "'\"\\ \xE2\x80\xA8\xE2\x80\xA9 </script> \xF0\x9F\x8E\x99\xEF\xB8\x8F \xC5\xBE\n\t";
  json items = json::array(), ids = json::array();
  for (int i = 0; i < 120; ++i) {
    // Each identifier ends in 80 to 86 fill characters, so 120 of them exceed 9600 bytes and the
    // answer is certain to pass the 8191 named in the case below. The number in front keeps them
    // distinct, and the changing length makes a shifted or swapped item visible.
    std::string id = "item-" + std::to_string(i) + "-" + tricky + "-" + std::string(size_t(80 + i % 7), 'x');
    items.push_back({{"id", id}, {"text", "Polo\xC5\xBEka " + std::to_string(i)}});
    ids.push_back(id);
  }
  r = ipcRequest("plugin:menu|new", key, kService, json{{"kind", "Menu"}, {"options", {{"items", items}}}}.dump());
  // With exceptions turned off, text that is no JSON gives a discarded value, for which is_array()
  // is false. The check then fails and the run goes on.
  json made = json::parse(unhex(r.value("body_hex", "")), nullptr, false);
  checks.check(header(r, "Hlasivo-Response") == "ok" && made.is_array() && !made.empty(),
               "a menu of 120 items with tricky identifiers is made", r.dump().substr(0, 300));
  // The answer is an array whose first element is the resource id that later calls pass as "rid".
  // When the menu was not made it is null, so the calls that use it fail their own checks.
  const json rid = made.is_array() && !made.empty() ? made[0] : json(nullptr);

  // Raw bytes: an image's pixels (every byte value) come back through the same path.
  std::string pixels(64 * 16 * 4, '\0');
  // 7 has no factor in common with 256, so each stretch of 256 bytes holds every value once,
  // starting 3, 10, 17. The 4096 bytes run through this 16 times, which covers zero bytes, quotes
  // and invalid UTF-8.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = char((i * 7 + 3) & 255);
  json rgba = json::array();
  // Read as unsigned char, so bytes from 128 up go out as 128 to 255 and not as negative numbers.
  for (unsigned char c : pixels) rgba.push_back(int(c));
  r = ipcRequest("plugin:image|new", key, kService, json{{"rgba", rgba}, {"width", 64}, {"height", 16}}.dump());
  const json image = json::parse(unhex(r.value("body_hex", "")), nullptr, false);
  checks.check(header(r, "Hlasivo-Response") == "ok" && image.is_number(), "an image of 4096 bytes is made", r.dump());

  struct LargeCase {
    const char* name;
    std::string command;
    json payload;
    int callback;
    std::string contentType;
    // Compares the fetched body with what was sent. The lambdas refer to `ids` and `pixels`, and
    // the navigation cases use the first entry again, so these must keep living beside the table.
    std::function<bool(const std::string&)> whole;
  } largeCases[] = {
      {"a JSON result above 8191 bytes",
       "plugin:menu|items",
       {{"rid", rid}, {"kind", "Menu"}},
       5101,
       "application/json",
       [&](const std::string& body) {
         json got = json::parse(body, nullptr, false);
         if (!got.is_array() || got.size() != ids.size()) return false;
         // Element 1 of each returned item is its identifier. Order and count must match as well,
         // so a lost or reordered item fails.
         for (size_t i = 0; i < ids.size(); ++i)
           if (got[i][1] != ids[i]) return false;
         return true;
       }},
      {"a raw result above 1023 bytes",
       "plugin:image|rgba",
       {{"rid", image}},
       5201,
       "application/octet-stream",
       [&](const std::string& body) { return body == pixels; }},
  };
  for (auto& c : largeCases) {
    before = executedCount();
    post(c.command, c.payload, c.callback);
    // The literal word `response` in the callback shows that the script passes on what it fetched.
    // An answer written straight into the script would have the value in that place.
    const std::string answer = "runCallback(" + std::to_string(c.callback) + ", response)";
    waitFor([&] { return executedSince(before).find(answer) != std::string::npos; }, 5000);
    scripts = executedSince(before);
    const std::string dataId = parkedIdFor(scripts, answer);
    // The size limit covers all scripts since the mark, so a payload that was parked and also
    // written out would be noticed.
    checks.check(!dataId.empty() && scripts.size() < 4096,
                 std::string(c.name) + " is parked, not written into a script", scripts.substr(0, 400));
    r = fetchParked(dataId);
    std::string body = unhex(r.value("body_hex", ""));
    checks.check(r.value("status", 0) == 200 && header(r, "Hlasivo-Response") == "ok" &&
                     header(r, "Content-Type") == c.contentType && c.whole(body),
                 std::string(c.name) + " arrives whole through the channel fetch over resource interception",
                 std::to_string(body.size()) + " bytes, " + header(r, "Content-Type"));
    // The second fetch with the same id must fail: the first one has taken the payload out.
    r = fetchParked(dataId);
    checks.check(header(r, "Hlasivo-Response") == "error" && unhex(r.value("body_hex", "")) == "\"data not found\"",
                 std::string(c.name) + ": a parked payload is fetched once", r.dump());
  }

  // ---- a new document: the engine's ContentLoading reaches the core, and what the old document
  // left parked is not handed to the new one; a same-document navigation keeps it.
  {
    const auto& c = largeCases[0];
    // Requests the large menu answer again and returns the id under which it was parked, without
    // fetching it. It moves `before`, and gives an empty id if no such answer comes within five
    // seconds.
    auto park = [&](int callback) {
      before = executedCount();
      post(c.command, c.payload, callback);
      const std::string answer = "runCallback(" + std::to_string(callback) + ", response)";
      waitFor([&] { return executedSince(before).find(answer) != std::string::npos; }, 5000);
      return parkedIdFor(executedSince(before), answer);
    };
    // Two of the cases that make a new document end at the address they started from, so comparing
    // addresses could not tell them from the same-document cases. The count of documents does.
    struct NavigationCase {
      const char* name;
      std::vector<std::string> uris;  // the addresses gone to, in order
      bool sameDocument, fetched;
    } navigationCases[] = {
        {"a fragment navigation (same document)", {kService + "/app#settings"}, true, true},
        {"the history API back to the address (same document)", {kService + "/app"}, true, true},
        {"a reload (a new document at the same address)", {kService + "/app"}, false, false},
        {"a navigation to another page of the service and back",
         {kService + "/login", kService + "/app"},
         false,
         false},
    };
    int callback = 5701;
    for (auto& n : navigationCases) {
      const int documents = call({{"op", "state"}}).value("documents", 0);
      const std::string dataId = park(callback);
      // Steps by two because a call also uses the number after its callback. The four cases take
      // 5701, 5703, 5705 and 5707, and the last park below takes 5709.
      callback += 2;
      for (auto& uri : n.uris) call({{"op", "navigate"}, {"uri", uri}, {"same_document", n.sameDocument}});
      const int now = call({{"op", "state"}}).value("documents", 0);
      r = fetchParked(dataId);
      const bool got = header(r, "Hlasivo-Response") == "ok" && c.whole(unhex(r.value("body_hex", "")));
      const bool refused =
          header(r, "Hlasivo-Response") == "error" && unhex(r.value("body_hex", "")) == "\"data not found\"";
      // The count of documents is part of the condition: it must be unchanged where the payload
      // survives and higher where it does not. A navigation that did not do what its case says
      // therefore cannot pass.
      checks.check(!dataId.empty() && (n.fetched ? got && now == documents : refused && now > documents),
                   std::string(n.name) + (n.fetched ? ": a payload parked before it is still fetched"
                                                    : ": a payload parked by the old document is not fetched"),
                   "data id '" + dataId + "', documents " + std::to_string(documents) + " -> " + std::to_string(now) +
                       ": " + r.dump().substr(0, 300));
    }
    // The new document's own payloads come as before.
    const std::string dataId = park(callback);
    r = fetchParked(dataId);
    checks.check(header(r, "Hlasivo-Response") == "ok" && c.whole(unhex(r.value("body_hex", ""))),
                 "after the navigations, the document shown parks and fetches its own payloads",
                 r.dump().substr(0, 300));
  }

  // ---- the page's menu as a Win32 popup menu
  // Its items answer through a page channel; the first one's identifier is far above what a
  // script carries, so its activation is parked and fetched as well.
  const std::string bigId = "big-" + tricky + std::string(9000, 'y');
  // The number after the colon is the callback that receives the item's activations; the checks
  // below look for runCallback(5301 and runCallback(5302. Each item has its own, so the text shows
  // which one was chosen.
  const std::string handler = "__CHANNEL__:5301";
  r = ipcRequest(
      "plugin:menu|new", key, kService,
      json{{"kind", "Menu"},
           {"options",
            {{"items", json::array({{{"id", bigId}, {"text", "Prvn\xC3\xAD polo\xC5\xBEka"}, {"handler", handler}},
                                    {{"id", "popup-second"},
                                     {"text", "Druh\xC3\xA1 polo\xC5\xBEka"},
                                     {"handler", "__CHANNEL__:5302"}}})}}}}
          .dump());
  made = json::parse(unhex(r.value("body_hex", "")), nullptr, false);
  const json popupRid = made.is_array() && !made.empty() ? made[0] : json(nullptr);
  checks.check(header(r, "Hlasivo-Response") == "ok" && !popupRid.is_null(), "the page makes a menu for a popup",
               r.dump().substr(0, 300));
  POINT origin{0, 0};
  // The page gives places relative to the client area, while a menu's rectangle is in screen
  // coordinates.
  ClientToScreen(window, &origin);
  struct PopupCase {
    const char* name;
    json at;                // where the page asks for it (null: at the pointer)
    int downs;              // the entry chosen (0: the menu is dismissed)
    std::string delivered;  // what the items' channels receive (empty: nothing)
  } popupCases[] = {
      {"at a place in the window, the first entry", {{"Logical", {{"x", 120}, {"y", 80}}}}, 1, "parked"},
      {"at the pointer, the second entry", nullptr, 2, "runCallback(5302, {message: \"popup-second\", index: 0})"},
      {"dismissed with Escape", {{"Physical", {{"x", 300}, {"y", 200}}}}, 0, ""},
  };
  for (auto& c : popupCases) {
    json args = {{"rid", popupRid}, {"kind", "Menu"}, {"window", "main"}};
    if (!c.at.is_null()) args["at"] = c.at;
    POINT cursor{};
    // Read just before the call, as the case without a place is measured against the pointer.
    GetCursorPos(&cursor);
    before = executedCount();
    r = ipcRequest("plugin:menu|popup", key, kService, args.dump());
    // The answer must come before the driver has touched the menu, so the client may not hold it
    // back until the menu closes.
    checks.check(header(r, "Hlasivo-Response") == "ok" && unhex(r.value("body_hex", "")) == "null",
                 std::string("menu|popup ") + c.name + ": the call is answered", r.dump());
    HWND menu = nullptr;
    bool shown = waitFor([&] { return (menu = popupMenuOf(pid)) != nullptr; }, 10000);
    RECT placed{};
    if (menu) GetWindowRect(menu, &placed);
    POINT expected = cursor;
    // contains() is false on null, so the pointer's place stays as the expected one for that case.
    // Logical places are scaled and physical ones are not: at 144 DPI the logical 120,80 lies
    // 180,120 from the origin, and 300,200 stays 300,200.
    if (c.at.contains("Logical"))
      expected = {origin.x + MulDiv(c.at["Logical"]["x"], int(dpi), 96),
                  origin.y + MulDiv(c.at["Logical"]["y"], int(dpi), 96)};
    else if (c.at.contains("Physical"))
      expected = {origin.x + c.at["Physical"]["x"].get<int>(), origin.y + c.at["Physical"]["y"].get<int>()};
    // Two pixels of tolerance on each axis allow for the menu's own border.
    checks.check(shown && std::abs(placed.left - expected.x) <= 2 && std::abs(placed.top - expected.y) <= 2,
                 std::string("menu|popup ") + c.name + ": a Win32 popup menu opens where asked",
                 std::to_string(placed.left) + "," + std::to_string(placed.top) + " expected " +
                     std::to_string(expected.x) + "," + std::to_string(expected.y));
    // Without a menu there is no window to send keys to, and the failed check has already recorded
    // it.
    if (!shown) continue;
    checks.check(chooseInMenu(menu, pid, c.downs), std::string("menu|popup ") + c.name + ": the menu closes");
    if (c.delivered.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      scripts = executedSince(before);
      // The shortened prefix matches 5301 as well as 5302, so an activation of either item is
      // caught.
      checks.check(scripts.find("runCallback(530") == std::string::npos,
                   std::string("menu|popup ") + c.name + ": nothing reaches the page", scripts.substr(0, 400));
    } else if (c.delivered == "parked") {
      // The index counts the messages of one channel. Each item has its own channel and is chosen
      // once, so it is 0 both here and for the second item.
      const std::string answer = "runCallback(5301, {message: response, index: 0})";
      waitFor([&] { return executedSince(before).find(answer) != std::string::npos; }, 5000);
      const std::string dataId = parkedIdFor(executedSince(before), answer);
      r = fetchParked(dataId);
      json got = json::parse(unhex(r.value("body_hex", "")), nullptr, false);
      checks.check(
          !dataId.empty() && got == bigId,
          std::string("menu|popup ") + c.name + ": the item's 9 kB identifier reaches the page's channel whole",
          "data id '" + dataId + "', " + std::to_string(r.value("body_hex", "").size() / 2) + " bytes");
    } else {
      waitFor([&] { return executedSince(before).find(c.delivered) != std::string::npos; }, 5000);
      scripts = executedSince(before);
      checks.check(
          scripts.find(c.delivered) != std::string::npos && scripts.find("runCallback(5301") == std::string::npos,
          std::string("menu|popup ") + c.name + ": that item, and only it, reaches its channel",
          scripts.substr(0, 400));
    }
  }

  // ---- window events from Win32 messages, as the page hears them
  const char* eventNames[] = {"hlasivo://resize", "hlasivo://move",         "hlasivo://focus",
                              "hlasivo://blur",   "hlasivo://scale-change", "hlasivo://theme-changed"};
  int handlerId = 4100;
  // Takes the numbers 4100 to 4105, one for each event. The listeners stay registered for the rest
  // of the document's life.
  for (const char* name : eventNames) listen(name, {{"kind", "Window"}, {"label", "main"}}, handlerId++);
  // A window of the driver's own takes the activation away.
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  // The client must be the active window before the cases start, or activating `other` would cause
  // no loss of focus to report. The pause lets events of this activation pass before the first
  // mark.
  SetForegroundWindow(window);
  waitFor([&] { return GetForegroundWindow() == window; }, 5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  GetWindowRect(window, &rect);
  const int w0 = rect.right - rect.left, h0 = rect.bottom - rect.top;
  const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // Writes the actual per-user value from which apps learn light or dark. The last theme case sets
  // it to 1, and that is what remains after the run.
  auto setTheme = [&](DWORD light) {
    RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
  };
  auto settingChanged = [&](const wchar_t* area) {
    DWORD_PTR result = 0;
    // Sent with a timeout, so a hung window elsewhere on the desktop cannot stop the test, and by
    // the time it returns the client has normally handled the change.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area), SMTO_ABORTIFHUNG, 5000,
                        &result);
  };
  auto dpiChanged = [&](int newDpi, const RECT& suggested) {
    // The lParam of WM_DPICHANGED is a pointer to the suggested rectangle, so the four numbers
    // travel in the command and not an address in the driver's memory. Both halves of wParam hold
    // the DPI, for x and y.
    call({{"op", "send"},
          {"hwnd", reinterpret_cast<uintptr_t>(window)},
          {"message", WM_DPICHANGED},
          {"wparam", MAKEWPARAM(newDpi, newDpi)},
          {"rect", {suggested.left, suggested.top, suggested.right, suggested.bottom}}});
  };
  const int x1 = rect.left + 40, y1 = rect.top + 30, w1 = w0 - 200, h1 = h0 - 100;
  // 144 DPI is 3/2 of 96, so the scaled rectangle is half as large again at the same corner. Going
  // back to `unscaled` leaves the window at w1 x h1, which the later checks of the engine's bounds
  // count on.
  const RECT scaled{x1, y1, x1 + w1 * 3 / 2, y1 + h1 * 3 / 2}, unscaled{x1, y1, x1 + w1, y1 + h1};
  auto sizeJson = [](int w, int h) { return json{{"width", w}, {"height", h}}; };
  // The order of the cases matters. The second 144 DPI case is only a repetition because the first
  // came before it, and the case for another settings area already writes the dark value, which
  // the next case then announces without writing.
  struct EventCase {
    const char* name;
    std::function<void()> act;
    std::string event;  // what must arrive (empty: nothing of the listened events)
    json payload;
    std::vector<std::string> absent;  // what must not arrive
  } eventCases[] = {
      {"SetWindowPos to a new size",
       [&] { SetWindowPos(window, nullptr, 0, 0, w1, h1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); },
       "hlasivo://resize",
       sizeJson(w1, h1),
       {"hlasivo://move"}},
      {"SetWindowPos to a new place",
       [&] { SetWindowPos(window, nullptr, x1, y1, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); },
       "hlasivo://move",
       json{{"x", x1}, {"y", y1}},
       {"hlasivo://resize"}},
      {"another window activated", [&] { SetForegroundWindow(other); }, "hlasivo://blur", nullptr, {"hlasivo://focus"}},
      {"the window activated again",
       [&] { SetForegroundWindow(window); },
       "hlasivo://focus",
       nullptr,
       {"hlasivo://blur"}},
      // The engine loses the focus to the window itself and gets it back (the client's own
      // move): the window never stopped being the active one.
      {"the focus given to the top-level window",
       [&] {
         call({{"op", "focus-window"}});
       },
       "",
       nullptr,
       {"hlasivo://blur", "hlasivo://focus"}},
      {"WM_DPICHANGED to 144 DPI",
       [&] { dpiChanged(144, scaled); },
       "hlasivo://scale-change",
       json{{"scaleFactor", 1.5}, {"size", sizeJson(w1 * 3 / 2, h1 * 3 / 2)}},
       {}},
      {"WM_DPICHANGED at the same DPI", [&] { dpiChanged(144, scaled); }, "", nullptr, {"hlasivo://scale-change"}},
      {"WM_DPICHANGED back to 96 DPI",
       [&] { dpiChanged(96, unscaled); },
       "hlasivo://scale-change",
       json{{"scaleFactor", 1.0}, {"size", sizeJson(w1, h1)}},
       {}},
      {"a setting change of another area",
       [&] { setTheme(0), settingChanged(L"Environment"); },
       "",
       nullptr,
       {"hlasivo://theme-changed"}},
      {"\"ImmersiveColorSet\" with apps in the dark",
       [&] { settingChanged(L"ImmersiveColorSet"); },
       "hlasivo://theme-changed",
       "dark",
       {}},
      {"\"ImmersiveColorSet\" with apps in the light",
       [&] { setTheme(1), settingChanged(L"ImmersiveColorSet"); },
       "hlasivo://theme-changed",
       "light",
       {}},
  };
  for (auto& c : eventCases) {
    before = executedCount();
    c.act();
    // Looks for the name alone, so an event with a wrong payload ends the wait at once and is
    // reported as it came.
    auto seen = [&](const std::string& name) {
      for (auto& [event, payload] : deliveries(executedFrom(before)))
        if (event == name) return true;
      return false;
    };
    // A predicate that is always false is used in place of a plain sleep, because waitFor keeps
    // handling the messages of the driver's own window.
    if (c.event.empty())
      waitFor([] { return false; }, 700);
    else
      waitFor([&] { return seen(c.event); }, 5000);
    auto events = deliveries(executedFrom(before));
    // Where no event is expected the verdict starts as good; otherwise it takes an event with both
    // the right name and the right payload.
    bool ok = c.event.empty();
    for (auto& [event, payload] : events) {
      if (event == c.event && payload == c.payload) ok = true;
      for (auto& not_ : c.absent)
        if (event == not_) ok = false;
    }
    checks.check(ok,
                 std::string(c.name) + ": " + (c.event.empty() ? "nothing" : c.event + " " + c.payload.dump()) +
                     " reaches the page",
                 describe(events));
  }
  {
    // The scale changed to 144 DPI and back: the page's resize bands were given the sizing
    // frame's widths at each (posted to the document shown), and documents created later get
    // the script for the scale now in place of the old one.
    json engine = call({{"op", "state"}});
    auto widths = [](int dpi) {
      return std::to_string(GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi)) + "," +
             std::to_string(GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi));
    };
    // The escape \x1E ends at the h, which is no hex digit. A prefix that began with a letter from
    // a to f would be swallowed into the escape.
    const std::string head = "\x1Ehlasivo-resize:bands:";
    // Three WM_DPICHANGED messages were sent and two posts are expected: the repeated 144 DPI must
    // not post again.
    checks.check(engine["posted"] == json::array({head + widths(144), head + widths(96)}),
                 "a scale change posts the bands' new widths to the page, once per new scale", engine["posted"].dump());
    // `bandsSizes` collects the bands' scripts ever registered, `liveBands` those still
    // registered.
    std::vector<std::string> bandsSizes, liveBands;
    auto sizesOf = [](const std::string& script) {
      std::smatch m;
      return std::regex_search(script, m, std::regex("var bandX = (\\d+), bandY = (\\d+);"))
                 ? m[1].str() + "," + m[2].str()
                 : std::string("?");
    };
    for (auto& script : engine["initScripts"])
      if (script.get<std::string>().find("hlasivo-resize:") != std::string::npos) bandsSizes.push_back(sizesOf(script));
    for (auto& script : engine["liveScripts"])
      if (script.get<std::string>().find("hlasivo-resize:") != std::string::npos) liveBands.push_back(sizesOf(script));
    // The script was registered three times, at 96, 144 and 96 DPI, and one copy is left. The two
    // that were removed explain the + 2, which also shows that no other start-up script was taken
    // away. The widths at both ends assume that this run started at 96 DPI.
    checks.check(bandsSizes == std::vector<std::string>{widths(96), widths(144), widths(96)} &&
                     liveBands == std::vector<std::string>{widths(96)} &&
                     engine["liveScripts"].size() + 2 == engine["initScripts"].size(),
                 "each scale change replaces the bands' start-up script with one at the new scale",
                 json(bandsSizes).dump() + ", live " + json(liveBands).dump());
  }
  {
    // Keyboard focus: after each way the window gets the focus, the keys go to the engine's
    // own window (the browser's), never to the top-level window where the page gets none.
    const DWORD uiThread = GetWindowThreadProcessId(window, nullptr);
    const HWND browser = reinterpret_cast<HWND>(uintptr_t(call({{"op", "state"}}).value("browser", uint64_t(0))));
    auto focusOf = [&] { return focusOfThread(uiThread); };
    auto focusName = [&] {
      HWND f = focusOf();
      return f ? std::to_string(reinterpret_cast<uintptr_t>(f)) + " " + narrowText(classOf(f)) : std::string("none");
    };
    struct FocusCase {
      const char* name;
      std::function<void()> act;
    } focusCases[] = {
        {"another window activated, then the client's again",
         [&] {
           SetForegroundWindow(other);
           // The wait makes sure the activation has really left the client; otherwise the next
           // call might change nothing and the case would prove nothing.
           waitFor([&] { return GetForegroundWindow() == other; }, 5000);
           SetForegroundWindow(window);
         }},
        {"the focus given to the top-level window inside the client",
         [&] {
           call({{"op", "focus-window"}});
         }},
    };
    for (auto& c : focusCases) {
      c.act();
      const bool inEngine = waitFor([&] { return browser && focusOf() == browser; }, 5000);
      checks.check(inEngine, std::string("keyboard focus: ") + c.name + ": the keys go to the page", focusName());
    }
    json events = call({{"op", "state"}})["focusEvents"];
    checks.check(!events.empty() && events.back() == "got", "the engine last reported that it got the focus",
                 events.dump());
  }
  {
    // The engine and its host window followed every size change.
    json bounds = call({{"op", "state"}})["bounds"];
    RECT hostRect{};
    GetClientRect(reinterpret_cast<HWND>(uintptr_t(state.value("parent", uint64_t(0)))), &hostRect);
    // w1 x h1 is the size left by the return to 96 DPI. The host is measured through the handle
    // from the start-up state, so this also needs the host window to be the original one.
    checks.check(bounds == json::array({0, 0, w1, h1}) && hostRect.right == w1 && hostRect.bottom == h1,
                 "the host child window and the engine's bounds follow the window's size",
                 bounds.dump() + ", host " + std::to_string(hostRect.right) + " x " + std::to_string(hostRect.bottom));
  }
  {
    // A move is told to the engine, which places its popups (select lists, autofill, the
    // input method's window) by the parent window only when told it moved.
    const int moves = call({{"op", "state"}}).value("parentMoves", 0);
    GetWindowRect(window, &rect);
    SetWindowPos(window, nullptr, rect.left + 24, rect.top + 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The result is taken before the window is moved back, so the count must have risen through
    // the first move.
    const bool told = waitFor([&] { return call({{"op", "state"}}).value("parentMoves", 0) > moves; }, 5000);
    SetWindowPos(window, nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    checks.check(told, "a move of the window is told to the engine (NotifyParentWindowPositionChanged)");
  }
  {
    // Maximised, the frameless window leaves an auto-hide taskbar a strip of its edge to be
    // revealed from (here one at the top, where the maximised window reaches the monitor's edge).
    auto maximisedClient = [&](int edge) {
      call({{"op", "auto-hide-taskbar"}, {"edge", edge}});
      ShowWindow(window, SW_MAXIMIZE);
      waitFor([&] { return IsZoomed(window) != FALSE; }, 5000);
      RECT c{};
      GetClientRect(window, &c);
      MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&c), 2);
      ShowWindow(window, SW_RESTORE);
      waitFor([&] { return !IsZoomed(window); }, 5000);
      return json::array({c.left, c.top, c.right, c.bottom});
    };
    const json plain = maximisedClient(-1), withBar = maximisedClient(ABE_TOP);
    // Withdrawn again, so the later cases do not run with a taskbar in place.
    call({{"op", "auto-hide-taskbar"}, {"edge", -1}});
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    // Only the top may differ between the two, by 2 pixels; the other three sides are compared
    // with the run without a bar.
    checks.check(plain[1] == monitor.rcMonitor.top &&
                     withBar == json::array({plain[0], monitor.rcMonitor.top + 2, plain[2], plain[3]}),
                 "maximised, the window keeps a 2-pixel strip off an auto-hide taskbar's edge, and only there",
                 "without " + plain.dump() + ", with a bar at the top " + withBar.dump());
  }
  DestroyWindow(other);

  // ---- resizing from the page's bands: their private message starts the system's sizing
  // loop (seen from outside as the client's UI thread in a move-size loop), for the document
  // the view shows, a known edge and the primary button held; it never reaches the core.
  {
    const DWORD uiThread = GetWindowThreadProcessId(window, nullptr);
    // Reads the move-size flag of the client's UI thread, so the loop is noticed while the client
    // is still inside it. A failed query counts as no loop.
    auto sizing = [&] {
      GUITHREADINFO info{};
      info.cbSize = sizeof info;
      return GetGUIThreadInfo(uiThread, &info) && (info.flags & GUI_INMOVESIZE);
    };
    // SendInput changes the button state that the whole desktop sees. A press must therefore be
    // followed by its release, or the next case starts with the button held.
    auto button = [](DWORD flag) {
      INPUT input{};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = flag;
      SendInput(1, &input, sizeof input);
    };
    // The first two cases must start a loop. Each of the other four spoils one condition: the
    // edge's name twice, the sending document, and the button.
    struct ResizeCase {
      const char* name;
      std::string edge, source;
      bool buttonDown, starts;
    } resizeCases[] = {
        {"a press in the left band", "left", kService + "/app", true, true},
        {"a press in the bottom-right corner", "bottom-right", kService + "/app", true, true},
        {"an unknown edge", "sideways", kService + "/app", true, false},
        {"an edge with more after it", "left ", kService + "/app", true, false},
        {"a document other than the one the view shows", "left", "https://elsewhere.example/app", true, false},
        {"the button released before the message came", "left", kService + "/app", false, false},
    };
    GetWindowRect(window, &rect);
    const RECT resting = rect;
    for (auto& c : resizeCases) {
      // The press in the middle of the window, where the window's own hit-testing starts no
      // loop (under Wine, a press on the border itself would): a loop comes from the message.
      SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (c.buttonDown) button(MOUSEEVENTF_LEFTDOWN);
      before = executedCount();
      call({{"op", "message"}, {"source", c.source}, {"text", "\x1Ehlasivo-resize:" + c.edge}});
      // Where a loop is expected the wait ends as soon as it starts; where none is expected, 700
      // ms must pass without one.
      const bool started = waitFor(sizing, c.starts ? 5000 : 700);
      // The button going up ends the loop, as it ends a drag of the border.
      if (c.buttonDown) button(MOUSEEVENTF_LEFTUP);
      bool ended = waitFor([&] { return !sizing(); }, 3000);
      // `ended` keeps the failure even when Escape then helps. Escape is there for the cases that
      // follow, which need a window that is not being sized.
      if (!ended) {
        PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
        waitFor([&] { return !sizing(); }, 3000);
      }
      scripts = executedSince(before);
      // The core would answer a message it cannot read on the page's console. (The window's
      // own events may come while the loop runs.)
      const bool core =
          scripts.find("console.error") != std::string::npos || scripts.find("hlasivo-resize") != std::string::npos;
      checks.check(started == c.starts && ended && !core,
                   std::string(c.name) +
                       (c.starts ? ": the sizing loop starts and ends with the button" : ": no sizing loop") +
                       "; nothing reaches the core",
                   std::string(started ? "sizing" : "not sizing") + (ended ? "" : ", never ended") +
                       (core ? ", evaluated: " + scripts.substr(0, 300) : ""));
      // A stale pointer position may have moved the border meanwhile: each case starts from
      // the same place.
      SetWindowPos(window, nullptr, resting.left, resting.top, resting.right - resting.left,
                   resting.bottom - resting.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The page's drag: the system's move loop starts while the primary button is held, which
    // with the buttons swapped is the physical right one (GetAsyncKeyState reads physical
    // buttons).
    struct DragCase {
      const char* name;
      bool swapped;
      DWORD down, up;
      bool starts;
    } dragCases[] = {
        {"the left button held", false, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, true},
        {"buttons swapped, the right (primary) button held", true, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, true},
        {"buttons swapped, the left (secondary) button held", true, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, false},
    };
    for (auto& c : dragCases) {
      // Set for each case and taken back right after it, so that a failed case does not leave the
      // buttons swapped for the next.
      call({{"op", "swap-buttons"}, {"swap", c.swapped}});
      SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The button must be down before the call arrives, because the client looks at its state
      // then. It is released only after the wait for the loop.
      button(c.down);
      r = ipcRequest("plugin:window|start_dragging", key, kService);
      const bool answered = header(r, "Hlasivo-Response") == "ok";
      // The call has to be answered in either case; whether the loop starts is judged separately,
      // from outside.
      const bool started = waitFor(sizing, c.starts ? 5000 : 700);
      button(c.up);
      // (Wine's move loop ends on the left button's release only: Escape ends it otherwise.)
      if (!waitFor([&] { return !sizing(); }, 3000)) PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
      const bool ended = waitFor([&] { return !sizing(); }, 3000);
      call({{"op", "swap-buttons"}, {"swap", false}});
      checks.check(answered && started == c.starts && ended,
                   std::string("start_dragging, ") + c.name + (c.starts ? ": the move loop starts" : ": no move loop"),
                   std::string(started ? "moving" : "not moving") + (ended ? "" : ", never ended") +
                       (answered ? "" : ", answer " + r.dump()));
      SetWindowPos(window, nullptr, resting.left, resting.top, resting.right - resting.left,
                   resting.bottom - resting.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  // ---- a failed engine process: the page's renderer gone, a reload; the browser process gone,
  // new engine objects in the same host window at the page shown; other processes (frames,
  // the GPU, an unresponsive renderer) left to the engine; a crash loop ends after three
  // recoveries within a minute.
  {
    // The values go out unchanged as "kind" in the process-failed command, so they must agree with
    // what the engine makes of those numbers.
    enum Kind { Browser = 0, Render = 1, Unresponsive = 2, FrameRender = 3, Gpu = 6 };
    auto engineState = [] { return call({{"op", "state"}}); };
    auto fail = [](int kind) { call({{"op", "process-failed"}, {"kind", kind}}); };
    json s0 = engineState();
    fail(Render);
    bool reloaded = waitFor(
        [&] {
          json now = engineState();
          return now["reloads"] == s0["reloads"].get<int>() + 1 && now["documents"] == s0["documents"].get<int>() + 1;
        },
        5000);
    checks.check(reloaded, "the page's renderer gone, the page is reloaded as a new document",
                 engineState()["reloads"].dump());
    json s1 = engineState();
    // These failures must leave both counts alone. They do not use up a recovery either, which the
    // count at the end of this block depends on.
    for (int kind : {FrameRender, Gpu, Unresponsive}) fail(kind);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    json s2 = engineState();
    checks.check(s2["reloads"] == s1["reloads"] && s2["environments"] == s1["environments"],
                 "a frame's renderer, the GPU process or an unresponsive renderer: left to the engine",
                 s2["reloads"].dump() + " reloads, " + s2["environments"].dump() + " environments");
    const std::string shown = s2["navigated"];
    fail(Browser);
    bool remade = waitFor(
        [&] {
          json now = engineState();
          // One new environment and one new controller, no more, and at least one new document. An
          // equal "parent" shows that the host window was kept.
          return now["environments"] == s2["environments"].get<int>() + 1 &&
                 now["controllers"] == s2["controllers"].get<int>() + 1 && now["documents"] > s2["documents"] &&
                 now["parent"] == s2["parent"];
        },
        10000);
    json s3 = engineState();
    // Uses the key read at the start, so the page that was brought back must still be served under
    // the same key and through the same interception.
    r = ipcRequest("plugin:app|version", key, kService);
    checks.check(remade && s3["navigated"] == shown && header(r, "Hlasivo-Response") == "ok" &&
                     IsWindow(reinterpret_cast<HWND>(uintptr_t(s3.value("browser", uint64_t(0))))),
                 "the browser process gone, a new environment and controller in the same host window show the page "
                 "again and serve calls",
                 s3["environments"].dump() + " environments, " + s3["controllers"].dump() + " controllers, at " +
                     s3["navigated"].dump() + ", call " + r.dump());
    // The third recovery, after the reload and the new engine. The next failure is the fourth and
    // must change nothing. The block has to run within a minute for this to hold, so longer waits
    // added above would undermine it.
    fail(Render);
    waitFor([&] { return engineState()["reloads"] == s3["reloads"].get<int>() + 1; }, 5000);
    json s4 = engineState();
    fail(Render);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    json s5 = engineState();
    checks.check(s4["reloads"] == s3["reloads"].get<int>() + 1 && s5["reloads"] == s4["reloads"],
                 "a crash loop ends: a fourth failure within the minute is not recovered",
                 s3["reloads"].dump() + " then " + s4["reloads"].dump() + " then " + s5["reloads"].dump());
  }

  {
    // Every answer above, those given on the core's workers included, reached the engine's
    // objects on the UI thread only.
    const int offThread = call({{"op", "state"}}).value("offThreadRefs", -1);
    // The default of -1 above makes a missing counter fail here.
    checks.check(offThread == 0, "no engine object was referenced or released off the client's UI thread",
                 std::to_string(offThread) + " times");
  }

  // The close veto: a page listening for the window's close request keeps it open.
  r = listen("hlasivo://close-requested", {{"kind", "Window"}, {"label", "main"}}, 4003);
  before = executedCount();
  PostMessageW(window, WM_CLOSE, 0, 0);
  const std::string closeEvent = "{event: 'hlasivo://close-requested', payload: null}";
  waitFor([&] { return executedSince(before).find(closeEvent) != std::string::npos; }, 5000);
  // After the event has arrived, the window gets half a second more in which it could still close
  // by mistake.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  checks.check(
      IsWindow(window) && IsWindowVisible(window) && executedSince(before).find(closeEvent) != std::string::npos,
      "a close request reaches the listening page and the window stays", executedSince(before));

  // The page's own close: the engine's WindowCloseRequested ends the web view and destroys
  // its host child window; the window stays, empty.
  HWND host = reinterpret_cast<HWND>(uintptr_t(state.value("parent", uint64_t(0))));
  call({{"op", "close-request"}});
  // The engine's "closed" flag is asked for after the host window is gone, and the top-level
  // window must outlive both.
  checks.check(waitFor([&] { return !IsWindow(host); }, 5000) && IsWindow(window) && IsWindowVisible(window) &&
                   call({{"op", "state"}}).value("closed", false),
               "the page's close ends the engine and destroys the host child window; the window stays");
  // Its web view gone, so are its registrations (the close veto with them): a close request
  // now destroys the window, and the last window gone ends the program with status 0 (the
  // exit status is checked by the caller; the quit entry ends the run at 144 DPI).
  PostMessageW(window, WM_CLOSE, 0, 0);
  checks.check(waitFor([&] { return !IsWindow(window); }, 10000),
               "with the page's listeners gone, a close request destroys the window");
  CloseHandle(pipe);
  return checks.finish();
}
