#include "ground/local_address.h"

#include <gtest/gtest.h>

namespace hlasivo {
namespace {

// The scheme and the rest of a local address, as the engine hands it over; nothing for any
// other address.
TEST(LocalAddress, GivesTheSchemeAndTheRest) {
  struct Case {
    const char* address;
    const char* scheme;
    const char* rest;
  } cases[] = {
      {"http://ipc.localhost/plugin%3Aapp%7Cversion", "ipc", "/plugin%3Aapp%7Cversion"},
      {"http://HLASIVO.Localhost/logo.png", "hlasivo", "/logo.png"},
      {"http://hlasivo.localhost", "hlasivo", "/"},
      {"http://hlasivo.localhost?x=1", "hlasivo", "/?x=1"},
      {"http://hlasivo.localhost#top", "hlasivo", "/#top"},
      {"http://localhost/logo.png", "", ""},
      {"http://.localhost/", "", ""},
      {"https://ipc.localhost/x", "", ""},
      {"http://ipc.localhost.example/x", "", ""},
      {"http://ipc.localhostx/", "", ""},
      {"http://", "", ""},
  };
  for (const auto& c : cases) {
    std::string rest;
    EXPECT_EQ(schemeOfLocalAddress(c.address, rest), c.scheme) << c.address;
    EXPECT_EQ(rest, c.rest) << c.address;
  }
}

}  // namespace
}  // namespace hlasivo
