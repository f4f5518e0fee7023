/*
 * Works on paths purely as text, without asking the file system; the current folder is passed in,
 * so a result depends on the arguments alone. The functions at the end choose the POSIX or Windows
 * variant by Style. Normalizing, joining and resolving split off the root, let normalizeSegments
 * fold the rest and put the root back; for Windows, windowsRoot does the splitting and the result
 * uses backslashes. The dirname, basename and extname functions scan back from the end, skip
 * trailing separators and return a piece of the path with its separators as given.
 */
#include "bridge/commands/path_rules.h"

#include <cstddef>

namespace hlasivo::paths {

namespace {

using std::ptrdiff_t;
constexpr auto npos = std::string::npos;

bool posixSeparator(char c) { return c == '/'; }
bool anySeparator(char c) { return c == '/' || c == '\\'; }
bool driveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool hasDrive(std::string_view p) { return p.size() >= 2 && driveLetter(p[0]) && p[1] == ':'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
// Folds ASCII letters only; other bytes have to match exactly. windowsResolve relies on it to
// treat "c:" and "C:" as one drive.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// Removes "." segments, folds "name/.." pairs and repeated separators; keeps leading ".."
// segments when `allowAboveRoot`. The result has no leading or trailing separator.
std::string normalizeSegments(std::string_view path, bool allowAboveRoot, char sep, bool (*isSeparator)(char)) {
  std::string res;
  // lastSegmentLength belongs to the last segment in `res`, lastSlash is the index of the last
  // separator read, and dots counts the dots of the current segment, or is -1 once that holds
  // another character.
  ptrdiff_t lastSegmentLength = 0;
  ptrdiff_t lastSlash = -1;
  int dots = 0;
  char code = 0;
  const ptrdiff_t length = ptrdiff_t(path.size());
  // Runs one step past the end, where a made-up '/' closes the last segment. A path that ends in a
  // separator has closed it already and stops there.
  for (ptrdiff_t i = 0; i <= length; ++i) {
    if (i < length)
      code = path[size_t(i)];
    else if (isSeparator(code))
      break;
    else
      code = '/';

    if (isSeparator(code)) {
      if (lastSlash == i - 1 || dots == 1) {
        // an empty or "." segment
      } else if (dots == 2) {
        // True unless `res` ends in a kept ".." segment, which a further ".." must not remove. The
        // length check tells that segment from a name that merely ends in two dots, such as
        // "ab..".
        if (res.size() < 2 || lastSegmentLength != 2 || res[res.size() - 1] != '.' || res[res.size() - 2] != '.') {
          if (res.size() > 2) {
            size_t lastSeparator = res.rfind(sep);
            if (lastSeparator == npos) {
              res.clear();
              lastSegmentLength = 0;
            } else {
              res.resize(lastSeparator);
              // The segment that is now last is measured again: "a/bcd/ef" cut to "a/bcd" has its
              // separator at 1, so the length is 5 - 1 - 1 = 3.
              size_t previous = res.rfind(sep);
              lastSegmentLength = ptrdiff_t(res.size()) - 1 - (previous == npos ? -1 : ptrdiff_t(previous));
            }
            lastSlash = i;
            dots = 0;
            continue;
          }
          // One or two characters cannot hold two names and a separator, so `res` is a single
          // segment and goes as a whole.
          if (!res.empty()) {
            res.clear();
            lastSegmentLength = 0;
            lastSlash = i;
            dots = 0;
            continue;
          }
        }
        // No name is left to fold with. "a/../../b" becomes "../b" when this is allowed; otherwise
        // the ".." is dropped, as the root has no parent.
        if (allowAboveRoot) {
          if (!res.empty()) res += sep;
          res += "..";
          lastSegmentLength = 2;
        }
      } else {
        std::string_view segment = path.substr(size_t(lastSlash + 1), size_t(i - lastSlash - 1));
        if (!res.empty()) res += sep;
        res += segment;
        lastSegmentLength = i - lastSlash - 1;
      }
      lastSlash = i;
      dots = 0;
    } else if (code == '.' && dots != -1) {
      ++dots;
    } else {
      dots = -1;
    }
  }
  return res;
}

// The root of a Windows path: its device ("C:" or "\\server\share", maybe empty), where the
// rest begins, and whether it is absolute.
struct WindowsRoot {
  std::string device;
  size_t rootEnd = 0;
  bool absolute = false;
  bool uncOnly = false;  // "\\server\share" with nothing after the share name
};

// "C:\a" has device "C:" and rootEnd 3 and is absolute; "C:a" has rootEnd 2 and is relative to the
// current folder of that drive; "\\srv\share\x" has device "\\srv\share" and rootEnd 11.
WindowsRoot windowsRoot(std::string_view path) {
  WindowsRoot root;
  const size_t len = path.size();
  if (len == 0) return root;
  char code = path[0];
  if (len == 1) {
    if (anySeparator(code)) {
      root.rootEnd = 1;
      root.absolute = true;
    }
    return root;
  }
  if (anySeparator(code)) {
    root.absolute = true;
    // A UNC root needs a server, a separator and a share. If the share is missing, as in "\\srv",
    // the device stays empty and rootEnd 0, but the path still counts as absolute.
    if (anySeparator(path[1])) {
      size_t j = 2, last = j;
      while (j < len && !anySeparator(path[j])) ++j;
      if (j < len && j != last) {
        std::string_view firstPart = path.substr(last, j - last);
        last = j;
        while (j < len && anySeparator(path[j])) ++j;
        if (j < len && j != last) {
          last = j;
          while (j < len && !anySeparator(path[j])) ++j;
          if (j == len || j != last) {
            if (firstPart == "." || firstPart == "?") {
              // A device root: "\\.\PHYSICALDRIVE0", "\\?\C:\..."
              root.device = "\\\\" + std::string(firstPart);
              root.rootEnd = 4;
            } else {
              root.device = "\\\\" + std::string(firstPart) + "\\" + std::string(path.substr(last, j - last));
              root.rootEnd = j;
              root.uncOnly = j == len;
            }
          }
        }
      }
    } else {
      root.rootEnd = 1;
    }
  } else if (hasDrive(path)) {
    root.device = std::string(path.substr(0, 2));
    root.rootEnd = 2;
    if (len > 2 && anySeparator(path[2])) {
      root.absolute = true;
      root.rootEnd = 3;
    }
  }
  return root;
}

// ---------------------------------------------------------------- POSIX

std::string posixNormalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::string out = normalizeSegments(path, !absolute, '/', posixSeparator);
  // The segments folded away entirely: "/.." gives "/", "a/.." gives "." and "a/../" gives "./",
  // keeping its separator.
  if (out.empty()) {
    if (absolute) return "/";
    return trailing ? "./" : ".";
  }
  if (trailing) out += '/';
  return absolute ? "/" + out : out;
}

// Takes the parts from the last back to the first, then cwd at i == -1, and stops at the first
// absolute one: {"/a", "/b", "c"} gives "/b/c" without a look at "/a" or cwd. With no absolute
// part and an empty cwd the result stays relative.
std::string posixResolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  for (ptrdiff_t i = ptrdiff_t(parts.size()) - 1; i >= -1 && !absolute; --i) {
    std::string_view path = i >= 0 ? std::string_view(parts[size_t(i)]) : cwd;
    if (path.empty()) continue;
    resolved = std::string(path) + "/" + resolved;
    absolute = path.front() == '/';
  }
  resolved = normalizeSegments(resolved, !absolute, '/', posixSeparator);
  if (absolute) return "/" + resolved;
  return resolved.empty() ? "." : resolved;
}

std::string posixDirname(std::string_view path) {
  if (path.empty()) return ".";
  const bool hasRoot = path[0] == '/';
  ptrdiff_t end = -1;
  bool matchedSlash = true;
  // Index 0 is left out, since a separator there is the root, which hasRoot covers. Trailing
  // separators are passed over until a name has been seen: "/a/b/" gives "/a".
  for (ptrdiff_t i = ptrdiff_t(path.size()) - 1; i >= 1; --i) {
    if (path[size_t(i)] == '/') {
      if (!matchedSlash) {
        end = i;
        break;
      }
    } else {
      matchedSlash = false;
    }
  }
  if (end == -1) return hasRoot ? "/" : ".";
  // Two leading separators are kept as they are: "//a" gives "//".
  if (hasRoot && end == 1) return "//";
  return std::string(path.substr(0, size_t(end)));
}

// Shared by both styles: the last segment from `start`, without `suffix` when it ends so.
std::string lastSegment(std::string_view path, std::string_view suffix, size_t firstIndex, bool (*isSeparator)(char)) {
  ptrdiff_t start = ptrdiff_t(firstIndex), end = -1;
  bool matchedSlash = true;
  if (!suffix.empty() && suffix.size() <= path.size()) {
    // A path that is nothing but the suffix gives an empty text, unlike a longer path whose last
    // segment equals the suffix.
    if (suffix == path) return {};
    ptrdiff_t extIdx = ptrdiff_t(suffix.size()) - 1;
    ptrdiff_t firstNonSlashEnd = -1;
    for (ptrdiff_t i = ptrdiff_t(path.size()) - 1; i >= start; --i) {
      char code = path[size_t(i)];
      if (isSeparator(code)) {
        if (!matchedSlash) {
          start = i + 1;
          break;
        }
      } else {
        if (firstNonSlashEnd == -1) {
          matchedSlash = false;
          firstNonSlashEnd = i + 1;
        }
        // Compares the suffix from its last character back. A full match puts `end` where the
        // suffix starts; the first difference gives up and keeps the whole segment.
        if (extIdx >= 0) {
          if (code == suffix[size_t(extIdx)]) {
            if (--extIdx == -1) end = i;
          } else {
            extIdx = -1;
            end = firstNonSlashEnd;
          }
        }
      }
    }
    // The suffix covered the whole segment, which is then kept: "/a/.txt" with the suffix ".txt"
    // still gives ".txt".
    if (start == end)
      end = firstNonSlashEnd;
    else if (end == -1)
      end = ptrdiff_t(path.size());
    if (end < start) return {};
    return std::string(path.substr(size_t(start), size_t(end - start)));
  }
  for (ptrdiff_t i = ptrdiff_t(path.size()) - 1; i >= start; --i) {
    if (isSeparator(path[size_t(i)])) {
      if (!matchedSlash) {
        start = i + 1;
        break;
      }
    } else if (end == -1) {
      matchedSlash = false;
      end = i + 1;
    }
  }
  if (end == -1) return {};
  return std::string(path.substr(size_t(start), size_t(end - start)));
}

// Finds the last dot of the last segment, scanning from the end. preDotState tells what the scan
// last met in front of that dot: 0 for nothing, 1 for another dot, -1 for any other character.
std::string extension(std::string_view path, size_t firstIndex, bool (*isSeparator)(char)) {
  ptrdiff_t startDot = -1, startPart = ptrdiff_t(firstIndex), end = -1;
  bool matchedSlash = true;
  int preDotState = 0;
  for (ptrdiff_t i = ptrdiff_t(path.size()) - 1; i >= ptrdiff_t(firstIndex); --i) {
    char code = path[size_t(i)];
    if (isSeparator(code)) {
      if (!matchedSlash) {
        startPart = i + 1;
        break;
      }
      continue;
    }
    if (end == -1) {
      matchedSlash = false;
      end = i + 1;
    }
    if (code == '.') {
      if (startDot == -1)
        startDot = i;
      else if (preDotState != 1)
        preDotState = 1;
    } else if (startDot != -1) {
      preDotState = -1;
    }
  }
  // A name whose only dot comes first (".profile", state 0) has no extension, nor has ".." itself.
  // "a.tar.gz" gives ".gz" and "a." gives ".", as the dot is part of the result.
  if (startDot == -1 || end == -1 || preDotState == 0 ||
      (preDotState == 1 && startDot == end - 1 && startDot == startPart + 1))
    return {};
  return std::string(path.substr(size_t(startDot), size_t(end - startDot)));
}

// ---------------------------------------------------------------- Windows

// The names Windows keeps for devices ("CON", "COM1", ...), which a path must not turn into.
bool isReservedName(std::string_view path, size_t colon) {
  static const char* const names[] = {
      "CON",  "PRN",         "AUX",         "NUL",         "COM1",        "COM2",        "COM3",
      "COM4", "COM5",        "COM6",        "COM7",        "COM8",        "COM9",        "LPT1",
      "LPT2", "LPT3",        "LPT4",        "LPT5",        "LPT6",        "LPT7",        "LPT8",
      "LPT9", "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3",
  };
  std::string_view part = path;
  if (colon != npos) {
    part = path.substr(0, colon);
  } else if (!part.empty()) {
    // Without a colon the whole path less its last character is looked at.
    size_t last = part.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(part[last]) & 0xC0) == 0x80) --last;
    // `last` has stepped back over UTF-8 continuation bytes, so the cut removes a whole character,
    // not a part of one.
    part = part.substr(0, last);
  }
  // The names match in either case; bytes outside a-z are compared as they are.
  std::string upper(part);
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (const char* name : names)
    if (upper == name) return true;
  return false;
}

std::string windowsNormalize(std::string_view path) {
  const size_t len = path.size();
  if (len == 0) return ".";
  if (len == 1) return anySeparator(path[0]) ? "\\" : std::string(path);
  WindowsRoot root = windowsRoot(path);
  // The root gets its closing separator: "\\srv\share" becomes "\\srv\share\".
  if (root.uncOnly) return root.device + "\\";
  if (!anySeparator(path[0]) && root.device.empty()) {
    // "CON:" and the like name a device: it stays the root.
    size_t colon = path.find(':');
    if (colon != npos && colon > 0 && isReservedName(path, colon)) {
      root.device = std::string(path.substr(0, colon + 1));
      root.rootEnd = colon + 1;
    }
  }
  std::string tail = root.rootEnd < len
                         ? normalizeSegments(path.substr(root.rootEnd), !root.absolute, '\\', anySeparator)
                         : std::string();
  // "C:" alone becomes "C:.", the current folder of that drive, which is not the same as its root
  // "C:\".
  if (tail.empty() && !root.absolute) tail = ".";
  // Put back only behind a non-empty tail: "C:\" gets its separator from the root below and would
  // otherwise end in two.
  if (!tail.empty() && anySeparator(path[len - 1])) tail += '\\';
  if (!root.absolute && root.device.empty() && path.find(':') != npos) {
    // A relative path must not come out looking like one with a drive ("a\..\C:x" → "C:x")
    // or a stream of the folder: ".\" keeps it relative.
    if (hasDrive(tail)) return ".\\" + tail;
    // Looks for a colon that ends a segment: "ab:\c" becomes ".\ab:\c", while "ab:c" passes
    // unchanged.
    for (size_t colon = path.find(':'); colon != npos; colon = path.find(':', colon + 1))
      if (colon == len - 1 || anySeparator(path[colon + 1])) return ".\\" + tail;
  }
  // The prefix makes a reserved name an entry of the current folder: "con:x" becomes ".\con:x".
  if (isReservedName(path, path.find(':'))) return ".\\" + root.device + tail;
  if (root.device.empty()) return root.absolute ? "\\" + tail : tail;
  return root.absolute ? root.device + "\\" + tail : root.device + tail;
}

std::string windowsJoin(const std::vector<std::string>& parts) {
  std::string joined, firstPart;
  bool any = false;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!any) {
      joined = firstPart = part;
      any = true;
    } else {
      joined += '\\';
      joined += part;
    }
  }
  if (!any) return ".";
  // A first part that is not a UNC root must not turn into one by joining: collapse the
  // leading separators of the result unless the first part itself began as "\\server".
  bool needsReplace = true;
  size_t slashCount = 0;
  if (anySeparator(firstPart[0])) {
    ++slashCount;
    if (firstPart.size() > 1 && anySeparator(firstPart[1])) {
      ++slashCount;
      if (firstPart.size() > 2) {
        if (anySeparator(firstPart[2]))
          ++slashCount;
        else
          needsReplace = false;
      }
    }
  }
  // {"\", "srv", "x"} joins to "\\srv\x", which would read as a UNC root; the count reaches 2 and
  // the result is "\srv\x". A first part "\\srv" has two separators and then a name, so it is left
  // as it is.
  if (needsReplace) {
    while (slashCount < joined.size() && anySeparator(joined[slashCount])) ++slashCount;
    if (slashCount >= 2) joined = "\\" + joined.substr(slashCount);
  }
  return windowsNormalize(joined);
}

// Goes from the last part to the first, then to cwd, until both a device and an absolute tail are
// known. The two can come from different parts: {"C:\x", "\a"} takes the tail from the second and
// the drive from the first, giving "C:\a".
std::string windowsResolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolvedDevice, resolvedTail;
  bool resolvedAbsolute = false;
  for (ptrdiff_t i = ptrdiff_t(parts.size()) - 1; i >= -1; --i) {
    std::string path;
    if (i >= 0) {
      path = parts[size_t(i)];
      if (path.empty()) continue;
    } else if (resolvedDevice.empty()) {
      path = std::string(cwd);
    } else {
      // The current folder of another drive is not known here: its root stands in.
      path = std::string(cwd);
      // For {"C:\a", "D:b"} with cwd "C:\w" the device is "D:", so "D:\" is used in place of cwd
      // and the result is "D:\b".
      if (!(path.size() >= 2 && equalsIgnoringCase(path.substr(0, 2), resolvedDevice))) path = resolvedDevice + "\\";
    }
    WindowsRoot root = windowsRoot(path);
    if (!root.device.empty()) {
      if (!resolvedDevice.empty()) {
        // A part on another device has no bearing on this one and is passed over.
        if (!equalsIgnoringCase(root.device, resolvedDevice)) continue;
      } else {
        resolvedDevice = root.device;
      }
    }
    // The tail is complete; the parts still to come only serve to find a device.
    if (resolvedAbsolute) {
      if (!resolvedDevice.empty()) break;
    } else {
      resolvedTail = path.substr(root.rootEnd) + "\\" + resolvedTail;
      resolvedAbsolute = root.absolute;
      if (root.absolute && !resolvedDevice.empty()) break;
    }
    if (i == -1) break;
  }
  // An absolute path drops the ".." segments that would climb past its root; a relative one keeps
  // them.
  resolvedTail = normalizeSegments(resolvedTail, !resolvedAbsolute, '\\', anySeparator);
  if (resolvedAbsolute) return resolvedDevice + "\\" + resolvedTail;
  std::string out = resolvedDevice + resolvedTail;
  return out.empty() ? "." : out;
}

std::string windowsDirname(std::string_view path) {
  const size_t len = path.size();
  if (len == 0) return ".";
  if (len == 1) return anySeparator(path[0]) ? std::string(path) : ".";
  // rootEnd is the length of the root, or -1 without one, and the scan below stops at offset so
  // that it cannot cut into the root: "C:\a" gives "C:\" and "C:a" gives "C:".
  ptrdiff_t rootEnd = -1;
  size_t offset = 0;
  if (anySeparator(path[0])) {
    rootEnd = 1;
    offset = 1;
    if (anySeparator(path[1])) {
      size_t j = 2, last = j;
      while (j < len && !anySeparator(path[j])) ++j;
      if (j < len && j != last) {
        last = j;
        while (j < len && anySeparator(path[j])) ++j;
        if (j < len && j != last) {
          last = j;
          while (j < len && !anySeparator(path[j])) ++j;
          if (j == len) return std::string(path);  // a UNC root alone
          if (j != last) {
            // Counts the separator after the share as part of the root: "\\srv\share\a" gives
            // "\\srv\share\".
            rootEnd = ptrdiff_t(j + 1);
            offset = j + 1;
          }
        }
      }
    }
  } else if (hasDrive(path)) {
    rootEnd = len > 2 && anySeparator(path[2]) ? 3 : 2;
    offset = size_t(rootEnd);
  }
  ptrdiff_t end = -1;
  bool matchedSlash = true;
  for (ptrdiff_t i = ptrdiff_t(len) - 1; i >= ptrdiff_t(offset); --i) {
    if (anySeparator(path[size_t(i)])) {
      if (!matchedSlash) {
        end = i;
        break;
      }
    } else {
      matchedSlash = false;
    }
  }
  if (end == -1) {
    if (rootEnd == -1) return ".";
    end = rootEnd;
  }
  return std::string(path.substr(0, size_t(end)));
}

}  // namespace

// The match is exact; other names, an empty one included, get the POSIX rules.
Style styleOf(std::string_view osName) { return osName == "windows" ? Style::Windows : Style::Posix; }
char separator(Style style) { return style == Style::Windows ? '\\' : '/'; }
char delimiter(Style style) { return style == Style::Windows ? ';' : ':'; }

std::string normalize(Style style, std::string_view path) {
  return style == Style::Windows ? windowsNormalize(path) : posixNormalize(path);
}

// The parts are glued together before normalizing, so a later absolute part does not start the
// path afresh: {"/a", "/b"} gives "/a/b" here but "/b" from resolve. Empty parts are skipped, and
// with none left the result is ".".
std::string join(Style style, const std::vector<std::string>& parts) {
  if (style == Style::Windows) return windowsJoin(parts);
  std::string joined;
  bool any = false;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (any) joined += '/';
    joined += part;
    any = true;
  }
  return any ? posixNormalize(joined) : ".";
}

std::string resolve(Style style, const std::vector<std::string>& parts, std::string_view cwd) {
  return style == Style::Windows ? windowsResolve(parts, cwd) : posixResolve(parts, cwd);
}

std::string dirname(Style style, std::string_view path) {
  return style == Style::Windows ? windowsDirname(path) : posixDirname(path);
}

std::string basename(Style style, std::string_view path, std::string_view suffix) {
  // Starting at 2 keeps the drive out of the name: "C:a.txt" gives "a.txt".
  if (style == Style::Windows) return lastSegment(path, suffix, hasDrive(path) ? 2 : 0, anySeparator);
  return lastSegment(path, suffix, 0, posixSeparator);
}

std::string extname(Style style, std::string_view path) {
  if (style == Style::Windows) return extension(path, hasDrive(path) ? 2 : 0, anySeparator);
  return extension(path, 0, posixSeparator);
}

bool isAbsolute(Style style, std::string_view path) {
  if (path.empty()) return false;
  if (style == Style::Posix) return path[0] == '/';
  // "\a" counts as absolute although it names no drive; "C:a" does not, as it depends on the
  // current folder of that drive.
  return anySeparator(path[0]) || (path.size() > 2 && hasDrive(path) && anySeparator(path[2]));
}

}  // namespace hlasivo::paths
