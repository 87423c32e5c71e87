#!/usr/bin/env python3
"""The random medium against the crystal turned at random, case by case: each case is run with
RandomMedium Off and On (same seeds), and per species the difference of Rp, dRp, skewness,
kurtosis, retained dose and of the damage (its sum over depth and its mean depth) is given in
units of the two runs' combined standard error (|z| < 2: equal within two standard errors).
Prints a Markdown table and the run time of each model.

    PYTHONPATH=python ZORBEX=build/zorbex tools/check-random-medium.py [--ions N] [-j N]
        [--ion B ...] [--energy 1 10 ...] [--target a-Si SiO2 pai]

Targets: amorphous Si, amorphous SiO2, and (100) Si at 7° under 30 nm of amorphous Si ("pai").
Standard errors: Rp and dRp as the program gives them; skewness and kurtosis √(6/n) and √(24/n);
the retained dose binomial; the damage's sum and mean depth from the spread of its profile
treated as n independent ions (a rough guide: the damage of one ion is one cascade).
"""

import argparse
import json
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "python"))
import zorbex  # noqa: E402

TARGETS = {
    "a-Si": dict(substrate="a-Si", tilt=0, twist=0),
    "SiO2": dict(substrate="SiO2", tilt=0, twist=0),
    "pai": dict(substrate="Si 100", layers=[("a-Si", "30 nm")], tilt=7, twist=22),
}


def damage_moments(summary):
    d = summary["blocks"][0].get("damage") or {}
    x, y = d.get("depth_nm") or [], d.get("damage_percent") or []
    total = sum(y)
    if total <= 0:
        return 0.0, 0.0, 0.0
    mean = sum(a * b for a, b in zip(x, y)) / total
    spread = math.sqrt(sum(b * (a - mean) ** 2 for a, b in zip(x, y)) / total)
    return total, mean, spread


def z(a, b, sa, sb):
    s = math.hypot(sa, sb)
    return (b - a) / s if s > 0 else 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ions", type=int, default=2000)
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--ion", nargs="+", default=["B", "P", "As", "BF2"])
    parser.add_argument("--energy", nargs="+", type=float, default=[1, 10, 100, 200])
    parser.add_argument("--target", nargs="+", default=list(TARGETS))
    parser.add_argument("--out", default="random-medium-check")
    args = parser.parse_args()
    print("| target | ion | keV | species | Rp off/on (nm) | z Rp | z dRp | z skew | z kurt "
          "| z retained | damage on/off | z damage depth |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    times = {"Off": 0.0, "On": 0.0}
    zs = []
    for target in args.target:
        text = zorbex.parameter_text(ion="B", energy="10 keV", dose=1e13, ions=args.ions,
                                     **TARGETS[target])
        table = zorbex.sweep(text, {"Ion": args.ion, "Energy": ([f"{e:g}" for e in args.energy],
                                                                 "keV"),
                                    "RandomMedium": ["Off", "On"]},
                             workers=args.j, folder=os.path.join(args.out, target),
                             progress=False)
        rows = table.to_dict("records") if hasattr(table, "to_dict") else table
        rows = [r for r in rows if r["kind"] == "block"]
        pairs = {}
        for r in rows:
            key = (r["Ion"], float(r["Energy_keV"]), r["species"])
            pairs.setdefault(key, {})[r["RandomMedium"]] = r
        for (ion, energy, species), pair in sorted(pairs.items(), key=lambda p: (p[0][0], p[0][1])):
            if "Off" not in pair or "On" not in pair:
                continue
            a, b = pair["Off"], pair["On"]
            summaries = [json.load(open(os.path.join(args.out, target, r["folder"],
                                                     "Summary.json")))
                         for r in (a, b)]
            own = [next(s for s in summary["blocks"][0]["species"] if s["symbol"] == species)
                   for summary in summaries]
            n = float(own[0]["ion_records"])
            for r, s in zip((a, b), summaries):
                times[r["RandomMedium"]] += s["blocks"][0]["time_s"]
            zr = z(a["Rp_nm"], b["Rp_nm"], a["Rp_standard_error_nm"], b["Rp_standard_error_nm"])
            zd = z(a["dRp_nm"], b["dRp_nm"], a["dRp_standard_error_nm"],
                   b["dRp_standard_error_nm"])
            zs_ = z(a["skewness"], b["skewness"], math.sqrt(6 / n), math.sqrt(6 / n))
            zk = z(a["kurtosis"], b["kurtosis"], math.sqrt(24 / n), math.sqrt(24 / n))
            # Retained: all but the backscattered and transmitted shares of the species' atoms.
            f0, f1 = (1.0 - s["backscattered_fraction"] - s["transmitted_fraction"] for s in own)
            zf = z(f0, f1, math.sqrt(max(f0 * (1 - f0), 1e-12) / n),
                   math.sqrt(max(f1 * (1 - f1), 1e-12) / n))
            (t0, m0, s0), (t1, m1, s1) = (damage_moments(s) for s in summaries)
            zm = z(m0, m1, s0 / math.sqrt(n), s1 / math.sqrt(n))
            zs.append((zr, zd))
            print(f"| {target} | {ion} | {energy:g} | {species} | {a['Rp_nm']:.2f} / "
                  f"{b['Rp_nm']:.2f} | {zr:+.1f} | {zd:+.1f} | {zs_:+.1f} | {zk:+.1f} | {zf:+.1f} "
                  f"| {t1 / t0 if t0 else float('nan'):.3f} | {zm:+.1f} |")
    within = sum(abs(r) < 2 and abs(d) < 2 for r, d in zs)
    print(f"\nRp and dRp both within two standard errors: {within} of {len(zs)}")
    print(f"block time: crystal turned at random {times['Off']:.1f} s, random medium "
          f"{times['On']:.1f} s ({times['Off'] / max(times['On'], 1e-9):.1f} times faster)")


if __name__ == "__main__":
    main()
