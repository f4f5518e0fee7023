#include "tests/support/bridge_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace hlasivo {
namespace {

using namespace testing_support;

// Every start-up script is valid JavaScript (checked by Node's parser), the invoke key
// appears in the transport script alone, and the order is the one the bridge relies on.
TEST_F(BridgeTest, StartUpScriptsParseAndKeepTheKeyInOnePlace) {
  const auto& scripts = view->setup().initScripts;
  ASSERT_EQ(scripts.size(), 5u);
  ASSERT_EQ(key.size(), 20u);
  EXPECT_NE(scripts[0].find(std::string("\"") + build::envFlag + "\""), std::string::npos);
  EXPECT_NE(scripts[2].find("currentWindow: { label: \"main\" }"), std::string::npos);
  EXPECT_NE(scripts[3].find("__internal_unstable_listeners_function_id__"), std::string::npos);
  EXPECT_NE(scripts[4].find(protocol::dragRegionAttribute), std::string::npos);
  for (size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].find("__HLASIVO_"), scripts[i].find("__HLASIVO_INTERNALS__")) << i;  // all rendered
    EXPECT_EQ(scripts[i].find(key) != std::string::npos, i == 1) << i;
  }
  auto dir = std::filesystem::temp_directory_path() / ("hlasivo-scripts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (size_t i = 0; i < scripts.size(); ++i) {
    auto path = dir / ("script" + std::to_string(i) + ".js");
    std::ofstream(path) << scripts[i];
    std::string command = std::string(HLASIVO_NODE) + " --check " + path.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << "script " << i << ":\n" << output;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hlasivo
