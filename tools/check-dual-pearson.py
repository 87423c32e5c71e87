#!/usr/bin/env python3
"""How closely the dual-Pearson fit follows simulated profiles: a sweep of ions, energies and
tilts into (100) Si, then per point the share of the bins down to two decades below the peak
where the fit lies within the profile's one-error band (and within two errors), and the largest
|log10(fit/profile)| there. Prints a Markdown table.

    PYTHONPATH=python ZORBEX=build/zorbex tools/check-dual-pearson.py [--ions N] [-j N]
"""

import argparse
import csv
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "python"))
import zorbex  # noqa: E402


def read(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ions", type=int, default=1000)
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--out", default="dual-pearson-check")
    args = parser.parse_args()
    text = zorbex.parameter_text(ion="B", energy="10 keV", substrate="Si 100", tilt=7, twist=22,
                                 dose=1e13, ions=args.ions)
    table = zorbex.sweep(text, {"Ion": ["B", "P", "As"], "Energy": ([1, 10, 100, 200], "keV"),
                                "Tilt": [0, 7]},
                         workers=args.j, folder=args.out, progress=False)
    rows = table.to_dict("records") if hasattr(table, "to_dict") else table
    print("| ion | keV | tilt | head share | bins | within 1σ | within 2σ | max abs log10 |")
    print("|---|---|---|---|---|---|---|---|")
    shares1, shares2 = [], []
    for row in rows:
        if row["kind"] != "block":
            continue
        folder = os.path.join(args.out, row["folder"])
        profile = read(os.path.join(folder, f"Profile_01_{row['species']}.csv"))
        fit = read(os.path.join(folder, f"Fit_01_{row['species']}.csv"))
        peak = max(float(r["concentration_cm3"]) for r in profile)
        n = within1 = within2 = 0
        worst = 0.0
        for p, f in zip(profile, fit):
            c = float(p["concentration_cm3"])
            if c < peak / 100 or c <= 0:
                continue
            model = float(f["fit_cm3"])
            lower, upper = float(p["lower_cm3"]), float(p["upper_cm3"])
            n += 1
            within1 += lower <= model <= upper
            within2 += c - 2 * (c - lower) <= model <= c + 2 * (upper - c)
            worst = max(worst, abs(math.log10(max(model, 1e-300) / c)))
        shares1.append(within1 / n)
        shares2.append(within2 / n)
        print(f"| {row['Ion']} | {row['Energy_keV']} | {row['Tilt']} | "
              f"{float(row['dual_pearson_head_fraction']):.3f} | {n} | {within1 / n:.0%} | "
              f"{within2 / n:.0%} | {worst:.3f} |")
    print(f"\nMedian share of bins within 1σ: {sorted(shares1)[len(shares1) // 2]:.0%}, "
          f"within 2σ: {sorted(shares2)[len(shares2) // 2]:.0%}; "
          f"lowest: {min(shares1):.0%} / {min(shares2):.0%} ({len(shares1)} profiles)")


if __name__ == "__main__":
    main()
