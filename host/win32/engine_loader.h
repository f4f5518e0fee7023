// The WebView2 loader, taken at run time from WebView2Loader.dll beside the executable (MinGW
// cannot link the SDK's static loader). A missing DLL counts as a missing runtime.
#pragma once

#include <windows.h>

#include <string>

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace hlasivo::win32 {

class EngineLoader {
 public:
  using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, LPWSTR* version);
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                     ICoreWebView2EnvironmentOptions* options,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
  // Loads the DLL and asks once whether a runtime is installed (no browser folder).
  void load();
  bool runtimeInstalled() const { return runtimeInstalled_; }
  CreateEnvironment createEnvironment() const { return createEnvironment_; }

 private:
  HMODULE module_ = nullptr;
  GetVersion getVersion_ = nullptr;
  CreateEnvironment createEnvironment_ = nullptr;
  bool runtimeInstalled_ = false;
};

// The task dialog shown when no runtime is installed; returns when the user closed it.
void showMissingRuntimeDialog();

}  // namespace hlasivo::win32
