// A new window centred in a screen's work area, cut to it where it is larger.
#include "ground/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace hlasivo {

void PrintTo(const Box& b, std::ostream* out) { *out << b.x << "," << b.y << " " << b.width << "x" << b.height; }

namespace {

// The main window's 1400 × 900 logical pixels at a screen's scale.
int scaled(int logical, double scale) { return int(std::lround(logical * scale)); }

TEST(Placement, TheWholeWindowLiesInsideTheWorkArea) {
  struct Case {
    const char* screen;
    Box area;
    double scale;
    Box placed;
  } cases[] = {
      // 1920 × 1080 with a 48 px taskbar at the bottom: the centred window would start 52 px
      // (at 125 %) or 171 px (at 150 %) above the screen.
      {"1920x1080 at 100 %", {0, 0, 1920, 1032}, 1.0, {260, 66, 1400, 900}},
      {"1920x1080 at 125 %", {0, 0, 1920, 1032}, 1.25, {85, 0, 1750, 1032}},
      {"1920x1080 at 150 %", {0, 0, 1920, 1032}, 1.5, {0, 0, 1920, 1032}},
      {"1366x768 at 100 %", {0, 0, 1366, 728}, 1.0, {0, 0, 1366, 728}},
      // A taskbar on the left or at the top: the area does not start at 0.
      {"taskbar on the left", {62, 0, 1858, 1080}, 1.5, {62, 0, 1858, 1080}},
      {"taskbar at the top", {0, 40, 2560, 1400}, 1.0, {580, 290, 1400, 900}},
      // A second screen left of the primary one.
      {"negative origin", {-1920, 0, 1920, 1040}, 1.0, {-1660, 70, 1400, 900}},
  };
  for (const auto& c : cases) {
    Box placed =
        centreInArea(c.area, scaled(1400, c.scale), scaled(900, c.scale), scaled(800, c.scale), scaled(600, c.scale));
    EXPECT_EQ(placed, c.placed) << c.screen;
    EXPECT_GE(placed.x, c.area.x) << c.screen;
    EXPECT_GE(placed.y, c.area.y) << c.screen;
    EXPECT_LE(placed.x + placed.width, c.area.x + c.area.width) << c.screen;
    EXPECT_LE(placed.y + placed.height, c.area.y + c.area.height) << c.screen;
  }
}

TEST(Placement, TheMinimumHoldsUnlessTheAreaIsSmaller) {
  // Cut to the area, the window never goes below its minimum size...
  EXPECT_EQ(centreInArea({0, 0, 1000, 700}, 1400, 900, 1200, 800), (Box{0, 0, 1000, 700}));
  EXPECT_EQ(centreInArea({0, 0, 3000, 2000}, 1000, 700, 800, 600), (Box{1000, 650, 1000, 700}));
  // ...and one asked for below it gets it, as the window system's minimum size would give it.
  EXPECT_EQ(centreInArea({0, 0, 3000, 2000}, 500, 400, 800, 600), (Box{1100, 700, 800, 600}));
  // No work area known: the window keeps its size, at the area's origin.
  EXPECT_EQ(centreInArea({0, 0, 0, 0}, 1400, 900), (Box{-700, -450, 1400, 900}));
}

}  // namespace
}  // namespace hlasivo
