// The start-up scripts the Windows backend adds to a page of its own, embedded from
// host/win32/scripts/*.js at build time.
#pragma once

#include <string_view>

namespace hlasivo::win32::scripts {

extern const std::string_view ipcRelay;     // the page end of the message transport: window.ipc
extern const std::string_view resizeBands;  // a frameless window's resize bands over the page

}  // namespace hlasivo::win32::scripts
