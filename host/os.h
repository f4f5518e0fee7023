// The OS-services interface: what the core and the backends need from the operating system
// itself, apart from any window system. host/posix and host/windows implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "ground/result.h"

namespace hlasivo {

// A thread that can be joined; `join` answers whether its body ended normally.
class NativeThread {
 public:
  virtual ~NativeThread() = default;
  virtual bool join() = 0;
};

// Every call may come from any thread.
class OsServices {
 public:
  virtual ~OsServices() = default;
  virtual Status randomBytes(std::span<uint8_t> out) const = 0;  // the OS's cryptographic generator
  virtual std::string uiLanguage() const = 0;                    // a language tag, e.g. "cs-CZ"
  virtual uint32_t processId() const = 0;
  // A joinable thread with a name and a stack size.
  virtual Result<std::unique_ptr<NativeThread>> spawnThread(const std::string& name, size_t stackSize,
                                                            std::function<void()> body) const = 0;
};

// The services of the operating system the program is built for.
const OsServices& systemOs();

}  // namespace hlasivo
