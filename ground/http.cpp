#include "ground/http.h"

#include <algorithm>

namespace hlasivo {

namespace {
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}
}  // namespace

std::optional<std::string_view> findHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equalsIgnoreCase(key, name)) return std::string_view(value);
  return std::nullopt;
}

void settleBody(HttpRequest& request, BodyRead read) {
  switch (read) {
    case BodyRead::Complete: break;
    case BodyRead::Failed: request.bodyComplete = false; break;
    case BodyRead::TooLarge:
      request.bodyTooLarge = true;
      std::string().swap(request.body);
      break;
  }
}

}  // namespace hlasivo
