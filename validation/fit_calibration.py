#!/usr/bin/env python3
"""Fits the scale of the electronic stopping per ion species to the measured ranges in silicon.

Inputs: two validation runs of the silicon sets (validation/run.sh --only ... ) made with every
ion's electronic stopping scaled by 1 and by S2 (--set 'ElectronicScale S2 0.0'), each run's
points.json. Per point, ln Rp is taken linear in ln(scale) between the two runs; per species
(atomic number) the scale minimizes the sum of squared ln(Rp_sim / Rp_measured) over its points
(points flagged doubtful left out), with its standard error from the residuals' scatter. A
species is calibrated only where its ranges pin the scale down (standard error of the scale
below 10 %): for the heavy ions the electronic stopping makes a few % of the range, and a scale
fitted to it would only carry the nuclear side's residuals and the measurements' scatter.
Printed: the table for src/stopping/calibration.cpp and the residuals before and after.

    fit_calibration.py POINTS_AT_1.json POINTS_AT_S2.json S2
"""
import json
import math
import statistics
import sys

Z = {"H": 1, "Li": 3, "B": 5, "P": 15, "Cu": 29, "Ga": 31, "As": 33, "Br": 35, "Rb": 37, "Pd": 46,
     "Sn": 50, "Xe": 54, "Cs": 55, "Eu": 63, "Yb": 70, "Au": 79, "Bi": 83}
LOWEST, HIGHEST = 0.5, 2.0  # the fit's bounds on a scale
PINNED = 0.10  # largest standard error of ln(scale) for a species to be calibrated


def key(set_name, p):
    return (set_name, p["ion"], p["mass"], p["energy_keV"])


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    base = json.load(open(sys.argv[1]))
    other = json.load(open(sys.argv[2]))
    s2 = float(sys.argv[3])
    second = {key(n, p): p for n, pts in other.items() for p in pts}
    by_ion = {}
    for name, points in base.items():
        for p in points:
            if p["doubtful"] or key(name, p) not in second:
                continue
            q = second[key(name, p)]
            r = math.log(p["Rp_sim"] / p["Rp"])                      # residual at scale 1
            k = math.log(q["Rp_sim"] / p["Rp_sim"]) / math.log(s2)   # d ln Rp / d ln scale
            by_ion.setdefault(p["ion"], []).append((r, k, name, p["energy_keV"]))
    print("# ion  Z  points  fitted  +-      kept   median|err| before -> after   "
          "d lnRp/d ln s (median)")
    rows = []
    for ion, pts in sorted(by_ion.items(), key=lambda kv: Z[kv[0]]):
        num = sum(r * k for r, k, _, _ in pts)
        den = sum(k * k for _, k, _, _ in pts)
        ln_s = -num / den if den > 0 else 0.0
        left = [r + k * ln_s for r, k, _, _ in pts]
        scatter = math.sqrt(sum(x * x for x in left) / max(1, len(pts) - 1))
        error = scatter / math.sqrt(den) if den > 0 else float("inf")
        fitted = min(HIGHEST, max(LOWEST, math.exp(ln_s)))
        scale = fitted if error < PINNED else 1.0
        after = [abs(math.exp(r + k * math.log(scale)) - 1) for r, k, _, _ in pts]
        before = [abs(math.exp(r) - 1) for r, _, _, _ in pts]
        print("# %-3s %3d %5d  %6.3f  %5.1f %%  %6.3f   %5.1f %% -> %5.1f %%   %6.3f" % (
            ion, Z[ion], len(pts), fitted, 100 * error, scale, 100 * statistics.median(before),
            100 * statistics.median(after), statistics.median(k for _, k, _, _ in pts)))
        if scale != 1.0:
            rows.append((Z[ion], scale, ion, len(pts)))
    print("\n// C++ table (src/stopping/calibration.cpp)")
    for z, scale, ion, n in rows:
        print("    {%d, %.3f}, // %s, %d points" % (z, scale, ion, n))


if __name__ == "__main__":
    main()
