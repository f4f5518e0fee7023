// Plain value types shared by the core and the backends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hlasivo {

// Sizes and positions reported to the page are physical pixels.
struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalRect workArea;
  double scaleFactor = 1.0;
};

enum class Theme { Light, Dark };
inline const char* themeName(Theme t) { return t == Theme::Dark ? "dark" : "light"; }

// An image as straight RGBA bytes, four per pixel, rows top to bottom.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  bool operator==(const RgbaImage&) const = default;
};

// The well-known folders a page may ask for through the path commands.
enum class FolderKind {
  Audio,
  Cache,
  Config,
  Data,
  LocalData,
  Desktop,
  Document,
  Download,
  Executable,
  Font,
  Home,
  Picture,
  Public,
  Runtime,
  Template,
  Video,
  Resource,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Temp,
};

}  // namespace hlasivo
