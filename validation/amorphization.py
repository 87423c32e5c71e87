#!/usr/bin/env python3
"""The damage model's dose behaviour: the peak damage an ion meets and the amorphous layer, against
dose, for light and heavy ions into (100) Si; and how the profile changes with dose.

No measured amorphization data is in the project: this is a consistency check of the model (a
heavier ion amorphizes at a lower dose; the channeling tail shrinks as the damage grows), not a
comparison with experiment. Prints a Markdown report.

    validation/amorphization.py [--build DIR] [--ions N] [--energy KEV] [--tilt DEG]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Symbol, Z, mass of the isotope an implanter selects (amu).
IONS = [("B", 5, 11.009), ("P", 15, 30.974), ("As", 33, 74.922), ("Sb", 51, 120.904)]
DOSES = [1e13, 3e13, 1e14, 3e14, 1e15, 3e15]


def run(zorbex, folder, ion, energy_kev, tilt, dose, ions):
    symbol, z, mass = ion
    name = "%s_%g.in" % (symbol, dose)
    with open(os.path.join(folder, name), "w") as f:
        f.write("Atom %s %d %.3f 0.0\nAtom Si 14 28.086 519.0\nProjectiles 1 0\n"
                "ENERGY %g\nTha %g\nPhi %g\nNumberOfImplants %d\nDose %g\nTemperature 300\n"
                "LatticeParameter 5.431 5.431 5.431\n"
                "XTal 2 6 0.0  0.0  0.0  15.0\nXTal 2 6 0.25 0.25 0.25 15.0\n" % (
                    symbol, z, mass, energy_kev * 1000, tilt, 30.0 if tilt else 0.0, ions, dose))
    proc = subprocess.run([zorbex, "-j", "2", name], cwd=folder, capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit("amorphization: zorbex ended with %d on %s" % (proc.returncode, name))
    with open(os.path.join(folder, "D" + name, "Summary.json")) as f:
        block = json.load(f)["blocks"][0]
    return block["species"][0], block["damage"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--ions", type=int, default=1000)
    ap.add_argument("--energy", type=float, default=40.0, help="keV")
    ap.add_argument("--tilt", type=float, default=0.0, help="degrees (twist 30 when tilted)")
    args = ap.parse_args()
    zorbex = os.path.abspath(os.path.join(args.build, "zorbex"))
    with tempfile.TemporaryDirectory() as folder:
        print("Ions of %g keV into (100) Si at %g degrees, %d ions per dose.\n" % (
            args.energy, args.tilt, args.ions))
        print("| ion | dose (cm-2) | damage peak (%) | at (nm) | amorphous layer (nm) "
              "| Rp (nm) | depth at 1e17 cm-3 (nm) |")
        print("|---|---|---|---|---|---|---|")
        for ion in IONS:
            for dose in DOSES:
                s, d = run(zorbex, folder, ion, args.energy, args.tilt, dose, args.ions)
                layer = "-" if d["amorphous_from_nm"] is None else "%.1f-%.1f" % (
                    d["amorphous_from_nm"], d["amorphous_to_nm"])
                junction = s["depth_below_1e17_cm3_nm"]  # null: also beyond the last bin
                print("| %s | %g | %.3g | %.1f | %s | %.1f | %s |" % (
                    ion[0], dose, d["peak_percent"], d["peak_depth_nm"], layer, s["Rp_nm"],
                    "-" if junction is None else "%.1f" % junction))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
