// The heap thresholds of the Linux client: in this process, and for the engine's processes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

#include "host/gtk/memory_policy.h"

namespace {

void* volatile kept = nullptr;

TEST(MemoryPolicy, ThresholdsForThisProcessAndTheEngines) {
  unsetenv("GLIBC_TUNABLES");
  hlasivo::gtk::keepCallBuffersMapped();
  EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"),
               "glibc.malloc.mmap_threshold=16777216:glibc.malloc.trim_threshold=33554432");
#if !defined(__SANITIZE_ADDRESS__)
  // A buffer of 8 MiB comes from the heap, not from pages of its own.
  const size_t mapped = mallinfo2().hblks;
  kept = std::malloc(8 << 20);
  EXPECT_EQ(mallinfo2().hblks, mapped);
  std::free(kept);
#endif
  // Tunables set for the engine's processes already are left as they are.
  setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=2", 1);
  hlasivo::gtk::keepCallBuffersMapped();
  EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.arena_max=2");
  unsetenv("GLIBC_TUNABLES");
}

}  // namespace
