// The target frame: rows of Axes are the wafer's depth direction and its two lateral
// directions, expressed in crystal coordinates. Written once at run set-up.
#pragma once

#include "support/vector.h"

extern Vector Axes[3];

// Builds Axes from the target axis abc, the flat, and the cut angles (degrees).
// Row 2 is deliberately not row0 × row1 (see the formulas in frame.cpp).
void MakeAxes(const Vector& abc, const Vector& flat, double cutTha, double cutPhi, int verbose);

inline double ProjectX(const Vector& v) {
    return Dot(Axes[0], v);
} // depth below the surface
inline double ProjectY(const Vector& v) {
    return Dot(Axes[1], v);
}
inline double ProjectZ(const Vector& v) {
    return Dot(Axes[2], v);
}
inline Vector Transform(const Vector& v) {
    return {ProjectX(v), ProjectY(v), ProjectZ(v)};
}
