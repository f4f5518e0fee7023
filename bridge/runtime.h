// The asynchronous task run-time: worker threads for asynchronous command handlers.
#pragma once

#include <functional>
#include <memory>

namespace hlasivo {

class Runtime {
 public:
  explicit Runtime(unsigned threads = 4);
  ~Runtime();  // waits for queued tasks to finish
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace hlasivo
