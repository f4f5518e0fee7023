// The "ipc" custom-protocol request: method, address, headers and body, as the engine hands
// them over. Input: "METHOD PATH" on the first line, "Name: value" header lines, an empty
// line, then the body; "{key}" anywhere in a header stands for the run's invoke key.
#include "ground/protocol.h"
#include "fuzz/harness.h"

using namespace hlasivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& h = fuzzing::Harness::get();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  HttpRequest request;
  auto end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  auto space = line.find(' ');
  request.method = std::string(line.substr(0, space));
  request.url = "ipc://localhost/" + std::string(space == std::string_view::npos ? "" : line.substr(space + 1));
  while (!input.empty()) {
    end = input.find('\n');
    line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string value(colon == std::string_view::npos ? "" : line.substr(colon + 1));
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), fuzzing::withKey(value, h.key()));
  }
  // A body is read only when the request carries the key, as the engine backends do it.
  auto key = findHeader(request.headers, protocol::invokeKeyHeader);
  if (key && *key == h.key()) request.body = std::string(input);
  // A trailing "\n!" marks a body the engine could not deliver whole.
  if (request.body.size() >= 2 && request.body.compare(request.body.size() - 2, 2, "\n!") == 0)
    request.bodyComplete = false;
  auto pending = h.view().request(protocol::ipcScheme, std::move(request));
  h.settle();
  return 0;
}
