// Where a new window goes: centred in the work area of a screen, and never larger than it.
#pragma once

namespace hlasivo {

// A rectangle in the units of the caller (a backend's pixels, logical or physical).
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

// A window of `width` × `height` centred in `area`: each side is cut to the area's when it is
// larger, but kept at the minimum (`minWidth`, `minHeight`) unless the area itself is smaller,
// so that the whole window, its top edge included, lies inside the area.
Box centreInArea(const Box& area, int width, int height, int minWidth = 0, int minHeight = 0);

}  // namespace hlasivo
