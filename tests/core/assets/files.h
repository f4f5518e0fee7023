// Small file helpers shared by the asset tests.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace hlasivo::testing {

// Binary mode keeps the bytes as they are on disk. A file that can't be opened throws with its
// path, so it isn't mistaken for an empty one.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string sourcePath(const std::string& relative) { return std::string(HLASIVO_SOURCE_DIR) + "/" + relative; }

}  // namespace hlasivo::testing
