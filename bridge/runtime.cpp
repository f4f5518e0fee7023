/*
 * Posts tasks to a fixed asio thread pool, keeping asio out of the header.
 */
#include "bridge/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace hlasivo {

struct Runtime::Pool {
  explicit Pool(unsigned threads) : pool(threads) {}
  asio::thread_pool pool;
};

Runtime::Runtime(unsigned threads) : pool_(std::make_unique<Pool>(threads)) {}

// Joined explicitly: asio's own pool destructor stops the pool first, abandoning queued tasks.
Runtime::~Runtime() { pool_->pool.join(); }

void Runtime::spawn(std::function<void()> task) { asio::post(pool_->pool, std::move(task)); }

}  // namespace hlasivo
