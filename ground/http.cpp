/*
 * Looks up and checks header text and records on a request how reading its body ended. Letter case
 * is folded for ASCII only, by hand, so the locale has no effect. No state is shared between
 * calls.
 */
#include "ground/http.h"

#include <algorithm>

namespace hlasivo {

namespace {
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal takes no end for b and would read past a shorter
  // one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool isTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// The view points into the list's own string, so it is valid only while that entry is neither
// changed nor destroyed.
std::optional<std::string_view> findHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equalsIgnoreCase(key, name)) return std::string_view(value);
  return std::nullopt;
}

bool isVisibleAscii(std::string_view value) {
  // As unsigned char, bytes from 0x80 up compare above 0x7f rather than as negative numbers. An
  // empty value passes.
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  return true;
}

// "Text/HTML ; charset=utf-8" gives "text/html", while "text/", "a/b/c" and "text/html; charset"
// give nothing.
std::optional<std::string> mediaTypeEssence(std::string_view value) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  std::string_view essence = trim(value.substr(0, value.find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size()) return std::nullopt;
  for (char c : essence)
    if (c != '/' && !isTokenChar(c)) return std::nullopt;
  if (essence.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
  // Parameters must be name=value pairs.
  std::string_view rest =
      value.find(';') == std::string_view::npos ? std::string_view() : value.substr(value.find(';') + 1);
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view param = trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // Empty pieces are allowed, so a trailing or doubled semicolon does not reject the value.
    if (param.empty()) continue;
    auto eq = param.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  }
  return lower(essence);
}

void settleBody(HttpRequest& request, BodyRead read) {
  switch (read) {
    case BodyRead::Complete: break;
    case BodyRead::Failed: request.bodyComplete = false; break;
    case BodyRead::TooLarge:
      request.bodyTooLarge = true;
      // Swapping with a temporary frees the buffer, which clear() need not do. bodyComplete is
      // left as it was, so callers must test both flags.
      std::string().swap(request.body);
      break;
  }
}

}  // namespace hlasivo
