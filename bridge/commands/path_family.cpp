// "plugin:path|...": the well-known folders of the host system and text operations on
// paths with the host system's rules.
//
// `resolve_directory` takes the folder kind as the page's client library numbers it:
//   1 Audio, 2 Cache, 3 Config, 4 Data, 5 LocalData, 6 Document, 7 Download, 8 Picture,
//   9 Public, 10 Video, 11 Resource, 12 Temp, 13 AppConfig, 14 AppData, 15 AppLocalData,
//   16 AppCache, 17 AppLog, 18 Desktop, 19 Executable, 20 Font, 21 Home, 22 Runtime,
//   23 Template
// (the names are accepted as well). The application's own kinds are the matching system
// folder with the application identifier appended; its log folder is "logs" inside its
// local data folder.
#include <filesystem>
#include <system_error>

#include "bridge/args.h"
#include "bridge/commands/families.h"
#include "bridge/commands/path_rules.h"

namespace hlasivo {

namespace {

struct FolderName {
  uint32_t number;
  const char* name;
  FolderKind kind;
};

constexpr FolderName kFolders[] = {
    {1, "Audio", FolderKind::Audio},
    {2, "Cache", FolderKind::Cache},
    {3, "Config", FolderKind::Config},
    {4, "Data", FolderKind::Data},
    {5, "LocalData", FolderKind::LocalData},
    {6, "Document", FolderKind::Document},
    {7, "Download", FolderKind::Download},
    {8, "Picture", FolderKind::Picture},
    {9, "Public", FolderKind::Public},
    {10, "Video", FolderKind::Video},
    {11, "Resource", FolderKind::Resource},
    {12, "Temp", FolderKind::Temp},
    {13, "AppConfig", FolderKind::AppConfig},
    {14, "AppData", FolderKind::AppData},
    {15, "AppLocalData", FolderKind::AppLocalData},
    {16, "AppCache", FolderKind::AppCache},
    {17, "AppLog", FolderKind::AppLog},
    {18, "Desktop", FolderKind::Desktop},
    {19, "Executable", FolderKind::Executable},
    {20, "Font", FolderKind::Font},
    {21, "Home", FolderKind::Home},
    {22, "Runtime", FolderKind::Runtime},
    {23, "Template", FolderKind::Template},
};

Result<FolderKind> decodeFolder(const Args& args, const Json& value) {
  for (const auto& f : kFolders) {
    if (value.is_number_unsigned() && value.get<uint64_t>() == f.number) return f.kind;
    if (value.is_string() && value.get<std::string>() == f.name) return f.kind;
  }
  if (value.is_number_integer() || value.is_number_unsigned())
    return args.fail("directory", "invalid value: integer `" + value.dump() + "`, expected a folder kind from 1 to 23");
  if (value.is_string())
    return args.fail("directory", "unknown variant `" + value.get<std::string>() + "`, expected a folder kind");
  return args.fail("directory", describeMismatch(value, "a folder kind"));
}

std::optional<std::string> folder(const Application& app, paths::Style style, FolderKind kind) {
  Shell& shell = const_cast<Application&>(app).shell();
  const std::string& identifier = app.config().identifier;
  auto under = [&](FolderKind base, std::vector<std::string> rest) -> std::optional<std::string> {
    auto root = shell.knownFolder(base);
    if (!root) return std::nullopt;
    rest.insert(rest.begin(), *root);
    return paths::join(style, rest);
  };
  switch (kind) {
    case FolderKind::AppConfig: return under(FolderKind::Config, {identifier});
    case FolderKind::AppData: return under(FolderKind::Data, {identifier});
    case FolderKind::AppLocalData: return under(FolderKind::LocalData, {identifier});
    case FolderKind::AppCache: return under(FolderKind::Cache, {identifier});
    case FolderKind::AppLog: return under(FolderKind::LocalData, {identifier, "logs"});
    default: return shell.knownFolder(kind);
  }
}

Result<std::vector<std::string>> stringList(const Args& args, std::string_view key) {
  auto value = args.json(key);
  if (!value) return value.error();
  if (!value->is_array()) return args.fail(key, describeMismatch(*value, "a sequence"));
  std::vector<std::string> out;
  for (const auto& v : *value) {
    if (!v.is_string()) return args.fail(key, describeMismatch(v, "a string"));
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::string currentFolder() {
  std::error_code error;
  auto here = std::filesystem::current_path(error);
  return error ? std::string() : here.string();
}

// The path style of the system the program runs on.
paths::Style styleOf(const CommandState& state) { return paths::styleOf(state.app.shell().osName()); }

// "resolve_directory"
Result<Json> resolveDirectory(CommandState& state, PageCall& call) {
  const paths::Style style = styleOf(state);
  Args args(call);
  auto directory = args.json("directory");
  if (!directory) return directory.error();
  auto kind = decodeFolder(args, *directory);
  if (!kind) return kind.error();
  auto path = args.optionalString("path");
  if (!path) return path.error();
  auto base = folder(state.app, style, *kind);
  if (!base) return makeError("unknown path");
  if (!*path || (*path)->empty()) return Json(*base);
  return Json(paths::join(style, {*base, **path}));
}

// "resolve"
Result<Json> resolve(CommandState& state, PageCall& call) {
  auto parts = stringList(Args(call), "paths");
  if (!parts) return parts.error();
  return Json(paths::resolve(styleOf(state), *parts, currentFolder()));
}

// "join"
Result<Json> join(CommandState& state, PageCall& call) {
  auto parts = stringList(Args(call), "paths");
  if (!parts) return parts.error();
  return Json(paths::join(styleOf(state), *parts));
}

// "normalize"
Result<Json> normalize(CommandState& state, PageCall& call) {
  auto path = Args(call).string("path");
  if (!path) return path.error();
  return Json(paths::normalize(styleOf(state), *path));
}

// "dirname"
Result<Json> dirname(CommandState& state, PageCall& call) {
  auto path = Args(call).string("path");
  if (!path) return path.error();
  return Json(paths::dirname(styleOf(state), *path));
}

// "extname": the bare extension, as file-dialog filters spell it: "txt" for "/a/b.txt", "gz"
// for "x.tar.gz". A path without one (no dot in its last part past the first character, or a
// trailing dot) is a failure rather than an empty text.
Result<Json> extname(CommandState& state, PageCall& call) {
  auto path = Args(call).string("path");
  if (!path) return path.error();
  std::string extension = paths::extname(styleOf(state), *path);
  if (extension.size() <= 1) return makeError("the path " + Json(*path).dump() + " has no extension");
  return Json(extension.substr(1));
}

// "basename"
Result<Json> basename(CommandState& state, PageCall& call) {
  Args args(call);
  auto path = args.string("path");
  if (!path) return path.error();
  auto ext = args.optionalString("ext");
  if (!ext) return ext.error();
  return Json(paths::basename(styleOf(state), *path, ext->value_or("")));
}

// "is_absolute"
Result<Json> isAbsolute(CommandState& state, PageCall& call) {
  auto path = Args(call).string("path");
  if (!path) return path.error();
  return Json(paths::isAbsolute(styleOf(state), *path));
}

const NamedCommand kCommands[] = {
    {"resolve_directory", resolveDirectory},
    {"resolve", resolve},
    {"join", join},
    {"normalize", normalize},
    {"dirname", dirname},
    {"extname", extname},
    {"basename", basename},
    {"is_absolute", isAbsolute},
};

}  // namespace

void addPathFamily(CommandState& state) { state.bridge.addFamily("path", makeFamily(state, kCommands)); }

}  // namespace hlasivo
