// What the ions of a block became, per projectile species: the weight that ended back-scattered,
// implanted, transmitted (out through the back) or not followed (beyond MaxDepth or a limit),
// and the weighted moments of the implanted depths, exact (not binned). Weights are those the
// ions end with, so that rare-event splitting is honoured.
#pragma once

#include <vector>

#include "support/limits.h"

struct RangeTally {
    double Backscattered = 0.0, Implanted = 0.0, Transmitted = 0.0, NotFollowed = 0.0;
    long double Moments[5] = {};    // Σ w·x^k of the implanted depths x (Å), k = 0..4
    long double SquaredWeights = 0; // Σ w² of the implanted records
    // Where each implanted record lies sideways of its ion's entry point (wafer frame), for the
    // lateral straggling against depth.
    struct LateralRecord {
        float Depth, Y, Z; // Å
        float Weight;
    };
    std::vector<LateralRecord> Lateral;
    long Ions = 0; // ion records (an ion split in n counts n)

    void Reset() {
        std::vector<LateralRecord> kept;
        kept.swap(Lateral);
        *this = RangeTally();
        kept.clear(); // its capacity kept for the next block
        Lateral.swap(kept);
    }
    // One finished ion of end state `state` (6..9) at `depth` (Å) with `weight`, `dy` and `dz`
    // (Å) sideways of its entry point.
    void Add(int state, double depth, double weight, double dy = 0.0, double dz = 0.0);
    double Total() const { return Backscattered + Implanted + Transmitted + NotFollowed; }
    // Mean (Rp), standard deviation (ΔRp), skewness and kurtosis of the implanted depths, Å;
    // false without implanted weight.
    bool Shape(double& mean, double& deviation, double& skewness, double& kurtosis) const;
    // The effective number of implanted records, (Σw)²/Σw² (their count when all weigh the
    // same); 0 without implanted weight.
    double EffectiveRecords() const {
        return SquaredWeights > 0 ? double(Moments[0] * Moments[0] / SquaredWeights) : 0.0;
    }
};
