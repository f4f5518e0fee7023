// Drives the Windows client running on the stand-in engine (standin_engine.cpp): sends
// engine events through the stand-in's pipe, reads back what the client answered, and checks
// the client's real Win32 window and tray window.
//   standin_driver LOGO_PATH
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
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
const std::string kService = "https://hlasivo.app";

HANDLE pipe = INVALID_HANDLE_VALUE;

json call(const json& command) {
  std::string line = command.dump() + "\n";
  DWORD n = 0;
  if (!WriteFile(pipe, line.data(), DWORD(line.size()), &n, nullptr)) return json{{"error", "write failed"}};
  std::string reply;
  char c;
  while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1 && c != '\n') reply += c;
  try {
    return json::parse(reply);
  } catch (...) { return json{{"error", "bad reply: " + reply}}; }
}

template <class Pred>
bool waitFor(Pred pred, int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pred();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string header(const json& response, const std::string& name) {
  for (auto& pair : response.value("headers", json::array()))
    if (_stricmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) return pair[1];
  return {};
}

json ipcRequest(const std::string& command, const std::string& key, const std::string& origin,
                const std::string& body = "{}", const std::string& method = "POST", int waitMs = 10000) {
  json headers = json::array(
      {{"Content-Type", "application/json"}, {"Hlasivo-Callback", "1"}, {"Hlasivo-Error", "2"}, {"Origin", origin}});
  if (!key.empty()) headers.push_back({"Hlasivo-Invoke-Key", key});
  std::string path;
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

size_t executedCount() { return call({{"op", "state"}}).value("executed", json::array()).size(); }

std::string executedSince(size_t from) {
  json executed = call({{"op", "state"}}).value("executed", json::array());
  std::string out;
  for (size_t i = from; i < executed.size(); ++i) out += executed[i].get<std::string>() + "\n";
  return out;
}

HWND topLevelOfClient(const json& state) {
  HWND host = reinterpret_cast<HWND>(uintptr_t(state.value("parent", uint64_t(0))));
  return host ? GetAncestor(host, GA_ROOT) : nullptr;
}

HWND trayWindowOf(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found = nullptr;
  } search{pid};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (owner == s->pid && std::wstring(name) == L"HlasivoTrayWindow") {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND popupMenuOf(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found = nullptr;
  } search{pid};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (owner == s->pid && std::wstring(name) == L"#32768" && IsWindowVisible(hwnd)) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Opens the tray menu with a right click and picks the entry `downs` steps from the top.
bool chooseTrayEntry(HWND tray, DWORD pid, int downs) {
  PostMessageW(tray, kMsgTray, 1, WM_RBUTTONDOWN);
  PostMessageW(tray, kMsgTray, 1, WM_RBUTTONUP);
  HWND menu = nullptr;
  if (!waitFor([&] { return (menu = popupMenuOf(pid)) != nullptr; }, 10000)) return false;
  for (int i = 0; i < downs; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  return waitFor([&] { return popupMenuOf(pid) == nullptr; }, 10000);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Checks checks;
  if (argc < 2) return 2;
  // "window-only": the window and quitting, for a second run at another scale.
  const bool windowOnly = argc > 2 && std::wstring(argv[2]) == L"window-only";
  char logoPath[MAX_PATH * 3] = {};
  WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, logoPath, sizeof logoPath, nullptr, nullptr);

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
        state = call({{"op", "state"}});
        return state.value("ready", false) && !state.value("navigated", std::string()).empty();
      },
      30000);
  if (!checks.check(ready, "the client created its web view and navigated")) return checks.finish();

  std::string key;
  json r;
  size_t before = 0;
  std::string scripts;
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
    checks.check(folder.size() > 20 && folder.substr(folder.size() - 20) == "\\app.hlasivo.desktop",
                 "the user-data folder is the local application data joined with the identifier", folder);
    checks.check(!state["language"].get<std::string>().empty(), "a UI language is given", state["language"].dump());
    const json& s = state["settings"];
    auto setting = [&](const char* name) { return s.contains(name) ? s[name].dump() : std::string("unset"); };
    checks.check(setting("IsStatusBarEnabled") == "false" && setting("AreDefaultContextMenusEnabled") == "true" &&
                     setting("IsZoomControlEnabled") == "false" && setting("IsPinchZoomEnabled") == "false" &&
                     setting("AreDevToolsEnabled") == "false" && setting("IsScriptEnabled") == "true" &&
                     setting("IsGeneralAutofillEnabled") == "true" && setting("IsSwipeNavigationEnabled") == "false" &&
                     setting("IsNonClientRegionSupportEnabled") == "true" &&
                     setting("AreBrowserAcceleratorKeysEnabled") == "unset" && setting("UserAgent") == "unset",
                 "the settings table", s.dump());
    json filters = state["filters"];
    checks.check(filters.size() == 2 && filters.dump().find("http://ipc.localhost/*") != std::string::npos &&
                     filters.dump().find("http://hlasivo.localhost/*") != std::string::npos,
                 "both local schemes are intercepted under http://{name}.localhost", filters.dump());
    checks.check(state["visible"] == true && state["focused"] == true, "the controller is visible and focused");

    // The invoke key, as the transport script holds it.
    std::regex keyPattern("const invokeKey = (\"[^\"]*\");");
    for (auto& script : state["initScripts"]) {
      std::smatch m;
      std::string text = script;
      if (std::regex_search(text, m, keyPattern)) key = json::parse(m[1].str()).get<std::string>();
    }
    checks.check(key.size() == 20, "the transport script holds a 20-character invoke key");
    checks.check(state["initScripts"].size() >= 2 &&
                     state["initScripts"][0].get<std::string>().find("chrome.webview") != std::string::npos,
                 "the page end of the message transport is the first start-up script");

    // ---- the custom-protocol transport
    r = ipcRequest("plugin:app|version", key, kService);
    checks.check(r.value("status", 0) == 200 && header(r, "Hlasivo-Response") == "ok" &&
                     unhex(r.value("body_hex", "")) == "\"0.1.2\"" && header(r, "Access-Control-Allow-Origin") == "*",
                 "custom protocol: the service's origin gets the version", r.dump());
    r = ipcRequest("plugin:app|version", key, "https://elsewhere.example");
    checks.check(r.value("status", 0) == 200 && header(r, "Hlasivo-Response") == "error" &&
                     unhex(r.value("body_hex", "")) == "\"Command plugin:app|version not allowed by ACL\"",
                 "custom protocol: another origin is refused by the access table", r.dump());
    r = ipcRequest("plugin:app|version", "wrong-key-wrong-key!", kService, "{}", "POST", 1500);
    checks.check(r.value("pending", false), "custom protocol: a wrong key is never answered", r.dump());
    r = ipcRequest("plugin:app|version", "", kService);
    checks.check(r.value("status", 0) == 500 && unhex(r.value("body_hex", "")) == "missing Hlasivo-Invoke-Key header",
                 "custom protocol: a missing key is a decoding failure", r.dump());
    r = ipcRequest("plugin:app|version", key, kService, "", "GET");
    checks.check(r.value("status", 0) == 405 && unhex(r.value("body_hex", "")) == "only POST and OPTIONS are allowed",
                 "custom protocol: GET is refused with 405", r.dump());

    // ---- the message transport, judged by the sender's document
    auto message = [&](const std::string& source, const std::string& useKey, int callback) {
      json text = {{"cmd", "plugin:app|version"}, {"callback", callback},      {"error", callback + 1},
                   {"payload", json::object()},   {"options", json::object()}, {"__invokeKey", useKey}};
      return call({{"op", "message"}, {"source", source}, {"text", text.dump()}});
    };
    before = executedCount();
    message(kService + "/app", key, 101);
    waitFor([&] { return executedSince(before).find("runCallback(101") != std::string::npos; }, 5000);
    scripts = executedSince(before);
    checks.check(scripts.find("runCallback(101, \"0.1.2\")") != std::string::npos,
                 "message transport: the service's document gets the version by script", scripts);
    before = executedCount();
    message("https://elsewhere.example/page", key, 201);
    waitFor([&] { return executedSince(before).find("runCallback(202") != std::string::npos; }, 5000);
    scripts = executedSince(before);
    checks.check(scripts.find("runCallback(202") != std::string::npos &&
                     scripts.find("not allowed by ACL") != std::string::npos &&
                     scripts.find("runCallback(201") == std::string::npos,
                 "message transport: a document of another origin is refused, whatever the view shows", scripts);
    before = executedCount();
    message(kService + "/app", "wrong-key-wrong-key!", 301);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    scripts = executedSince(before);
    checks.check(scripts.find("301") == std::string::npos && scripts.find("302") == std::string::npos,
                 "message transport: a wrong key is never answered", scripts);
    checks.check(scripts.find(key) == std::string::npos, "the invoke key never appears in an evaluated script");

    // ---- the local asset scheme
    r = call({{"op", "request"},
              {"method", "GET"},
              {"url", "http://hlasivo.localhost/logo.png"},
              {"headers", json::array()},
              {"body", ""}});
    std::string logo = readFile(logoPath);
    std::string served = unhex(r.value("body_hex", ""));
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
  if (window) GetWindowThreadProcessId(window, &pid);
  checks.check(window != nullptr, "the client's top-level window exists");
  RECT rect{}, work{};
  GetWindowRect(window, &rect);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const UINT dpi = GetDpiForSystem();
  const int width = MulDiv(1400, int(dpi), 96), height = MulDiv(900, int(dpi), 96);
  checks.check(rect.right - rect.left == width && rect.bottom - rect.top == height,
               "the window is 1400 x 900 logical pixels at " + std::to_string(dpi) + " DPI",
               std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top));
  const int cx = work.left + (work.right - work.left - width) / 2,
            cy = work.top + (work.bottom - work.top - height) / 2;
  checks.check(rect.left == cx && rect.top == cy, "the window is centred in the work area",
               std::to_string(rect.left) + "," + std::to_string(rect.top) + " expected " + std::to_string(cx) + "," +
                   std::to_string(cy));
  RECT client{};
  GetClientRect(window, &client);
  checks.check(client.right == width && client.bottom == height, "the whole window is client area (no frame)");
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  checks.check(
      limits.ptMinTrackSize.x == MulDiv(960, int(dpi), 96) && limits.ptMinTrackSize.y == MulDiv(640, int(dpi), 96),
      "the minimum size is 960 x 640 logical pixels",
      std::to_string(limits.ptMinTrackSize.x) + " x " + std::to_string(limits.ptMinTrackSize.y));
  const int bandX = GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi), bandY = GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi);
  auto hit = [&](int x, int y) { return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
  const int mx = (rect.left + rect.right) / 2, my = (rect.top + rect.bottom) / 2;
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
  std::string misses;
  for (auto& c : cases)
    if (hit(c.x, c.y) != c.expected) misses += std::string(c.name) + " gave " + std::to_string(hit(c.x, c.y)) + "; ";
  checks.check(misses.empty(), "hit-testing: resize bands of the sizing-frame width on every edge and corner", misses);

  HWND tray = trayWindowOf(pid);
  if (windowOnly) {
    checks.check(chooseTrayEntry(tray, pid, 4), "the quit entry is chosen");
    CloseHandle(pipe);
    return checks.finish();
  }
  // ---- the tray
  checks.check(tray != nullptr, "the tray icon's window exists");
  json trayCalls = call({{"op", "state"}})["tray"];
  checks.check(!trayCalls.empty() && trayCalls[0]["action"] == "add" &&
                   trayCalls[0]["tip"] == "Hlasivo \xE2\x80\x94 Communication Platform" && trayCalls[0]["icon"] == true,
               "the icon was added with its image and tooltip", trayCalls.dump());
  const size_t traySeen = trayCalls.size();
  PostMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  waitFor([&] { return call({{"op", "state"}})["tray"].size() > traySeen; }, 5000);
  trayCalls = call({{"op", "state"}})["tray"];
  checks.check(trayCalls.size() > traySeen && trayCalls[traySeen]["action"] == "add" &&
                   trayCalls[traySeen]["tip"] == trayCalls[0]["tip"],
               "\"TaskbarCreated\" adds the icon again", trayCalls.dump());

  ShowWindow(window, SW_MINIMIZE);
  waitFor([&] { return IsIconic(window) != FALSE; }, 5000);
  PostMessageW(tray, kMsgTray, 1, WM_LBUTTONDOWN);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  checks.check(IsIconic(window) != FALSE, "pressing the left button alone does not reveal the window");
  PostMessageW(tray, kMsgTray, 1, WM_LBUTTONUP);
  checks.check(waitFor([&] { return !IsIconic(window) && IsWindowVisible(window); }, 5000),
               "releasing the left button reveals the minimised window");

  // Mute and deafen reach a page listening for them.
  auto listen = [&](const std::string& event, const json& target, int handler) {
    return ipcRequest("plugin:event|listen", key, kService,
                      json{{"event", event}, {"target", target}, {"handler", handler}}.dump());
  };
  r = listen("tray-mute-toggle", {{"kind", "Any"}}, 4001);
  checks.check(header(r, "Hlasivo-Response") == "ok", "the page listens for tray-mute-toggle", r.dump());
  listen("tray-deafen-toggle", {{"kind", "Any"}}, 4002);
  before = executedCount();
  checks.check(chooseTrayEntry(tray, pid, 2), "the tray menu opens and closes on a choice (mute)");
  waitFor([&] { return executedSince(before).find("tray-mute-toggle") != std::string::npos; }, 5000);
  scripts = executedSince(before);
  checks.check(scripts.find("{event: 'tray-mute-toggle', payload: null}") != std::string::npos,
               "the mute entry delivers tray-mute-toggle to the page", scripts);
  before = executedCount();
  chooseTrayEntry(tray, pid, 3);
  waitFor([&] { return executedSince(before).find("tray-deafen-toggle") != std::string::npos; }, 5000);
  scripts = executedSince(before);
  checks.check(scripts.find("{event: 'tray-deafen-toggle', payload: null}") != std::string::npos,
               "the deafen entry delivers tray-deafen-toggle to the page", scripts);

  // The close veto: a page listening for the window's close request keeps it open.
  r = listen("hlasivo://close-requested", {{"kind", "Window"}, {"label", "main"}}, 4003);
  before = executedCount();
  PostMessageW(window, WM_CLOSE, 0, 0);
  const std::string closeEvent = "{event: 'hlasivo://close-requested', payload: null}";
  waitFor([&] { return executedSince(before).find(closeEvent) != std::string::npos; }, 5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  checks.check(
      IsWindow(window) && IsWindowVisible(window) && executedSince(before).find(closeEvent) != std::string::npos,
      "a close request reaches the listening page and the window stays", executedSince(before));

  // Quit ends the program (the exit status is checked by the caller).
  checks.check(chooseTrayEntry(tray, pid, 4), "the quit entry is chosen");
  CloseHandle(pipe);
  return checks.finish();
}
