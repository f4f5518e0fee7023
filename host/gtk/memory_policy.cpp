#include "host/gtk/memory_policy.h"

#include <cstdlib>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hlasivo::gtk {

namespace {

constexpr int kMmapThreshold = 16 << 20;
constexpr int kTrimThreshold = 32 << 20;

}  // namespace

// A call or an event of a megabyte passes through buffers of that size in both processes: in
// the page's (the request body, the delivery script and its value) and in ours (the body, the
// kept payload text, the script). glibc's heap starts out giving every buffer above 128 KiB
// pages of its own, returned when it is freed, and handing freed memory at the heap's top
// back once 256 KiB of it sit there; it raises both thresholds only after large frees, and not
// past what a call needs. So every such call faulted its buffers' pages in anew, a page at a
// time, which on this kind of machine is slow. Buffers up to 16 MiB now come from the heap,
// and up to 32 MiB freed at its top stay mapped for the next call: about the thresholds glibc
// settles on by itself once a 10 MiB call has passed, fixed from the start.
void keepCallBuffersMapped() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  // The engine's processes (started later, with this environment) read the same thresholds as
  // tunables; tunables already set for them are left as they are.
  const std::string tunables = "glibc.malloc.mmap_threshold=" + std::to_string(kMmapThreshold) +
                               ":glibc.malloc.trim_threshold=" + std::to_string(kTrimThreshold);
  setenv("GLIBC_TUNABLES", tunables.c_str(), 0);
#endif
}

}  // namespace hlasivo::gtk
