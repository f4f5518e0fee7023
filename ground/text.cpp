/*
 * Both functions work in one pass from left to right. replaceAll edits its own copy and moves the
 * search position past each insertion, while renderPlaceholders reads an untouched source and
 * appends to a separate output.
 */
#include "ground/text.h"

#include <stdexcept>

namespace hlasivo {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string renderPlaceholders(std::string_view text, const std::map<std::string, std::string>& values) {
  static constexpr std::string_view open = "__HLASIVO_";
  std::string out;
  out.reserve(text.size() + 256);
  size_t pos = 0;
  while (true) {
    size_t start = text.find(open, pos);
    if (start == std::string_view::npos) break;
    size_t nameStart = start + open.size();
    size_t end = nameStart;
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_')) ++end;
    // The name is followed by "__"; the loop above swallowed those underscores.
    if (end - nameStart < 3 || text.substr(end - 2, 2) != "__") {
      // Fewer than one name character plus two closing underscores is no placeholder: the opening
      // goes out as ordinary text.
      out.append(text.substr(pos, nameStart - pos));
      pos = nameStart;
      continue;
    }
    // For "__HLASIVO_port__", nameStart is 10 and end is 16, which leaves "port".
    std::string name(text.substr(nameStart, end - 2 - nameStart));
    auto it = values.find(name);
    if (it == values.end()) throw std::logic_error("page script placeholder without a value: " + name);
    out.append(text.substr(pos, start - pos));
    out.append(it->second);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace hlasivo
