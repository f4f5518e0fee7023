/*
 * Provides the table-driven command family and the conversions that command handlers share.
 * makeFamily binds plain functions to the common CommandState, and TableFamily::handle looks a
 * command up, runs it and turns its Result or exception into the resolver's answer. The other
 * helpers write geometry and monitors as JSON and read windows and images from a call's arguments.
 * addCommandFamilies creates the one state and registers the families with it.
 */
#include "bridge/commands/families.h"

#include "bridge/args.h"
#include "bridge/commands/commands.h"

namespace hlasivo {

bool TableFamily::handle(std::string_view command, PageCall& call) {
  auto json = handlers_.find(command);
  auto raw = raw_.find(command);
  // False means the name is in neither table and the call has not been touched. A name in both
  // tables runs as a JSON command, since that table is tried first.
  if (json == handlers_.end() && raw == raw_.end()) return false;
  try {
    if (json != handlers_.end()) {
      auto result = json->second(call);
      if (result)
        call.resolver->resolveJsonText(jsonText(*result));
      else
        call.resolver->reject(result.error().message);
    } else {
      auto result = raw->second(call);
      if (result)
        call.resolver->resolveRaw(std::move(result).value());
      else
        call.resolver->reject(result.error().message);
    }
  } catch (const std::exception& e) {
    // A page's arguments never take the shell down: whatever slipped through the decoding
    // is the call's failure.
    call.resolver->reject(e.what());
  }
  return true;
}

std::shared_ptr<TableFamily> makeFamily(CommandState& state, std::span<const NamedCommand> commands,
                                        std::span<const NamedRawCommand> raw) {
  // The bound handlers copy the function pointer but refer to `state`, so the state must outlive
  // the family. The command tables are needed only during this call.
  auto family = std::make_shared<TableFamily>();
  for (const auto& command : commands)
    family->on(std::string(command.name), [&state, run = command.run](PageCall& call) { return run(state, call); });
  for (const auto& command : raw)
    family->onRaw(std::string(command.name), [&state, run = command.run](PageCall& call) { return run(state, call); });
  return family;
}

// By default dump throws on a string that is not valid UTF-8; with `replace` the bad bytes become
// U+FFFD and the command still gets its answer. The -1 keeps the text on one line.
std::string jsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json toJson(PhysicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }
Json toJson(PhysicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }
Json toJson(const PhysicalRect& rect) { return Json{{"position", toJson(rect.position)}, {"size", toJson(rect.size)}}; }

Json toJson(const Monitor& monitor) {
  return Json{{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
              {"size", toJson(monitor.size)},
              {"position", toJson(monitor.position)},
              {"workArea", toJson(monitor.workArea)},
              {"scaleFactor", monitor.scaleFactor}};
}

Json toJson(const std::optional<Monitor>& monitor) { return monitor ? toJson(*monitor) : Json(nullptr); }

Result<NativeWindow*> targetWindow(PageCall& call) {
  auto label = Args(call).optionalString("label");
  if (!label) return label.error();
  std::string target = label->value_or("");
  // A missing, null or empty label means the window the call came from, so a window cannot be
  // addressed by an empty label.
  if (target.empty()) target = call.window;
  NativeWindow* window = call.app->window(target);
  if (!window) return makeError("window not found");
  return window;
}

Result<RgbaImage> decodeImage(CommandState& state, PageCall& call, std::string_view key, const Json& value) {
  Args args(call);
  if (value.is_number()) {
    // An image the page made earlier.
    if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX)
      return args.fail(key, describeMismatch(value, "u32"));
    uint32_t rid = uint32_t(value.get<uint64_t>());
    // The lookup includes the calling web view's label, so the id is read as one of that web
    // view's resources.
    auto image = state.resources.get<ImageResource>(call.webview, rid);
    if (!image) return image.error();
    return (*image)->image;
  }
  // Encoded bytes and paths are recognised but refused with their own message, apart from the type
  // mismatch at the end.
  if (value.is_string() || value.is_array()) return makeError(kNoImageDecoding);
  if (value.is_object()) {
    auto rgba = value.find("rgba");
    auto width = value.find("width");
    auto height = value.find("height");
    if (rgba == value.end()) return args.fail(key, "missing field `rgba`");
    if (width == value.end()) return args.fail(key, "missing field `width`");
    if (height == value.end()) return args.fail(key, "missing field `height`");
    auto bytes = decodeBytes(*rgba);
    if (!bytes) return args.fail(key, bytes.error().message);
    // Both sizes must pass before either is narrowed to 32 bits: -1, 1.5 or 4294967296 is reported
    // as a mismatch instead of turning into some other size.
    for (const Json* n : {&*width, &*height})
      if (!n->is_number_unsigned() || n->get<uint64_t>() > UINT32_MAX)
        return args.fail(key, describeMismatch(*n, "u32"));
    return makeImage(std::move(bytes).value(), uint32_t(width->get<uint64_t>()), uint32_t(height->get<uint64_t>()));
  }
  return args.fail(key, describeMismatch(value, "an image: a resource id, bytes, a path or { rgba, width, height }"));
}

Result<std::optional<RgbaImage>> optionalImage(CommandState& state, PageCall& call, std::string_view key) {
  auto value = Args(call).optionalJson(key);
  if (!value) return value.error();
  // Absence is a success holding an empty optional; an image that is present but does not decode
  // is an error. Callers must therefore check the Result first and the optional second.
  if (!*value) return std::optional<RgbaImage>();
  auto image = decodeImage(state, call, key, **value);
  if (!image) return image.error();
  return std::optional<RgbaImage>(std::move(image).value());
}

void addCommandFamilies(Bridge& bridge) {
  auto state = std::make_shared<CommandState>(bridge);
  // The state is handed to the application as an extension because the handlers made by makeFamily
  // only refer to it; the local pointer ends with this function.
  bridge.app().addExtension(state);
  addWindowFamily(*state);
  addWebviewFamily(*state);
  addAppFamily(*state);
  addImageFamily(*state);
  addMenuFamily(*state);
  addTrayFamily(*state);
  addPathFamily(*state);
  addResourcesFamily(*state);
}

}  // namespace hlasivo
