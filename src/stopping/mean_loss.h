// The non-local loss of an amorphous layer seen as a random medium: the path loss's stopping
// averaged over every place of the layer's cell. A straight path at a random place and
// orientation samples the cell's volume uniformly, so this is the path loss's mean per unit
// length over random paths, as a function of the speed alone.
#pragma once

#include <vector>

#include "density/edt3d.h"
#include "stopping/nonlocal.h"

struct MeanLoss {
    // eV/Å at v = i/kSpeedsPerUnit, i < kStoppingSpeeds (the stopping table's columns).
    std::vector<double> Stopping;
    // What the average is made of, for speeds beyond the table: r_s (bohr) and share.
    std::vector<double> Radius, Share;
    double K = 0.0; // speed (atomic units) per √eV of the species
    double Z1 = 0.0;
    StoppingChoice Choice;
};

// The mean of flight f's stopping over the grid points of its layer's density table (the
// grid is periodic and regular, so its points weigh alike).
MeanLoss MakeMeanLoss(const FlightSetup& f);
// The mean stopping (eV/Å) at energy E (eV).
double MeanStopping(const MeanLoss& m, double E);
// The mean loss (eV) over a segment of length L (Å) on which the energy goes from E to E2
// before the loss (eV): the stopping at the segment's middle energy after half the loss.
double MeanPathLoss(const MeanLoss& m, double E, double E2, double L);
