// The options the web view's environment is created with. The SDK's own options object
// (WebView2EnvironmentOptions.h) needs WRL, which MinGW lacks; this one implements the
// engine's options interface directly.
#pragma once

#include <string>

#include "config/program_config.h"
#include "host/win32/com.h"

struct ICoreWebView2EnvironmentOptions;

namespace hlasivo::win32 {

// The engine's command-line switches for a window record: its own, or the defaults (no
// engine-side UI extras, media may start unprompted) with its proxy.
std::string browserArguments(const WindowConfig& config);

// Browser arguments and UI language (cut to the engine's 32 characters); the target version
// is the SDK's, the rest the engine's defaults.
Com<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions(const std::string& browserArguments,
                                                            const std::string& language);

}  // namespace hlasivo::win32
