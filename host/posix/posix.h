// POSIX services: the OS-services interface on Linux and other POSIX systems.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "host/os.h"

namespace hlasivo::posix {

// A joinable thread with a name and a stack size; an exception escaping `body` is reported
// on the standard error stream and makes join() answer false.
Result<std::unique_ptr<NativeThread>> spawnThread(const std::string& name, size_t stackSize,
                                                  std::function<void()> body);
// Fills `out` from the kernel's cryptographic generator (getrandom).
Status randomBytes(std::span<uint8_t> out);
uint32_t processId();
// The user's locale as a language tag ("cs-CZ"), from LC_ALL / LC_MESSAGES / LANG; "en-US" when unset or C.
std::string uiLanguage();

}  // namespace hlasivo::posix
