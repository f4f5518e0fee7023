#include "tests/url/oracle_client.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace hlasivo::testing {

namespace fs = std::filesystem;

nlohmann::json askOracle(const std::string& kind, const nlohmann::json& inputs) {
  const fs::path node = HLASIVO_NODE;
  const fs::path dir = HLASIVO_ORACLE_DIR;
  const std::string hint = " (run scripts/install-deps.sh, which installs Node and runs npm ci in tests/oracle)";
  if (node.empty() || !fs::exists(node)) throw std::runtime_error("Node.js was not found at configure time" + hint);
  if (!fs::exists(dir / "node_modules" / "urlpattern-polyfill" / "package.json"))
    throw std::runtime_error("the npm package urlpattern-polyfill is not installed in " + dir.string() + hint);

  char requestPath[] = "/tmp/hlasivo-oracle-XXXXXX";
  const int fd = mkstemp(requestPath);
  if (fd < 0) throw std::runtime_error("cannot create a temporary file for the oracle request");
  close(fd);
  {
    std::ofstream out(requestPath, std::ios::binary);
    out << nlohmann::json{{"kind", kind}, {"inputs", inputs}}.dump();
  }
  const std::string command = "'" + node.string() + "' '" + (dir / "oracle.js").string() + "' '" + requestPath + "'";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    fs::remove(requestPath);
    throw std::runtime_error("cannot start " + command);
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  fs::remove(requestPath);
  if (status != 0) throw std::runtime_error("the oracle failed (" + command + "), status " + std::to_string(status));
  return nlohmann::json::parse(output);
}

}  // namespace hlasivo::testing
