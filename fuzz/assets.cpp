// The asset address lookup: a request address of the local asset scheme, resolved and served.
#include "core/assets/assets.h"

using namespace hlasivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view path = assets::pathFromAddress(input);
  std::string key = assets::formKey(path);
  if (key.empty() || key.front() != '/') __builtin_trap();
  (void)assets::lookup(path);
  (void)assets::lookup(input);
  HttpRequest request;
  request.method = "GET";
  request.url = std::string(input);
  auto response = assets::serve(request, "https://hlasivo.app");
  if (response.status != 200 && response.status != 500) __builtin_trap();
  return 0;
}
