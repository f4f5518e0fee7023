// "plugin:image|...": images made from raw RGBA bytes, held for the page by `rid`.
#include "bridge/args.h"
#include "bridge/commands/families.h"
#include "bridge/json_body.h"

namespace hlasivo {

Result<std::vector<uint8_t>> decodeBytes(const Json& value) {
  if (isCompactBytes(value)) return compactBytes(value);
  if (!value.is_array()) return makeError(describeMismatch(value, "a sequence"));
  std::vector<uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    if (element.is_number_unsigned() && element.get<uint64_t>() <= 255) {
      bytes.push_back(uint8_t(element.get<uint64_t>()));
    } else if (element.is_number_integer() || element.is_number_unsigned()) {
      return makeError("invalid value: integer `" + element.dump() + "`, expected u8");
    } else {
      return makeError(describeMismatch(element, "u8"));
    }
  }
  return bytes;
}

Result<RgbaImage> makeImage(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
  const uint64_t needed = uint64_t(width) * uint64_t(height) * 4;
  if (rgba.size() != needed)
    return makeError("the RGBA data holds " + std::to_string(rgba.size()) + " bytes, but a " + std::to_string(width) +
                     "x" + std::to_string(height) + " image needs " + std::to_string(needed));
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba = std::move(rgba);
  return image;
}

namespace {

// "new"
Result<Json> newImage(CommandState& state, PageCall& call) {
  Args args(call);
  auto rgba = args.member("rgba");
  if (!rgba) return rgba.error();
  // A compact array is moved out of the body rather than copied: nothing reads it again.
  auto bytes = isCompactBytes(**rgba) ? Result<std::vector<uint8_t>>(std::move(const_cast<Json&>(**rgba).get_binary()))
                                      : decodeBytes(**rgba);
  if (!bytes) return args.fail("rgba", bytes.error().message);
  auto width = args.u32("width");
  if (!width) return width.error();
  auto height = args.u32("height");
  if (!height) return height.error();
  auto image = makeImage(std::move(bytes).value(), *width, *height);
  if (!image) return image.error();
  return Json(state.resources.add(call.webview, std::make_shared<ImageResource>(std::move(image).value())));
}

// Decoding PNG or ICO data is not part of the program: both loaders always fail, once their
// arguments are read.

// "from_bytes"
Result<Json> fromBytes(CommandState&, PageCall& call) {
  if (auto bytes = Args(call).member("bytes"); !bytes) return bytes.error();
  return makeError(kNoImageDecoding);
}

// "from_path"
Result<Json> fromPath(CommandState&, PageCall& call) {
  if (auto path = Args(call).string("path"); !path) return path.error();
  return makeError(kNoImageDecoding);
}

// "rgba", answered with the raw bytes.
Result<std::string> rgba(CommandState& state, PageCall& call) {
  auto rid = Args(call).u32("rid");
  if (!rid) return rid.error();
  auto image = state.resources.get<ImageResource>(call.webview, *rid);
  if (!image) return image.error();
  const auto& bytes = (*image)->image.rgba;
  // Copied as one block: element by element, from bytes to characters, takes half as long again.
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// "size"
Result<Json> size(CommandState& state, PageCall& call) {
  auto rid = Args(call).u32("rid");
  if (!rid) return rid.error();
  auto image = state.resources.get<ImageResource>(call.webview, *rid);
  if (!image) return image.error();
  return toJson(PhysicalSize{(*image)->image.width, (*image)->image.height});
}

const NamedCommand kCommands[] = {
    {"new", newImage},
    {"from_bytes", fromBytes},
    {"from_path", fromPath},
    {"size", size},
};
const NamedRawCommand kRawCommands[] = {
    {"rgba", rgba},
};

}  // namespace

void addImageFamily(CommandState& state) {
  state.bridge.addFamily("image", makeFamily(state, kCommands, kRawCommands));
}

}  // namespace hlasivo
