// The URL parser. Input: the address text. A parsed address must read back to itself: its
// serialisation parses again to the same address (the URL Standard's idempotence).
#include "config/access_table.h"
#include "url/url.h"

using namespace hlasivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = url::Url::parse(input);
  if (!parsed) return 0;
  auto again = url::Url::parse(parsed->href());
  if (!again || again->href() != parsed->href()) __builtin_trap();
  std::string parts = parsed->protocol() + parsed->username() + parsed->password() + parsed->host() +
                      parsed->hostname() + parsed->port() + parsed->pathname() + parsed->search() + parsed->hash() +
                      parsed->origin();
  (void)parts;
  (void)access::isLocalAddress(*parsed, access::LocalContent::customScheme());
  (void)access::isLocalAddress(*parsed, access::LocalContent::schemeSubdomain());
  return 0;
}
