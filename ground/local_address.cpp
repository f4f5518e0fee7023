/*
 * Splits the address by plain text search, without a full URL parse, and writes `rest` only once
 * the host has matched.
 */
#include "ground/local_address.h"

#include <cctype>

namespace hlasivo {

std::string schemeOfLocalAddress(std::string_view address, std::string& rest) {
  constexpr std::string_view prefix = "http://";
  constexpr std::string_view suffix = ".localhost";
  if (address.size() <= prefix.size() || address.substr(0, prefix.size()) != prefix) return {};
  std::string_view hostAndRest = address.substr(prefix.size());
  size_t end = hostAndRest.find_first_of("/?#");
  std::string_view host = hostAndRest.substr(0, end);
  // Refuses a host with no name before the suffix, and keeps the size subtractions below from
  // wrapping.
  if (host.size() <= suffix.size()) return {};
  std::string lower(host);
  for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0) return {};
  rest = end == std::string_view::npos ? std::string("/") : std::string(hostAndRest.substr(end));
  if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');
  return lower.substr(0, lower.size() - suffix.size());
}

}  // namespace hlasivo
