// The application icon embedded in the executable, and conversions between our RGBA images
// and GdkPixbuf.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "ground/result.h"
#include "ground/types.h"

namespace hlasivo::gtk {

// The embedded application icon at width × height pixels (straight RGBA).
Result<RgbaImage> loadApplicationIcon(int width, int height);
// A new pixbuf with the image's pixels; null for an empty or inconsistent image.
GdkPixbuf* pixbufFromRgba(const RgbaImage& image);

}  // namespace hlasivo::gtk
