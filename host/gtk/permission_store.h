// The user's answers to permission prompts, by origin and kind, kept across runs in the
// engine's profile folder as the other engine's profile keeps them. The file is the profile's,
// not the program's settings: what it holds is trusted only for the origin and kind it names,
// and anything malformed in it is ignored.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hlasivo::gtk {

class PermissionStore {
 public:
  // `file` empty: answers last for the run only (a profile that keeps nothing).
  explicit PermissionStore(std::string file);

  // The store of a profile: its data folder ("": a profile that keeps nothing), one per
  // folder for the run.
  static PermissionStore& ofProfile(const std::string& dataFolder);

  std::optional<bool> answer(const std::string& origin, const std::string& kind) const;
  // The origins with an answer for `kind`: allowed, or refused.
  std::vector<std::string> origins(const std::string& kind, bool allowed) const;
  // Remembers an answer, and writes the file again (atomically, readable by the user alone).
  void remember(const std::string& origin, const std::string& kind, bool allow);

  // The file's text → the answers it holds: one line each, "allow" or "deny", a tab, a kind
  // `isKind` accepts, a tab, an origin `isOrigin` accepts. Any other line is skipped.
  static std::map<std::string, bool> parse(std::string_view text);
  static bool isKind(std::string_view kind);
  // A serialised http or https origin, as the engine writes it: "https://host[:port]".
  static bool isOrigin(std::string_view origin);

 private:
  std::string file_;
  std::map<std::string, bool> answers_;  // "origin\tkind" → allowed
};

}  // namespace hlasivo::gtk
