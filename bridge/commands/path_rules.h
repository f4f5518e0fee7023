// Text rules for file paths, for the two kinds of host system: POSIX ("/" and ":") and
// Windows ("\" and ";", drive letters, UNC roots, either slash accepted). The operations
// behave as Node's `path.posix` and `path.win32` do, so the page sees the rules it knows.
// They only work on text: nothing here looks at the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hlasivo::paths {

enum class Style { Posix, Windows };

// The style of the host system named by Shell::osName().
Style styleOf(std::string_view osName);
char separator(Style style);
char delimiter(Style style);

std::string normalize(Style style, std::string_view path);
std::string join(Style style, const std::vector<std::string>& parts);
// Resolves right to left until an absolute path is formed, starting from `cwd`.
std::string resolve(Style style, const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(Style style, std::string_view path);
std::string basename(Style style, std::string_view path, std::string_view suffix = {});
std::string extname(Style style, std::string_view path);
bool isAbsolute(Style style, std::string_view path);

}  // namespace hlasivo::paths
