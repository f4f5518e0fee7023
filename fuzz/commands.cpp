// Argument decoding of every command family: a command name from the granted list and JSON
// arguments, into the real families on the in-memory backend with the access table in
// force. Input: the command name on the first line (a name outside the list picks one of
// the list), the JSON arguments after it; the second line may instead be "@local" to call
// from the shell's own start page.
#include <functional>

#include "bridge/page_json.h"
#include "fuzz/harness.h"

using namespace hlasivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& h = fuzzing::Harness::get();
  auto parts = fuzzing::splitLines(std::string_view(reinterpret_cast<const char*>(data), size), 3);
  std::string origin = h.serviceAddress();
  std::string_view argsText = parts[1];
  if (parts[1] == "@local") {
    origin = "hlasivo://localhost/";
    argsText = parts[2];
  } else if (!parts[2].empty()) {
    argsText = std::string_view(parts[1].data(), parts[2].data() + parts[2].size() - parts[1].data());
  }
  std::vector<std::string> names = h.grantedKeys();
  for (const char* own : {"close_window", "minimize_window", "is_window_maximized", "toggle_maximize_window"})
    names.push_back(own);
  std::string command(parts[0]);
  if (std::find(names.begin(), names.end(), command) == names.end())
    command = names[std::hash<std::string>()(command) % names.size()];
  Json args;
  try {
    args = parsePageJson(argsText);
  } catch (const Json::exception&) { return 0; }
  h.invoke(command, std::move(args), origin);
  h.settle();
  return 0;
}
