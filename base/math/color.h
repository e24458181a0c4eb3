#pragma once

namespace ZUtils {

// Red, green, blue as three floats (12 bytes, the element of colour lists).
struct Color {
  float r, g, b;

  Color() = default;
  Color(float ar, float ag, float ab) : r(ar), g(ag), b(ab) {}
};

// A colour and its alpha: four floats r, g, b, a in that order.
struct AColor {
  Color color;
  float alpha;

  AColor() = default;
  AColor(const Color& c, float a) : color(c), alpha(a) {}
  AColor(float r, float g, float b, float a) : color(r, g, b), alpha(a) {}
};

static_assert(sizeof(Color) == 12, "Color is stored as three packed floats");
static_assert(sizeof(AColor) == 16, "AColor is stored as four packed floats");

}  // namespace ZUtils
