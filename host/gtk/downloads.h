// Downloads a page starts: saved into the user's download folder under a name that cannot leave
// it and never replaces a file; a document the access table does not know asks the user first;
// the desktop is told when one starts and when it ends.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace hlasivo::gtk {

class GtkShell;

// Handler of WebKitWebContext::download-started.
void startDownload(GtkShell& shell, WebKitDownload* download);

// A file name that cannot leave the download folder.
std::string safeFileName(const char* suggested);
// The download folder's path for `name`, numbered so that no existing file is replaced.
std::string freeDownloadPath(const std::string& folder, const std::string& name);

}  // namespace hlasivo::gtk
