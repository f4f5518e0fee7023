/*
 * Carries a WebKit download from its start to its last notice. startDownload attaches a Record to
 * the download and connects the signals; decide then picks folder and name and either calls save
 * at once or asks in a dialog whose answer leads to save or a cancel. The Record's saved and
 * failed flags determine which notices tell passes on. Everything runs in signal handlers on the
 * main loop.
 */
#include "host/gtk/downloads.h"

#include <filesystem>
#include <optional>

#include "host/gtk/desktop_notifications.h"
#include "host/gtk/gtk_shell.h"
#include "host/gtk/gtk_webview.h"
#include "host/gtk/texts.h"

namespace hlasivo::gtk {

namespace {

// State of one download, owned by the WebKitDownload as object data and so freed with it. saved
// turns true once a destination is set; before that no notice is sent, so a refused download ends
// silently.
struct Record {
  GtkShell* shell;
  guint64 id;
  std::string name, folder;
  bool saved = false, failed = false;
};

std::string downloadFolder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : std::string(g_get_home_dir()) + "/Downloads";
}

// notifications() is null when the shell has no display; the notice is then dropped.
void tell(const Record& record, DesktopNotifications::Download state) {
  if (DesktopNotifications* notifications = record.shell->notifications())
    notifications->download(record.id, state, record.name, record.folder);
}

void save(WebKitDownload* download, Record& record) {
  g_mkdir_with_parents(record.folder.c_str(), 0755);
  const std::string path = freeDownloadPath(record.folder, record.name);
  // The name may have gained a number, and the notices should show the one really used.
  record.name = std::filesystem::path(path).filename().string();
  // Only an absolute path converts to a URI; otherwise the download is cancelled with saved still
  // false.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  record.saved = true;
  tell(record, DesktopNotifications::Download::Started);
}

// The origin of the document that started the download, when it is one the access table grants
// nothing (or there is none): what the user is asked about.
std::optional<std::string> unknownOrigin(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  auto* webview = view ? static_cast<GtkNativeWebview*>(g_object_get_data(G_OBJECT(view), "hlasivo-webview")) : nullptr;
  // nullopt makes decide save without asking. If the view, its address, its webview or the
  // trustsDocument callback is lacking, this test fails and control goes on to the origin.
  if (uri && webview && webview->setup().trustsDocument && webview->setup().trustsDocument(uri)) return std::nullopt;
  return documentOrigin(view);
}

gboolean decide(WebKitDownload* download, const gchar* suggested, gpointer data) {
  auto* record = static_cast<Record*>(data);
  record->folder = downloadFolder();
  record->name = safeFileName(suggested);
  auto origin = unknownOrigin(download);
  if (!origin) {
    save(download, *record);
    return TRUE;
  }
  // Asked first; the download waits for the answer. Escape or closing cancels it.
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(
      top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      texts::downloadQuestion, origin->empty() ? texts::permissionThisPage : origin->c_str(), record->name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), texts::downloadWhere, record->folder.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), texts::downloadTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), texts::downloadCancel, GTK_RESPONSE_REJECT, texts::downloadSave,
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Enter refuses, so saving takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // The dialog holds a reference to the download, which also keeps the Record passed to the
  // response handler alive until the dialog is destroyed.
  g_object_set_data_full(G_OBJECT(dialog), "hlasivo-download", g_object_ref(download), g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* download =
                         static_cast<WebKitDownload*>(g_object_get_data(G_OBJECT(dialog), "hlasivo-download"));
                     // Only the save button gives ACCEPT. Escape and the close button give
                     // GTK_RESPONSE_DELETE_EVENT and end in the cancel branch.
                     if (response == GTK_RESPONSE_ACCEPT)
                       save(download, *static_cast<Record*>(data));
                     else
                       webkit_download_cancel(download);
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                   }),
                   record);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace

std::string safeFileName(const char* suggested) {
  std::string name = suggested ? suggested : "";
  // Keeps what follows the last slash: "../../a.txt" gives "a.txt", while "dir/" leaves nothing
  // and becomes "download", as does a null suggestion.
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

std::string freeDownloadPath(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path candidate = fs::path(folder) / name;
  if (!fs::exists(candidate, ec)) return candidate.string();
  // The number goes before the last extension only: "report.pdf" becomes "report (1).pdf", and
  // "archive.tar.gz" becomes "archive.tar (1).gz".
  fs::path stem = fs::path(name).stem(), extension = fs::path(name).extension();
  for (int i = 1; i < 10000; ++i) {
    candidate = fs::path(folder) / (stem.string() + " (" + std::to_string(i) + ")" + extension.string());
    if (!fs::exists(candidate, ec)) return candidate.string();
  }
  return (fs::path(folder) / name).string();
}

void startDownload(GtkShell& shell, WebKitDownload* download) {
  // Numbers start at 1 and are not reused while the process runs, so each download has its own
  // notice. The counter has no lock and relies on calls from one thread.
  static guint64 last = 0;
  auto* record = new Record{&shell, ++last, {}, {}};
  g_object_set_data_full(G_OBJECT(download), "hlasivo-download-record", record,
                         [](gpointer r) { delete static_cast<Record*>(r); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(&decide), record);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
                     auto* record = static_cast<Record*>(data);
                     // WebKit emits "finished" after "failed" as well; the flag keeps a failed
                     // download from being announced as finished.
                     record->failed = true;
                     if (record->saved) tell(*record, DesktopNotifications::Download::Failed);
                   }),
                   record);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                     auto* record = static_cast<Record*>(data);
                     if (record->saved && !record->failed) tell(*record, DesktopNotifications::Download::Finished);
                   }),
                   record);
}

}  // namespace hlasivo::gtk
