#include "host/win32/document_scripts.h"

namespace hlasivo::win32 {

std::string topDocumentOnly(std::string_view script) {
  static constexpr std::string_view kHead = "if (window.top === window) {\n";
  // On a line of its own: a script that ends in a line comment does not swallow it.
  static constexpr std::string_view kTail = "\n}\n";
  std::string out;
  out.reserve(kHead.size() + script.size() + kTail.size());
  out += kHead;
  out += script;
  out += kTail;
  return out;
}

}  // namespace hlasivo::win32
