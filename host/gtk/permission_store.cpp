/*
 * Keeps yes-or-no permission answers in a map, backed by a text file when the store has one. The
 * constructor fills the map through parse(), lookups read the map alone, and remember() changes it
 * and then writes the whole file again. The same isKind() and isOrigin() checks guard both reading
 * and remembering, so a stored key always splits cleanly at its one tab.
 */
#include "host/gtk/permission_store.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "ground/log.h"

namespace hlasivo::gtk {

namespace {

// A profile's file larger than this is no file of ours.
constexpr gsize kMaxFile = 1 << 20;

// Must cover the kinds describe() in permission_prompt.cpp returns: remember() drops an answer of
// any other kind, so the user would be asked every time.
constexpr std::string_view kKinds[] = {"display",     "microphone+camera", "camera",    "microphone",   "notifications",
                                       "device-info", "geolocation",       "clipboard", "pointer-lock", "media-keys"};

}  // namespace

bool PermissionStore::isKind(std::string_view kind) {
  return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

bool PermissionStore::isOrigin(std::string_view origin) {
  std::string_view rest;
  if (origin.starts_with("https://"))
    rest = origin.substr(8);
  else if (origin.starts_with("http://"))
    rest = origin.substr(7);
  else
    return false;
  // The 6 leaves room for a colon and five port digits.
  if (rest.empty() || rest.size() > 255 + 6) return false;
  // Lower-case host letters, digits, '-' and '.', an optional ":port": no path, user or query.
  size_t colon = rest.find(':');
  std::string_view host = rest.substr(0, colon);
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  for (char c : host)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' ||
          c == '.'))
      return false;
  if (colon == std::string_view::npos) return true;
  std::string_view port = rest.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // At most five digits get here, so stoi cannot overflow: 99999 converts and is refused, 65535
  // passes.
  return std::stoi(std::string(port)) <= 65535;
}

std::map<std::string, bool> PermissionStore::parse(std::string_view text) {
  std::map<std::string, bool> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline empties the text, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t first = line.find('\t');
    // Without a first tab the second counts as absent too; first + 1 would wrap to 0 and search
    // from the start.
    size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos || line.find('\t', second + 1) != std::string_view::npos) continue;
    std::string_view answer = line.substr(0, first), kind = line.substr(first + 1, second - first - 1),
                     origin = line.substr(second + 1);
    if ((answer != "allow" && answer != "deny") || !isKind(kind) || !isOrigin(origin)) continue;
    // The file puts the kind before the origin, the key the other way round. Of duplicate lines
    // the last wins.
    out[std::string(origin) + "\t" + std::string(kind)] = answer == "allow";
  }
  return out;
}

PermissionStore::PermissionStore(std::string file) : file_(std::move(file)) {
  if (file_.empty()) return;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file_.c_str(), &contents, &length, nullptr)) return;
  // An unreadable or oversized file leaves the map empty, so the user is asked again.
  if (length <= kMaxFile) answers_ = parse(std::string_view(contents, length));
  g_free(contents);
}

PermissionStore& PermissionStore::ofProfile(const std::string& dataFolder) {
  static std::map<std::string, std::unique_ptr<PermissionStore>> stores;
  // The first request for a folder creates an empty slot and reads the file. Stores are never
  // erased, so a prompt may hold a pointer to one while its dialog is open.
  auto& store = stores[dataFolder];
  if (!store)
    store = std::make_unique<PermissionStore>(dataFolder.empty() ? std::string() : dataFolder + "/permissions");
  return *store;
}

std::vector<std::string> PermissionStore::origins(const std::string& kind, bool allowed) const {
  std::vector<std::string> out;
  for (const auto& [key, answer] : answers_) {
    const size_t tab = key.find('\t');
    // Compares everything after the tab, so "camera" does not match "microphone+camera".
    if (answer == allowed && key.compare(tab + 1, std::string::npos, kind) == 0) out.push_back(key.substr(0, tab));
  }
  return out;
}

std::optional<bool> PermissionStore::answer(const std::string& origin, const std::string& kind) const {
  auto it = answers_.find(origin + "\t" + kind);
  // No answer yet differs from a kept refusal, which is false.
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void PermissionStore::remember(const std::string& origin, const std::string& kind, bool allow) {
  if (!isOrigin(origin) || !isKind(kind)) return;  // kept for nothing it could not read back
  // Set before writing, so the answer holds for this run even if the file cannot be written.
  answers_[origin + "\t" + kind] = allow;
  if (file_.empty()) return;
  std::string text;
  for (const auto& [key, allowed] : answers_) {
    size_t tab = key.find('\t');
    text += std::string(allowed ? "allow" : "deny") + "\t" + key.substr(tab + 1) + "\t" + key.substr(0, tab) + "\n";
  }
  GError* error = nullptr;
  if (!g_file_set_contents_full(file_.c_str(), text.data(), gssize(text.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                &error)) {
    log::error(std::string("the permission answers could not be kept: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
  }
}

}  // namespace hlasivo::gtk
