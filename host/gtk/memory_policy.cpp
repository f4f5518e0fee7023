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
// pages of its own, unmapped again when it is freed, and handing freed memory at the heap's
// top back once 256 KiB of it sit there. It raises the two thresholds only when it frees such a
// buffer, to its size and twice that, so the heap is still cut back after every call whose
// buffers together pass twice the largest one, and a 1 MiB event holds several at once. Every
// such call then faulted its buffers' pages in anew, a page at a time: on the virtual machine
// measured, over a third of this process's time in 1 MiB events. Buffers up to 16 MiB now
// come from the heap, and up to 32 MiB freed at its top stay mapped for the next call: about
// the thresholds glibc settles on by itself once a 10 MiB call has passed, fixed from the start.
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
