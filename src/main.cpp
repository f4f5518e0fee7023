// Process entry: hands the main thread to the program's entry routine.
#include "host/platform_shell.h"
#include "src/lib/run_application.h"

#ifdef _WIN32
// A GUI-subsystem process: no console, no arguments read.
extern "C" int __stdcall wWinMain(void*, void*, wchar_t*, int) {
  auto shell = hlasivo::makePlatformShell();
  return hlasivo::runApplication(*shell);
}
#else
int main() {
  auto shell = hlasivo::makePlatformShell();
  return hlasivo::runApplication(*shell);
}
#endif
