/*
 * Implements the OS services on POSIX calls: threads, random bytes, process id and interface
 * language. The free functions do the work, and one stateless object forwards the virtual
 * interface to them. A spawned thread and its handle share a heap record with the name, body and
 * outcome; the handle owns it and joins before freeing it, so the thread can use a plain pointer.
 */
#include "host/posix/posix.h"

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "ground/log.h"

namespace hlasivo::posix {

namespace {

std::string osError(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

class PosixThread final : public NativeThread {
 public:
  struct Start {
    std::string name;
    std::function<void()> body;
    bool ok = false;
  };
  explicit PosixThread(pthread_t id, std::unique_ptr<Start> start) : id_(id), start_(std::move(start)) {}
  // Blocks until the body ends, since the running thread still uses the record that is freed right
  // after this.
  ~PosixThread() override { join(); }
  bool join() override {
    // A pthread may be joined only once, so later calls, the destructor's included, reuse the
    // stored outcome.
    if (joined_) return start_->ok;
    pthread_join(id_, nullptr);
    joined_ = true;
    return start_->ok;
  }
  static void* entry(void* arg) {
    auto* start = static_cast<Start*>(arg);
    // Linux takes at most 15 bytes plus the terminator and refuses a longer name outright, hence
    // the cut.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    try {
      start->body();
      start->ok = true;
    } catch (const std::exception& e) { log::error("thread '" + start->name + "' failed: " + e.what()); } catch (...) {
      log::error("thread '" + start->name + "' failed");
    }
    return nullptr;
  }

 private:
  pthread_t id_;
  std::unique_ptr<Start> start_;
  bool joined_ = false;
};

}  // namespace

Result<std::unique_ptr<NativeThread>> spawnThread(const std::string& name, size_t stackSize,
                                                  std::function<void()> body) {
  auto start = std::make_unique<PosixThread::Start>();
  start->name = name;
  start->body = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stackSize);
  pthread_t id{};
  // Pthread calls return their error code instead of setting errno; a refused stack size skips
  // creation and is reported below.
  if (rc == 0) rc = pthread_create(&id, &attr, &PosixThread::entry, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return makeError(osError(rc));
  return std::unique_ptr<NativeThread>(new PosixThread(id, std::move(start)));
}

Status randomBytes(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // May deliver fewer bytes than asked, so each round continues after those already written.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return makeError("getrandom failed: " + osError(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

std::string uiLanguage() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale(value);
    // "cs_CZ.UTF-8" becomes "cs_CZ" here and "cs-CZ" below; "C.UTF-8" becomes "C", which ends the
    // search with "en-US" even if a later variable is set.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") break;
    for (auto& c : locale)
      if (c == '_') c = '-';
    return locale;
  }
  return "en-US";
}

namespace {

class PosixOs final : public OsServices {
 public:
  Status randomBytes(std::span<uint8_t> out) const override { return posix::randomBytes(out); }
  std::string uiLanguage() const override { return posix::uiLanguage(); }
  uint32_t processId() const override { return posix::processId(); }
  Result<std::unique_ptr<NativeThread>> spawnThread(const std::string& name, size_t stackSize,
                                                    std::function<void()> body) const override {
    return posix::spawnThread(name, stackSize, std::move(body));
  }
};

}  // namespace

}  // namespace hlasivo::posix

namespace hlasivo {

const OsServices& systemOs() {
  static const posix::PosixOs os;
  return os;
}

}  // namespace hlasivo
