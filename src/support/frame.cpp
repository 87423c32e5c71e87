#include "support/frame.h"

#include <cmath>
#include <iostream>

#include "support/constants.h"

Frame MakeAxes(const Vector& abc, const Vector& flat, double cutTha, double cutPhi, int verbose) {
    Frame f;
    Vector* Axes = f.Axes;
    // Inputs are normalised, never orthogonalised: a flat that is not perpendicular to abc
    // gives non-orthogonal rows, and every user of Axes takes the rows as built here.
    Vector X = Normalized(abc);
    Vector Y = Normalized(flat);
    Vector Z = Cross(X, Y);
    double tha = cutTha * phys::kPi / 180.0;
    double phi = cutPhi * phys::kPi / 180.0;
    Axes[0] =
        std::cos(tha) * std::cos(phi) * X + std::cos(tha) * std::sin(phi) * Y + std::sin(tha) * Z;
    Axes[1] = -std::sin(phi) * X + std::cos(phi) * Y;
    Axes[2] =
        std::sin(tha) * std::cos(phi) * X + std::sin(tha) * std::sin(phi) * Y - std::cos(tha) * Z;
    if (verbose) {
        std::cout << "\n";
        std::cout << " Axe X " << Axes[0] << "\n" << std::flush;
        std::cout << " Axe Y " << Axes[1] << "\n" << std::flush;
        std::cout << " Axe Z " << Axes[2] << "\n" << std::flush;
    }
    return f;
}
