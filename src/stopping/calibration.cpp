#include "stopping/calibration.h"

namespace {
struct Calibrated {
    int Z;
    double Scale;
};
// Fitted by validation/fit_calibration.py to the ranges of validation/data/ (Behar et al. 1995,
// Mater. Sci. Eng. R 15, 1, tables 3, 4, 6-9: amorphous Si; Oosterhoff 1988, Nucl. Instrum.
// Methods B 30, 1, table 1: (100) Si at 7 degrees for P), with the collision model of this
// version; the procedure and the residuals are in docs/validation.md. Only the ions whose ranges
// pin the scale down (standard error below 10 %): for heavier ions the electronic stopping makes
// a few % of the range, and they keep 1.
constexpr Calibrated kSilicon[] = {
    {1, 0.754},  // H: 5 points, 25-300 keV, standard error 6.5 %
    {3, 0.907},  // Li: 10 points, 4.5 keV-2 MeV, 3.5 %
    {5, 0.957},  // B: 22 points (amorphous and (100) Si), 9.4 keV-2 MeV, 1.1 %
    {15, 0.997}, // P: 11 points ((100) Si at 7 degrees), 0.1-1.5 MeV, 1.2 %
};
} // namespace

double CalibratedScaleInSilicon(int z1, bool* known) {
    for (const Calibrated& c : kSilicon)
        if (c.Z == z1 && c.Z > 0) {
            if (known) *known = true;
            return c.Scale;
        }
    if (known) *known = false;
    return 1.0;
}
