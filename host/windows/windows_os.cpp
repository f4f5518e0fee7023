/*
 * Supplies the program's operating system services on Windows: text conversion, error texts,
 * random bytes, threads, the interface language and standard folders. Free functions do the work,
 * and systemOs hands out one stateless object that forwards to some of them. Text is UTF-8 on the
 * program's side and passes through widen and narrow at the system calls. A spawned thread shares
 * a start record with its WindowsThread, which joins before it frees that record.
 */
#include "host/windows/windows_os.h"

#include <windows.h>
// clang-format off
#include <bcrypt.h>
#include <knownfolders.h>
#include <process.h>
#include <shlobj.h>
// clang-format on

#include <exception>

#include "ground/log.h"

namespace hlasivo::windows {

namespace {

// Owns the thread's handle and the start record the thread reads. It must not be destroyed or
// joined on its own thread, which would wait for itself for ever.
class WindowsThread final : public NativeThread {
 public:
  // Filled before the thread starts. The thread writes ok, and join reads it only after the wait,
  // so no lock is needed.
  struct Start {
    std::wstring name;
    std::string narrowName;
    std::function<void()> body;
    bool ok = false;
  };
  WindowsThread(HANDLE handle, std::unique_ptr<Start> start) : handle_(handle), start_(std::move(start)) {}
  ~WindowsThread() override {
    // Closing the handle would not stop the thread, which would go on using the freed record.
    join();
    CloseHandle(handle_);
  }
  // Gives true only when the body ended without an exception. A repeated call skips the wait and
  // returns the same answer.
  bool join() override {
    if (!joined_) {
      WaitForSingleObject(handle_, INFINITE);
      joined_ = true;
    }
    return start_->ok;
  }
  static unsigned __stdcall entry(void* arg) {
    auto* start = static_cast<Start*>(arg);
    // Thread descriptions exist from Windows 10 1607 on; older systems go without.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
      if (auto set =
              reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription"))))
        set(GetCurrentThread(), start->name.c_str());
    // An exception that left the thread's entry function would end the whole process. Here it is
    // logged and ok stays false.
    try {
      start->body();
      start->ok = true;
    } catch (const std::exception& e) {
      log::error("thread '" + start->narrowName + "' failed: " + e.what());
    } catch (...) { log::error("thread '" + start->narrowName + "' failed"); }
    return 0;
  }

 private:
  HANDLE handle_;
  std::unique_ptr<Start> start_;
  bool joined_ = false;
};

// Some kinds share a folder: Cache and LocalData are both the local application data, Config and
// Data both the roaming one. Null means the kind has no folder here.
const KNOWNFOLDERID* folderId(FolderKind kind) {
  switch (kind) {
    case FolderKind::Audio: return &FOLDERID_Music;
    case FolderKind::Cache:
    case FolderKind::LocalData: return &FOLDERID_LocalAppData;
    case FolderKind::Config:
    case FolderKind::Data: return &FOLDERID_RoamingAppData;
    case FolderKind::Desktop: return &FOLDERID_Desktop;
    case FolderKind::Document: return &FOLDERID_Documents;
    case FolderKind::Download: return &FOLDERID_Downloads;
    case FolderKind::Home: return &FOLDERID_Profile;
    case FolderKind::Picture: return &FOLDERID_Pictures;
    case FolderKind::Public: return &FOLDERID_Public;
    case FolderKind::Template: return &FOLDERID_Templates;
    case FolderKind::Video: return &FOLDERID_Videos;
    default: return nullptr;
  }
}

}  // namespace

// Measures first, then converts. Invalid bytes become replacement characters instead of failing.
// The empty text returns early because the call rejects a length of 0.
std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

// The reverse of widen, with the same two calls: one euro sign is a single UTF-16 unit and becomes
// three bytes.
std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Code 5 gives "Access is denied. (os error 5)" on an English system. An unknown code gets a
// general text but keeps its number.
std::string systemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, which LocalFree releases. No arguments are passed, so
  // placeholders in the message must be left as they are.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n && text ? narrow(std::wstring_view(text, n)) : std::string("system error");
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message + " (os error " + std::to_string(code) + ")";
}

Status randomBytes(std::span<uint8_t> out) {
  // ProcessPrng never fails once it is there; it lives in bcryptprimitives.dll from Windows 10 on.
  using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
  // Looked up once, on the first call; later calls reuse the pointer or the null.
  static const ProcessPrngFn processPrng = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
                  : nullptr;
  }();
  if (processPrng) {
    if (processPrng(out.data(), out.size())) return {};
  }
  NTSTATUS status = BCryptGenRandom(nullptr, out.data(), ULONG(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // A negative status is a failure.
  if (status < 0) return makeError("BCryptGenRandom failed with status " + std::to_string(long(status)));
  return {};
}

uint32_t processId() { return uint32_t(GetCurrentProcessId()); }

// The thread may run before this function returns. Moving the unique_ptr does not move the record
// itself, so the raw pointer given to the thread stays valid. When no thread was created, the
// record is freed here.
Result<std::unique_ptr<NativeThread>> spawnThread(const std::string& name, size_t stackSize,
                                                  std::function<void()> body) {
  auto start = std::make_unique<WindowsThread::Start>();
  start->name = widen(name);
  start->narrowName = name;
  start->body = std::move(body);
  // The flag makes the size a reservation of address space instead of memory committed at once.
  uintptr_t handle = _beginthreadex(nullptr, unsigned(stackSize), &WindowsThread::entry, start.get(),
                                    STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle) return makeError(systemErrorText(GetLastError()));
  return std::unique_ptr<NativeThread>(new WindowsThread(reinterpret_cast<HANDLE>(handle), std::move(start)));
}

// Turns the language number into a name: 0x0407 gives "de-DE". If that fails, the answer is
// "en-US".
std::string uiLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  LANGID language = GetUserDefaultUILanguage();
  if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) > 0)
    return narrow(name);
  return "en-US";
}

std::optional<std::string> knownFolder(FolderKind kind) {
  if (kind == FolderKind::Temp) {
    wchar_t buffer[MAX_PATH + 2] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // On success n excludes the terminator; a larger value is the size the buffer would have
    // needed.
    if (!n || n > MAX_PATH + 1) return std::nullopt;
    std::wstring path(buffer, n);
    // The trailing backslash goes, except for a drive's root: "C:" without it would mean the
    // current folder on that drive.
    if (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return narrow(path);
  }
  if (kind == FolderKind::Executable || kind == FolderKind::Runtime || kind == FolderKind::Font) return std::nullopt;
  const KNOWNFOLDERID* id = folderId(kind);
  if (!id) return std::nullopt;
  PWSTR path = nullptr;
  // Without verification the path is returned even if the folder does not exist.
  HRESULT hr = SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<std::string> result;
  if (SUCCEEDED(hr) && path) result = narrow(path);
  // Needed after a failure too, and harmless for null.
  CoTaskMemFree(path);
  return result;
}

}  // namespace hlasivo::windows

namespace hlasivo {

namespace {

// The windows:: prefix matters: without it each method would find its own name and call itself.
class WindowsOs final : public OsServices {
 public:
  Status randomBytes(std::span<uint8_t> out) const override { return windows::randomBytes(out); }
  std::string uiLanguage() const override { return windows::uiLanguage(); }
  uint32_t processId() const override { return windows::processId(); }
  Result<std::unique_ptr<NativeThread>> spawnThread(const std::string& name, size_t stackSize,
                                                    std::function<void()> body) const override {
    return windows::spawnThread(name, stackSize, std::move(body));
  }
};

}  // namespace

const OsServices& systemOs() {
  // Built on the first call, which is thread-safe for a local static, and kept until the program
  // ends.
  static const WindowsOs os;
  return os;
}

}  // namespace hlasivo
