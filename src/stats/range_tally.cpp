/*
 * Sorts each finished ion's weight by its end state and, for implanted ones, adds the depth powers
 * from which Shape later derives the moments without any binning.
 */
#include "stats/range_tally.h"

#include <cmath>

#include "structure/particle.h"

void RangeTally::Add(int state, double depth, double weight, double dy, double dz) {
    ++Ions;
    switch (state) {
    case kBackScattered:
        Backscattered += weight;
        return;
    case kOutsideIon:
        Transmitted += weight;
        return;
    case kIonNotFollowed:
        NotFollowed += weight;
        return;
    default:
        break;
    }
    Implanted += weight;
    SquaredWeights += (long double)weight * weight;
    Lateral.push_back({float(depth), float(dy), float(dz), float(weight)});
    // Weight 2 at depth 3 adds 2, 6, 18, 54 and 162 to the five moments.
    long double power = weight;
    for (long double& m : Moments) {
        m += power;
        power *= depth;
    }
}

bool RangeTally::Shape(double& mean, double& deviation, double& skewness, double& kurtosis) const {
    const long double w = Moments[0];
    if (!(w > 0)) return false;
    const long double m1 = Moments[1] / w, m2 = Moments[2] / w, m3 = Moments[3] / w,
                      m4 = Moments[4] / w;
    // Central moments from the raw ones.
    const long double c2 = m2 - m1 * m1;
    const long double c3 = m3 - 3 * m1 * m2 + 2 * m1 * m1 * m1;
    const long double c4 = m4 - 4 * m1 * m3 + 6 * m1 * m1 * m2 - 3 * m1 * m1 * m1 * m1;
    mean = double(m1);
    // When all depths agree, c2 is zero or slightly negative from rounding; the deviation and both
    // ratios are then 0 instead of NaN or infinity.
    deviation = c2 > 0 ? double(std::sqrt(c2)) : 0.0;
    skewness = c2 > 0 ? double(c3 / (c2 * std::sqrt(c2))) : 0.0;
    kurtosis = c2 > 0 ? double(c4 / (c2 * c2)) : 0.0;
    return true;
}
