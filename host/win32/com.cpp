/*
 * Formats COM error codes and carries texts between C++ strings and the COM task allocator's
 * memory.
 */
#include "host/win32/com.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>

#include "host/windows/windows_os.h"

namespace hlasivo::win32 {

std::string hresultText(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

wchar_t* taskMemCopy(const std::wstring& text) {
  // The extra element holds the terminator, which the copy below includes; whoever receives the
  // result must free it with CoTaskMemFree.
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

std::string takeTaskMemText(LPWSTR text) {
  if (!text) return {};
  std::string out = windows::narrow(text);
  CoTaskMemFree(text);
  return out;
}

}  // namespace hlasivo::win32
