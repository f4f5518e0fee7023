/*
 * Builds the switches and the COM object that the engine reads when its environment is created.
 * browserArguments turns a window record into one command line, and makeEnvironmentOptions puts
 * such a line and a language into a reference-counted object. The engine then reads the texts
 * through the getters, which hand out copies.
 */
#include "host/win32/environment_options.h"

// clang-format off
#include <objbase.h>
#include <WebView2.h>
// clang-format on

#include <atomic>
#include <utility>

#include "host/windows/windows_os.h"

namespace hlasivo::win32 {

namespace {

// The browser arguments when the window gives none of its own.
constexpr const char* kDefaultBrowserArgs = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
// The leading space keeps this switch apart from the defaults it is appended to.
constexpr const char* kAutoplayArg = " --autoplay-policy=no-user-gesture-required";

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
  // By COM custom the caller frees the returned text with CoTaskMemFree, so it gets a copy and not
  // a pointer into the member. A null copy is reported as out of memory.
  static HRESULT give(const std::wstring& text, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = taskMemCopy(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  // Null is taken as empty text, since a wstring cannot be assigned from a null pointer.
  static HRESULT take(std::wstring& text, LPCWSTR value) {
    text = value ? value : L"";
    return S_OK;
  }
  // The object is born with one reference, which belongs to whoever created it; the Release that
  // reaches zero deletes it. So it must live on the heap.
  std::atomic<ULONG> refs_{1};
  std::wstring arguments_, language_;
  std::wstring target_ = HLASIVO_WEBVIEW2_TARGET_VERSION;
  BOOL singleSignOn_ = FALSE;
};

}  // namespace

std::string browserArguments(const WindowConfig& config) {
  // Arguments of the window's own replace the whole line: the defaults, the autoplay switch and
  // the proxy are then left out.
  if (config.additionalBrowserArgs) return *config.additionalBrowserArgs;
  std::string arguments = std::string(kDefaultBrowserArgs) + kAutoplayArg;
  if (config.proxyUrl) {
    const std::string& proxy = *config.proxyUrl;
    auto scheme = proxy.find("://");
    std::string kind = scheme == std::string::npos ? "http" : proxy.substr(0, scheme);
    std::string hostPort = scheme == std::string::npos ? proxy : proxy.substr(scheme + 3);
    while (!hostPort.empty() && hostPort.back() == '/') hostPort.pop_back();
    arguments += (kind == "socks5" ? " --proxy-server=socks5://" : " --proxy-server=http://") + hostPort;
  }
  return arguments;
}

Com<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions(const std::string& browserArguments,
                                                            const std::string& language) {
  std::wstring wideLanguage = windows::widen(language);
  // The cut counts UTF-16 units after widening, not bytes of the UTF-8 text.
  if (wideLanguage.size() > 32) wideLanguage.resize(32);
  return Com<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(windows::widen(browserArguments), std::move(wideLanguage)));
}

}  // namespace hlasivo::win32
