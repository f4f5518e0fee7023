// The Windows OS services (systemOs(), os.h) and what the Windows backend shares with them:
// known folders, system error texts and UTF-8 / UTF-16 conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/os.h"
#include "host/shell.h"

namespace hlasivo::windows {

// Fills `out` from the system's cryptographic generator: ProcessPrng (bcryptprimitives.dll,
// loaded at run time), or BCryptGenRandom where that is missing.
Status randomBytes(std::span<uint8_t> out);
uint32_t processId();
// A joinable thread with a description and a stack reservation of `stackSize` bytes; an
// exception escaping `body` is reported on the standard error stream and makes join() false.
Result<std::unique_ptr<NativeThread>> spawnThread(const std::string& name, size_t stackSize,
                                                  std::function<void()> body);
// The user's default UI language as a locale name ("cs-CZ"); "en-US" when none is known.
std::string uiLanguage();
// A known folder's path (UTF-8), or nothing when the system cannot resolve it.
std::optional<std::string> knownFolder(FolderKind kind);
// The text of a system error code, with the code.
std::string systemErrorText(unsigned long code);

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace hlasivo::windows
