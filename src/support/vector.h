// Three-component vectors: positions in Å, directions as unit vectors (crystal frame).
#pragma once

#include <cmath>
#include <iosfwd>

struct Vector {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vector() = default;
    constexpr Vector(double X, double Y, double Z) : x(X), y(Y), z(Z) {}

    Vector& operator+=(const Vector& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vector& operator-=(const Vector& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    Vector& operator*=(double s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
};

// The "not set" direction and the zero reference; the first axis.
inline constexpr Vector NullVector{0.0, 0.0, 0.0};
inline constexpr Vector UnitX{1.0, 0.0, 0.0};

inline Vector operator+(const Vector& a, const Vector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector operator-(const Vector& a, const Vector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector operator-(const Vector& a) {
    return {-a.x, -a.y, -a.z};
}
inline Vector operator*(const Vector& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vector operator*(double s, const Vector& a) {
    return {a.x * s, a.y * s, a.z * s};
}

// Exact comparison of all three components: recognises a visited lattice site, tests for zero.
inline bool operator==(const Vector& a, const Vector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const Vector& a, const Vector& b) {
    return !(a == b);
}

inline double Dot(const Vector& a, const Vector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm(const Vector& a) {
    return std::sqrt(Dot(a, a));
}
inline double Distance(const Vector& a, const Vector& b) {
    return Norm(b - a);
}

// a/|a|; a vector of norm exactly 0 comes back unchanged (no division).
inline Vector Normalized(const Vector& a) {
    double n = Norm(a);
    return n == 0.0 ? a : a * (1.0 / n);
}

// Sets a direction from v; a null v leaves the direction as it was.
inline void SetDirection(Vector& direction, const Vector& v) {
    if (v != NullVector) direction = Normalized(v);
}

// "( x, y, z )", each component in a field of 9 with the stream's precision and notation.
std::ostream& operator<<(std::ostream& os, const Vector& v);
// Three whitespace-separated numbers, no brackets or commas.
std::istream& operator>>(std::istream& is, Vector& v);
