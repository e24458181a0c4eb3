#pragma once

namespace ZUtils {

// A point, direction or map coordinate: three floats back to back (12 bytes),
// the element layout of vertex channels. The default constructor leaves the
// components untouched so that large arrays cost nothing to create.
struct Vector {
  float x, y, z;

  Vector() = default;
  Vector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  float& operator[](int i) { return this->*kMembers[i]; }
  const float& operator[](int i) const { return this->*kMembers[i]; }

  Vector operator+(const Vector& o) const { return Vector(x + o.x, y + o.y, z + o.z); }
  Vector operator-(const Vector& o) const { return Vector(x - o.x, y - o.y, z - o.z); }
  Vector operator-() const { return Vector(-x, -y, -z); }
  Vector operator*(float s) const { return Vector(x * s, y * s, z * s); }

 private:
  static constexpr float Vector::*kMembers[3] = {&Vector::x, &Vector::y, &Vector::z};
};

inline Vector operator*(float s, const Vector& v) { return v * s; }

// Two floats: screen positions and (u, v) map coordinates.
struct Vector2 {
  float x, y;

  Vector2() = default;
  Vector2(float ax, float ay) : x(ax), y(ay) {}
};

static_assert(sizeof(Vector) == 12, "Vector is stored as three packed floats");
static_assert(sizeof(Vector2) == 8, "Vector2 is stored as two packed floats");

}  // namespace ZUtils
