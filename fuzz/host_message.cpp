// The message transport: the text a page posts, with the address of the document that
// posted it. Input: the document address on the first line, the text after it; "{key}" in
// the text stands for the run's invoke key.
#include "fuzz/harness.h"

using namespace hlasivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& h = fuzzing::Harness::get();
  auto parts = fuzzing::splitLines(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  std::string address(parts[0]);
  if (address.empty()) address = h.serviceAddress();
  h.view().postMessage(fuzzing::withKey(parts[1], h.key()), address);
  h.settle();
  return 0;
}
