// Vector3D: three single-precision floats, the kit's type for every position,
// orientation, scale, colour and velocity of the playfield.
#pragma once

#include <cmath>

class Vector3D {
  public:
    Vector3D() = default;
    Vector3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void set(float x_, float y_, float z_) {
        x = x_;
        y = y_;
        z = z_;
    }

    Vector3D operator+(const Vector3D& r) const { return {x + r.x, y + r.y, z + r.z}; }
    Vector3D operator-(const Vector3D& r) const { return {x - r.x, y - r.y, z - r.z}; }
    Vector3D operator-() const { return {-x, -y, -z}; }
    Vector3D operator*(float s) const { return {x * s, y * s, z * s}; }
    //! Dot product.
    float operator*(const Vector3D& r) const { return x * r.x + y * r.y + z * r.z; }

    Vector3D& operator+=(const Vector3D& r) { return *this = *this + r; }
    Vector3D& operator-=(const Vector3D& r) { return *this = *this - r; }
    Vector3D& operator*=(float s) { return *this = *this * s; }

    bool operator==(const Vector3D&) const = default;

    //! Length; the square root is taken in double precision, then rounded to float.
    float magnitude() const { return static_cast<float>(std::sqrt(double(x * x + y * y + z * z))); }

    //! Scales to length 1 in place; a zero vector stays zero.
    void normalize() {
        const float m = magnitude();
        if (m > 0.0f) {
            x /= m;
            y /= m;
            z /= m;
        }
    }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
