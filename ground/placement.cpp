/*
 * Sizes a window to its area first, then halves the space left over on each axis to place it.
 */
#include "ground/placement.h"

#include <algorithm>

namespace hlasivo {

namespace {

int fit(int length, int minimum, int room) {
  if (room <= 0) return std::max(length, 0);  // no work area known: as asked
  // Capping the minimum at room keeps clamp's lower bound from passing its upper one: minimum 400
  // in room 300 gives 300.
  return std::clamp(length, std::min(std::max(minimum, 0), room), room);
}

}  // namespace

Box centreInArea(const Box& area, int width, int height, int minWidth, int minHeight) {
  Box box;
  box.width = fit(width, minWidth, area.width);
  box.height = fit(height, minHeight, area.height);
  box.x = area.x + (area.width - box.width) / 2;
  box.y = area.y + (area.height - box.height) / 2;
  if (area.width > 0) box.x = std::max(box.x, area.x);
  if (area.height > 0) box.y = std::max(box.y, area.y);
  return box;
}

}  // namespace hlasivo
