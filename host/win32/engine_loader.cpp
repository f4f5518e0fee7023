/*
 * Finds the WebView2 loader beside the executable, resolves its two entry points and asks for a
 * runtime version, keeping the outcome in the loader object. Any failed step returns early and
 * leaves the runtime counted as not installed, so load() has to run before the answer means
 * anything. The dialog uses none of that state.
 */
#include "host/win32/engine_loader.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "hlasivo/build_settings.h"
#include "host/windows/windows_os.h"

namespace hlasivo::win32 {

namespace {

std::wstring executableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    // A path that does not fit is cut and the buffer's size comes back, so a whole path is proved
    // only by n below that size. The buffer grows 260, 520, 1040 and so on.
    DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

template <class F>
F procedure(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HRESULT CALLBACK dialogCallback(HWND, UINT notification, WPARAM, LPARAM lParam, LONG_PTR) {
  // A link opens with the shell's default handler; the dialog stays open.
  if (notification == TDN_HYPERLINK_CLICKED)
    ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lParam), nullptr, nullptr, SW_SHOWNORMAL);
  return S_OK;
}

}  // namespace

void EngineLoader::load() {
  std::wstring folder = executableFolder();
  if (folder.empty()) return;
  // With a full path, this flag starts the search for the DLL's own dependencies in the DLL's
  // folder.
  module_ = LoadLibraryExW((folder + L"\\WebView2Loader.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module_) return;
  getVersion_ = procedure<GetVersion>(module_, "GetAvailableCoreWebView2BrowserVersionString");
  createEnvironment_ = procedure<CreateEnvironment>(module_, "CreateCoreWebView2EnvironmentWithOptions");
  if (!getVersion_ || !createEnvironment_) return;
  LPWSTR version = nullptr;
  HRESULT hr = getVersion_(nullptr, &version);
  // Success without a version string still counts as no runtime.
  runtimeInstalled_ = SUCCEEDED(hr) && version != nullptr;
  if (version) CoTaskMemFree(version);
}

void showMissingRuntimeDialog() {
  const std::wstring address = windows::widen(build::webview2DownloadUrl);
  const std::wstring content =
      L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A href=\"" + address +
      L"\">" + address +
      L"</A>\n\nYou may have it installed on another user account, but it is not available for this one.\n";
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  // The config only points into `content`, which must outlive the dialog call.
  config.pszContent = content.c_str();
  config.pfCallback = &dialogCallback;
  int button = 0;
  TaskDialogIndirect(&config, &button, nullptr, nullptr);
}

}  // namespace hlasivo::win32
