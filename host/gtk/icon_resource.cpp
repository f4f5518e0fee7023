/*
 * Decodes an icon rendering from the program's GResources into RGBA pixels, and wraps such pixels
 * in a GdkPixbuf for the reverse direction. Loading picks a rendering by the larger requested
 * side, lets GdkPixbuf scale it, then copies the rows out. Both directions use four bytes per
 * pixel without row padding and share no state.
 */
#include "host/gtk/icon_resource.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" GResource* hlasivo_icons_get_resource(void);

namespace hlasivo::gtk {

namespace {

constexpr const char* kIconFolder = "/app/hlasivo/desktop/icons/";

struct Source {
  const char* file;
  int size;
};
// The embedded renderings of the application icon, smallest first.
constexpr Source kSources[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};

bool embedded(const std::string& path) {
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
}

}  // namespace

Result<RgbaImage> loadApplicationIcon(int width, int height) {
  if (width <= 0 || height <= 0) return makeError("invalid icon size");
  (void)hlasivo_icons_get_resource();  // links the embedded icon into the program
  // The smallest rendering at least as large as asked for, else the largest there is.
  std::string chosen;
  // Relies on ascending sizes: 48×200 passes over 32 and 128 and stops at 256, while 512 runs to
  // the end and keeps the last one found.
  for (const auto& source : kSources) {
    std::string path = std::string(kIconFolder) + source.file;
    if (!embedded(path)) continue;
    chosen = path;
    if (source.size >= std::max(width, height)) break;
  }
  if (chosen.empty()) return makeError("the application icon is not embedded in the executable");
  GError* error = nullptr;
  // FALSE drops the aspect ratio, so the result is exactly width × height.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource_at_scale(chosen.c_str(), width, height, FALSE, &error);
  if (!pixbuf) {
    std::string message = error ? error->message : "the application icon could not be decoded";
    if (error) g_error_free(error);
    return makeError(message);
  }
  // Returns a new pixbuf even if alpha was already present, so the first one can be released.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(pixbuf);
  if (!rgba) return makeError("the application icon could not be converted");
  RgbaImage image;
  image.width = uint32_t(gdk_pixbuf_get_width(rgba));
  image.height = uint32_t(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.resize(size_t(image.width) * image.height * 4);
  // Rows are copied singly because the stride may exceed width × 4.
  for (uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + size_t(y) * image.width * 4, pixels + size_t(y) * size_t(stride),
                size_t(image.width) * 4);
  g_object_unref(rgba);
  return image;
}

GdkPixbuf* pixbufFromRgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t(image.width) * image.height * 4)
    return nullptr;
  // g_bytes_new copies the pixels, so the pixbuf may outlive the image; the caller owns the
  // returned reference.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
                                                int(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace hlasivo::gtk
