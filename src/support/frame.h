// The target frame: the rows of Axes are the wafer's depth direction and its two lateral
// directions, expressed in crystal coordinates. Built once at run set-up from the target
// axes and the cut; read-only afterwards.
#pragma once

#include "support/vector.h"

struct Frame {
    Vector Axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
};

// The frame of the target axis abc, the flat, and the cut angles (degrees); with `verbose` the
// rows are printed. Row 2 is deliberately not row0 × row1 (see the formulas in frame.cpp).
Frame MakeAxes(const Vector& abc, const Vector& flat, double cutTha, double cutPhi, int verbose);

// Depth below the surface, Å.
inline double ProjectX(const Frame& f, const Vector& v) {
    return Dot(f.Axes[0], v);
}
inline double ProjectY(const Frame& f, const Vector& v) {
    return Dot(f.Axes[1], v);
}
inline double ProjectZ(const Frame& f, const Vector& v) {
    return Dot(f.Axes[2], v);
}
// Crystal coordinates into the wafer frame (depth, y, z).
inline Vector Transform(const Frame& f, const Vector& v) {
    return {ProjectX(f, v), ProjectY(f, v), ProjectZ(f, v)};
}
