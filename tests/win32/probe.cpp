// A test program run under Wine next to the Windows client: it finds the client's windows,
// reads what they show, presses their buttons, and reads the executable's resources back.
//   probe record-url URL                 the stand-in URL opener: appends URL to %HLASIVO_TEST_URL_LOG%
//   probe missing-runtime IMAGE URL LOG  the missing-runtime dialog of the process running IMAGE
//   probe resources EXE ICO MANIFEST     icon group, version block and manifest of EXE
//   probe hold-desktop                   keeps the virtual desktop's taskbar up
#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <psapi.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/win32/check.h"

using hlasivo::wintest::Checks;

namespace {

std::string narrow(const std::wstring& w) {
  // The conversion call treats a length of zero as an error, so empty input is answered here.
  if (w.empty()) return {};
  // The first call has no buffer and returns the number of bytes needed; the second fills a string
  // of that size. The explicit length keeps a terminator out of the count: a single U+00E9 gives n
  // = 2.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // Same two passes as narrow(), counting wide characters instead of bytes.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

std::string windowText(HWND hwnd) {
  // WM_GETTEXT crosses processes; GetWindowText would not ask another process's window.
  LRESULT n = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  // WM_GETTEXT also writes a terminator, which its return value leaves out. For "OK" the length is
  // 2, the buffer holds 3, and the resize drops the extra one again.
  std::wstring text(size_t(n) + 1, L'\0');
  n = SendMessageW(hwnd, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()));
  text.resize(size_t(n));
  return narrow(text);
}

std::string className(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return narrow(name);
}

std::string readFile(const std::string& path) {
  // A file that doesn't exist reads as an empty string, which lets missingRuntime() poll the URL
  // log before the opener has created it. Binary mode keeps line endings as they are, so contents
  // can be compared byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <class Pred>
bool waitFor(Pred pred, int milliseconds) {
  // The predicate is tried once more after the deadline, so it runs at least once even with a
  // timeout of zero. With 150 ms it is tried at about 0, 100 and 200 ms, so a wait can overrun its
  // limit by one sleep plus the time the predicate takes.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pred();
}

// An empty title matches windows of whatever title; a given one must match exactly, as must the
// class name. No match gives an empty vector.
std::vector<HWND> topWindowsOf(DWORD pid, const std::wstring& cls, const std::wstring& title = {}) {
  struct Search {
    DWORD pid;
    std::wstring cls, title;
    std::vector<HWND> found;
  } search{pid, cls, title, {}};
  // The callback is a captureless lambda so that it converts to a plain function pointer; its
  // state travels through the LPARAM. Returning TRUE moves on to the next window, so the search
  // collects matches instead of stopping at the first.
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner != s->pid) return TRUE;
        wchar_t name[256] = {};
        GetClassNameW(hwnd, name, 256);
        if (s->cls != name) return TRUE;
        if (!s->title.empty()) {
          wchar_t text[256] = {};
          GetWindowTextW(hwnd, text, 256);
          if (s->title != text) return TRUE;
        }
        s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> out;
  // The enumeration also descends into children of children, so controls nested inside a dialog's
  // panels are found too.
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// Gives "major.minor.build.revision", or an empty string as soon as one step fails. Each half of
// the version is two 16-bit numbers in a DWORD: 0x00050051 becomes "5.81".
std::string fileVersionOf(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (!size) return {};
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  // The query sets this to point into the data buffer, so the numbers must be read while that
  // buffer lives.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info) return {};
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

// The process id of the first top-level window whose process runs an image of this file name.
DWORD processOf(const std::string& image) {
  // The pid stays 0 when no window matches, and missingRuntime() takes 0 to mean that the process
  // isn't up yet.
  struct Search {
    std::wstring image;
    DWORD pid = 0;
  } search{widen(image), 0};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        // The limited right is enough to ask for the image path. A process that can't be opened is
        // skipped, and the search goes on.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!process) return TRUE;
        wchar_t path[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        bool match = false;
        if (QueryFullProcessImageNameW(process, 0, path, &size)) {
          std::wstring p(path, size);
          auto slash = p.find_last_of(L"\\/");
          // Compares the file name after the last slash, ignoring case: "C:\x\App.exe" matches
          // "app.exe". A path without a slash is compared whole.
          match = _wcsicmp(p.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str(), s->image.c_str()) == 0;
        }
        CloseHandle(process);
        if (!match) return TRUE;
        s->pid = pid;
        // FALSE ends the enumeration, so the first match is the one that is kept.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.pid;
}

// ---------------------------------------------------------------- the missing-runtime dialog

int missingRuntime(const std::string& image, const std::string& url, const std::string& urlLog) {
  Checks checks;
  std::vector<HWND> dialogs;
  DWORD pid = 0;
  bool appeared = waitFor(
      [&] {
        // The process is looked up again on each try, because processOf() can find it only once it
        // has a top-level window.
        pid = processOf(image);
        if (pid) dialogs = topWindowsOf(pid, L"#32770", L"Error");
        return !dialogs.empty();
      },
      60000);
  // The steps below take the first dialog from the search result, so the run ends here if none
  // came up.
  if (!checks.check(appeared, "a task dialog titled \"Error\" appears")) return checks.finish();
  // The pause gives a second dialog time to show up. The search after it leaves the title out, so
  // a dialog with another title would also be counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  dialogs = topWindowsOf(pid, L"#32770");
  checks.check(dialogs.size() == 1, "exactly one dialog", std::to_string(dialogs.size()) + " dialogs");
  HWND dialog = topWindowsOf(pid, L"#32770", L"Error").front();
  checks.check(GetWindow(dialog, GW_OWNER) == nullptr, "the dialog has no owner window");

  HWND link = nullptr, ok = nullptr;
  int buttons = 0, icons = 0;
  std::string texts;
  for (HWND child : children(dialog)) {
    std::string cls = className(child), text = windowText(child);
    texts += "[" + cls + ": " + text + "] ";
    if (cls == "SysLink") link = child;
    // Hidden buttons are not counted, so the check for a single button is about what the user can
    // see.
    if (cls == "Button" && IsWindowVisible(child)) {
      ++buttons;
      if (text == "OK") ok = child;
    }
    // The low style bits hold the kind of static control as one value, not as separate flags, so
    // they are masked out and compared for equality.
    if (cls == "Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child))
      ++icons;
  }
  // The link control may report its text with the anchor markup or as displayed, so two forms are
  // prepared. One of them must match to the character, line breaks included.
  const std::string content =
      "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A href=\"" + url + "\">" +
      url + "</A>\n\nYou may have it installed on another user account, but it is not available for this one.\n";
  const std::string shown =
      "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from " + url +
      "\n\nYou may have it installed on another user account, but it is not available for this one.\n";
  std::string linkText = link ? windowText(link) : "";
  checks.check(link && (linkText == content || linkText == shown), "the content text with its link, exactly",
               "got " + texts);
  checks.check(buttons == 1 && ok, "one button, OK", texts);
  checks.check(icons == 1, "an icon is shown", std::to_string(icons) + " icons");
  checks.check(topWindowsOf(pid, L"HlasivoWindow").empty(), "no main window exists");
  checks.check(topWindowsOf(pid, L"HlasivoTrayWindow").empty(), "no tray icon's window exists");

  // The task dialog needs the common controls of version 6: the manifest must have loaded them.
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  std::string comctl;
  if (process) {
    HMODULE modules[512];
    DWORD needed = 0;
    if (EnumProcessModules(process, modules, sizeof modules, &needed)) {
      for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameExW(process, modules[i], path, MAX_PATH);
        std::wstring p = path;
        for (auto& c : p) c = towlower(c);
        // The name being looked for has 12 characters. The size test comes first because the
        // subtraction would wrap around on a shorter path.
        if (p.size() >= 12 && p.compare(p.size() - 12, 12, L"comctl32.dll") == 0)
          comctl += narrow(path) + " " + fileVersionOf(path) + "; ";
      }
    }
    CloseHandle(process);
  }
  // Side-by-side assemblies keep version 6 in a folder of their own (Wine's copy there still
  // carries the 5.81 file version, so the assembly's folder is what tells).
  std::string lower = comctl;
  // The cast keeps bytes above 0x7F from reaching tolower as negative values, which it doesn't
  // accept.
  for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The string lists each copy of the library that was found, so a second copy loaded from
  // system32 fails the check even next to the right one. With no copy found the string is empty
  // and the check fails too.
  checks.check(lower.find("microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::string::npos &&
                   lower.find("system32") == std::string::npos,
               "common controls version 6 are loaded", comctl);

  // The link goes to the shell's default handler (the stand-in opener); the dialog stays.
  // A click on the link: the control's text layout is the system's, so the probe clicks down
  // the left edge of the control, line by line, until the opener has been started.
  bool opened = false;
  if (link) {
    RECT r{};
    GetClientRect(link, &r);
    // The loop must stop at the first sign of the opener: a further click could start it again and
    // add a second line to the log, which the exact comparison below would reject.
    for (int y = 1; y < r.bottom && !opened; y += 3) {
      PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, y));
      PostMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(8, y));
      opened = waitFor([&] { return !readFile(urlLog).empty(); }, 150);
    }
  }
  // The loop above ends as soon as the log holds something; this waits up to 20 seconds for the
  // complete address.
  opened = waitFor([&] { return readFile(urlLog).find(url) != std::string::npos; }, 20000);
  checks.check(opened, "the link hands its address to the URL opener", "log holds: " + readFile(urlLog));
  std::string log = readFile(urlLog);
  // The opener writes the address and a bare newline in binary mode, so equality also rules out a
  // second start or an altered address.
  checks.check(log == url + "\n", "the opener received exactly the address", log);
  // This must come before OK is pressed, since the click closes the dialog.
  checks.check(IsWindow(dialog) && IsWindowVisible(dialog), "the dialog stays open after the link");
  if (ok) PostMessageW(ok, BM_CLICK, 0, 0);
  checks.check(waitFor([&] { return !IsWindow(dialog); }, 10000), "OK closes the dialog");
  return checks.finish();
}

// ---------------------------------------------------------------- resources

#pragma pack(push, 2)
struct GroupEntry {
  // Packing to 2 bytes makes this 14 bytes long, as it is stored in the resource. With default
  // alignment it would be padded to 16, and the entries after the first would be read from the
  // wrong place.
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
// The directory entry of an .ico file begins like a GroupEntry but ends in a 4-byte file offset
// where the resource has a 2-byte id, which makes it 16 bytes.
struct FileEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes, offset;
};
#pragma pack(pop)

int resources(const std::string& exe, const std::string& icoPath, const std::string& manifestPath) {
  Checks checks;
  // Loaded as data, the executable is mapped for its resources without running its code or loading
  // the libraries it imports.
  HMODULE module =
      LoadLibraryExW(widen(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!checks.check(module != nullptr, "the executable loads as a resource module")) return checks.finish();

  // Icon group 32512, language 1033: the images of icons/icon.ico, byte for byte.
  const std::string ico = readFile(icoPath);
  HRSRC group = FindResourceExW(module, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(32512), 1033);
  checks.check(group != nullptr, "icon group 32512 in language 1033");
  if (group && ico.size() > 6) {
    auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    // Both formats start with a header of three WORDs, the last of which is the number of images.
    // That is why the count is at offset 4 and the entries start at 6.
    WORD count = *reinterpret_cast<const WORD*>(data + 4);
    WORD fileCount = *reinterpret_cast<const WORD*>(ico.data() + 4);
    checks.check(count == 6 && fileCount == 6, "six images in the group",
                 std::to_string(count) + " in the group, " + std::to_string(fileCount) + " in the file");
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    // Bounded by both counts and by the size table, so a wrong count fails the check above without
    // entries being read that aren't there.
    for (WORD i = 0; i < count && i < fileCount && i < 6; ++i) {
      // For i = 2 the group entry is at 6 + 2 * 14 = 34 and the file entry at 6 + 2 * 16 = 38.
      // Both lists must be in the order of the sizes table.
      auto* entry = reinterpret_cast<const GroupEntry*>(data + 6 + i * sizeof(GroupEntry));
      auto* file = reinterpret_cast<const FileEntry*>(ico.data() + 6 + i * sizeof(FileEntry));
      HRSRC image = FindResourceExW(module, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(entry->id), 1033);
      std::string bytes;
      if (image)
        bytes.assign(static_cast<const char*>(LockResource(LoadResource(module, image))),
                     SizeofResource(module, image));
      // A byte can't hold 256, so icon directories store that width as 0.
      const int side = entry->width ? entry->width : 256;
      const std::string name = "icon image " + std::to_string(entry->id);
      checks.check(side == sizes[i] && bytes.size() == entry->bytes && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
                       bytes == ico.substr(file->offset, file->bytes),
                   name + ": a " + std::to_string(sizes[i]) + " px PNG, the file's bytes",
                   std::to_string(side) + " px, " + std::to_string(bytes.size()) + " bytes");
    }
  }

  // The version block.
  DWORD ignored = 0;
  std::wstring path = widen(exe);
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<char> version(size);
  // A size of 0 means there is no version block, and the second call is then skipped.
  bool haveVersion = size && GetFileVersionInfoW(path.c_str(), 0, size, version.data());
  checks.check(haveVersion, "a version block");
  if (haveVersion) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    VerQueryValueW(version.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
    // Each DWORD holds two numbers, high half first: 0x00000001 is 0.1 and 0x00020000 is 2.0.
    checks.check(fixed && fixed->dwFileVersionMS == 0x00000001 && fixed->dwFileVersionLS == 0x00020000 &&
                     fixed->dwProductVersionMS == 0x00000001 && fixed->dwProductVersionLS == 0x00020000,
                 "file and product version 0.1.2.0");
    checks.check(fixed && fixed->dwFileType == VFT_APP && fixed->dwFileOS == VOS_NT_WINDOWS32,
                 "an application for 32-bit Windows on NT");
    WORD* translation = nullptr;
    VerQueryValueW(version.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length);
    // One translation is two WORDs, so a length of 4 means that exactly one is listed.
    checks.check(translation && length == 4 && translation[0] == 0x0000 && translation[1] == 0x04B0,
                 "translation: language 0x0000, code page 0x04B0");
    const char* expected[][2] = {{"CompanyName", "hlasivo"},
                                 {"FileDescription", "Hlasivo"},
                                 {"FileVersion", "0.1.2"},
                                 {"ProductName", "Hlasivo"},
                                 {"ProductVersion", "0.1.2"}};
    for (auto& [key, value] : expected) {
      wchar_t* text = nullptr;
      // The string table is named after the translation checked above, written as eight hex
      // digits: 0000 for the language, then 04b0 for the code page.
      std::wstring query = L"\\StringFileInfo\\000004b0\\" + widen(key);
      bool found = VerQueryValueW(version.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) && text;
      std::string got = found ? narrow(text) : "(none)";
      checks.check(got == value, std::string(key) + " is \"" + value + "\"", got);
    }
  }

  // The manifest: the common controls dependency, as written.
  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  std::string text;
  if (manifest)
    text.assign(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                SizeofResource(module, manifest));
  // The handle is tested as well because a missing resource and an unreadable manifest file would
  // both give empty text and compare equal.
  checks.check(manifest && text == readFile(manifestPath), "the manifest resource is the manifest file");
  checks.check(text.find("Microsoft.Windows.Common-Controls") != std::string::npos &&
                   text.find("version=\"6.0.0.0\"") != std::string::npos &&
                   text.find("dpiAware") == std::string::npos &&
                   text.find("requestedExecutionLevel") == std::string::npos,
               "common controls 6.0.0.0 and nothing else");
  // Resource pointers are valid only while the module is loaded; the manifest text was copied out
  // before this.
  FreeLibrary(module);
  return checks.finish();
}

// Wine's virtual desktop shows its taskbar (and takes it out of the work area) only while
// some program has an icon in the notification area: this keeps one there, says when the work
// area has shrunk, and stays until it is ended (at most ten minutes).
int holdDesktop() {
  WNDCLASSW cls{};
  // The default procedure is enough: the window exists to own the icon, and closing it destroys
  // it, which ends the loop at the bottom.
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"HlasivoTestDesktopHolder";
  RegisterClassW(&cls);
  HWND window = CreateWindowExW(0, cls.lpszClassName, L"holder", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 160, 80,
                                nullptr, nullptr, cls.hInstance, nullptr);
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window;
  icon.uID = 7;
  icon.uFlags = NIF_ICON | NIF_TIP;
  icon.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
  wcscpy(icon.szTip, L"holder");
  Shell_NotifyIconW(NIM_ADD, &icon);
  auto pump = [] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  RECT work{};
  bool shrunk = false;
  // Up to 30 tries 100 ms apart, about three seconds. Messages are pumped on each try so that the
  // window keeps responding meanwhile.
  for (int i = 0; i < 30 && !shrunk; ++i) {
    pump();
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Either dimension may shrink, so a taskbar on whichever edge counts: on a screen 768 high, a
    // work area of 740 is enough.
    shrunk = work.bottom - work.top < GetSystemMetrics(SM_CYSCREEN) ||
             work.right - work.left < GetSystemMetrics(SM_CXSCREEN);
    if (!shrunk) Sleep(100);
  }
  std::printf("work area %ld,%ld-%ld,%ld%s\n", work.left, work.top, work.right, work.bottom,
              shrunk ? "" : " (no taskbar seen)");
  // Flushed before the long wait, because output to a pipe is buffered and a reader would
  // otherwise not see the line until the program ends.
  std::fflush(stdout);
  // 6000 rounds of 100 ms make the ten minutes; destroying the window ends the wait sooner.
  for (int i = 0; i < 6000 && IsWindow(window); ++i) {
    pump();
    Sleep(100);
  }
  return 0;
}

}  // namespace

// Each mode needs its exact number of arguments; other combinations print the usage and return 2.
// The checking modes return 0 when all checks pass and 1 otherwise, so 2 stays distinct as a wrong
// call.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
  if (args.size() == 2 && args[0] == "record-url") {
    const char* log = std::getenv("HLASIVO_TEST_URL_LOG");
    if (!log) return 2;
    // The temporary stream is closed at the end of this statement, so the line is written out
    // before the program returns. Append mode keeps earlier lines, which lets missingRuntime()
    // notice a repeated start.
    std::ofstream(log, std::ios::app | std::ios::binary) << args[1] << "\n";
    return 0;
  }
  if (args.size() == 4 && args[0] == "missing-runtime") return missingRuntime(args[1], args[2], args[3]);
  if (args.size() == 1 && args[0] == "hold-desktop") return holdDesktop();
  if (args.size() == 4 && args[0] == "resources") return resources(args[1], args[2], args[3]);
  std::fprintf(stderr, "usage: probe record-url URL | missing-runtime IMAGE URL LOG | resources EXE ICO MANIFEST\n");
  return 2;
}
