#include "tests/support/bridge_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;

// Every web view serves the embedded site under the local asset scheme, readable by the
// origin of the page it first opened.
TEST_F(BridgeTest, WebviewsServeTheLocalSiteToTheirFirstOrigin) {
  for (const char* address : {"hlasivo://localhost/", "hlasivo://localhost/logo.png?x=1#y"}) {
    auto pending = view->request(protocol::assetScheme, HttpRequest{"GET", address, {}, ""});
    ASSERT_TRUE(pending->answered()) << address;
    const auto& r = *pending->response;
    EXPECT_EQ(r.status, 200) << address;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), serviceOrigin()) << address;
    EXPECT_FALSE(header(r, "Content-Security-Policy")) << address;
  }
}

}  // namespace
}  // namespace hlasivo
