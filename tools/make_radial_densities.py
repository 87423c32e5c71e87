#!/usr/bin/env python3
"""Regenerates the shipped radial electron density tables data/radial/N01.den .. N92.den.

Each table is the spherical ground-state electron density of an isolated neutral atom computed
by Quantum ESPRESSO's all-electron atomic program ld1.x (Debian package quantum-espresso):

    &input  title=SYMBOL, zed=Z, rel=1 (scalar relativistic), iswitch=1 (all-electron only),
            dft='PZ' (LDA, Perdew-Zunger), config=GROUND-STATE CONFIGURATION,
            xmin=-7.0, dx=0.01, rmax=50.0 (logarithmic radial grid r_i = exp(xmin + i*dx)/Z,
            in bohr, up to 50 bohr), file_charge='charge' /

ld1.x writes r (bohr) and 4*pi*r^2*rho(r) (electrons/bohr). This tool converts each point to
r in Angstrom and rho in electrons/Angstrom^3, keeps the points up to the first non-positive
density (at most 2000, increasing r), and writes one "r rho" pair per line. ld1.x is
deterministic, so running the tool again reproduces the committed files.

Usage: tools/make_radial_densities.py [OUTPUT_DIR]   (default: data/radial)
"""
import math
import os
import subprocess
import sys
import tempfile

BOHR_IN_ANGSTROM = 0.529177249  # CODATA 1986, the value the rest of the system uses
MAX_POINTS = 2000

# Ground-state configurations of the neutral atoms (NIST Atomic Spectra Database).
CONFIGURATIONS = [
    ("H", "1s1"), ("He", "1s2"),
    ("Li", "[He] 2s1"), ("Be", "[He] 2s2"), ("B", "[He] 2s2 2p1"), ("C", "[He] 2s2 2p2"),
    ("N", "[He] 2s2 2p3"), ("O", "[He] 2s2 2p4"), ("F", "[He] 2s2 2p5"), ("Ne", "[He] 2s2 2p6"),
    ("Na", "[Ne] 3s1"), ("Mg", "[Ne] 3s2"), ("Al", "[Ne] 3s2 3p1"), ("Si", "[Ne] 3s2 3p2"),
    ("P", "[Ne] 3s2 3p3"), ("S", "[Ne] 3s2 3p4"), ("Cl", "[Ne] 3s2 3p5"), ("Ar", "[Ne] 3s2 3p6"),
    ("K", "[Ar] 4s1"), ("Ca", "[Ar] 4s2"), ("Sc", "[Ar] 3d1 4s2"), ("Ti", "[Ar] 3d2 4s2"),
    ("V", "[Ar] 3d3 4s2"), ("Cr", "[Ar] 3d5 4s1"), ("Mn", "[Ar] 3d5 4s2"),
    ("Fe", "[Ar] 3d6 4s2"), ("Co", "[Ar] 3d7 4s2"), ("Ni", "[Ar] 3d8 4s2"),
    ("Cu", "[Ar] 3d10 4s1"), ("Zn", "[Ar] 3d10 4s2"), ("Ga", "[Ar] 3d10 4s2 4p1"),
    ("Ge", "[Ar] 3d10 4s2 4p2"), ("As", "[Ar] 3d10 4s2 4p3"), ("Se", "[Ar] 3d10 4s2 4p4"),
    ("Br", "[Ar] 3d10 4s2 4p5"), ("Kr", "[Ar] 3d10 4s2 4p6"),
    ("Rb", "[Kr] 5s1"), ("Sr", "[Kr] 5s2"), ("Y", "[Kr] 4d1 5s2"), ("Zr", "[Kr] 4d2 5s2"),
    ("Nb", "[Kr] 4d4 5s1"), ("Mo", "[Kr] 4d5 5s1"), ("Tc", "[Kr] 4d5 5s2"),
    ("Ru", "[Kr] 4d7 5s1"), ("Rh", "[Kr] 4d8 5s1"), ("Pd", "[Kr] 4d10"),
    ("Ag", "[Kr] 4d10 5s1"), ("Cd", "[Kr] 4d10 5s2"), ("In", "[Kr] 4d10 5s2 5p1"),
    ("Sn", "[Kr] 4d10 5s2 5p2"), ("Sb", "[Kr] 4d10 5s2 5p3"), ("Te", "[Kr] 4d10 5s2 5p4"),
    ("I", "[Kr] 4d10 5s2 5p5"), ("Xe", "[Kr] 4d10 5s2 5p6"),
    ("Cs", "[Xe] 6s1"), ("Ba", "[Xe] 6s2"), ("La", "[Xe] 5d1 6s2"), ("Ce", "[Xe] 4f1 5d1 6s2"),
    ("Pr", "[Xe] 4f3 6s2"), ("Nd", "[Xe] 4f4 6s2"), ("Pm", "[Xe] 4f5 6s2"),
    ("Sm", "[Xe] 4f6 6s2"), ("Eu", "[Xe] 4f7 6s2"), ("Gd", "[Xe] 4f7 5d1 6s2"),
    ("Tb", "[Xe] 4f9 6s2"), ("Dy", "[Xe] 4f10 6s2"), ("Ho", "[Xe] 4f11 6s2"),
    ("Er", "[Xe] 4f12 6s2"), ("Tm", "[Xe] 4f13 6s2"), ("Yb", "[Xe] 4f14 6s2"),
    ("Lu", "[Xe] 4f14 5d1 6s2"), ("Hf", "[Xe] 4f14 5d2 6s2"), ("Ta", "[Xe] 4f14 5d3 6s2"),
    ("W", "[Xe] 4f14 5d4 6s2"), ("Re", "[Xe] 4f14 5d5 6s2"), ("Os", "[Xe] 4f14 5d6 6s2"),
    ("Ir", "[Xe] 4f14 5d7 6s2"), ("Pt", "[Xe] 4f14 5d9 6s1"), ("Au", "[Xe] 4f14 5d10 6s1"),
    ("Hg", "[Xe] 4f14 5d10 6s2"), ("Tl", "[Xe] 4f14 5d10 6s2 6p1"),
    ("Pb", "[Xe] 4f14 5d10 6s2 6p2"), ("Bi", "[Xe] 4f14 5d10 6s2 6p3"),
    ("Po", "[Xe] 4f14 5d10 6s2 6p4"), ("At", "[Xe] 4f14 5d10 6s2 6p5"),
    ("Rn", "[Xe] 4f14 5d10 6s2 6p6"),
    ("Fr", "[Rn] 7s1"), ("Ra", "[Rn] 7s2"), ("Ac", "[Rn] 6d1 7s2"), ("Th", "[Rn] 6d2 7s2"),
    ("Pa", "[Rn] 5f2 6d1 7s2"), ("U", "[Rn] 5f3 6d1 7s2"),
]

INPUT = """ &input
    title='{symbol}',
    zed={z}.0,
    rel=1,
    iswitch=1,
    dft='PZ',
    config='{config}',
    xmin=-7.0,
    dx=0.01,
    rmax=50.0,
    file_charge='charge'
 /
"""


def run_ld1(z, symbol, config, workdir):
    text = INPUT.format(symbol=symbol, z=z, config=config)
    log = subprocess.run(["ld1.x"], input=text, cwd=workdir, capture_output=True, text=True)
    path = os.path.join(workdir, "charge")
    if log.returncode != 0 or not os.path.exists(path):
        sys.exit(f"ld1.x failed for Z = {z} ({symbol}):\n{log.stdout[-2000:]}{log.stderr}")
    rows = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) >= 2:
                rows.append((float(words[0]), float(words[1])))
    os.remove(path)
    return rows


def convert(rows):
    """(r bohr, 4 pi r^2 rho per bohr) -> (r Angstrom, rho per Angstrom^3), rho > 0 only."""
    table = []
    for r, shell in rows:
        if r <= 0.0:
            continue
        rho = shell / (4.0 * math.pi * r * r) / BOHR_IN_ANGSTROM**3
        if rho <= 0.0 or len(table) == MAX_POINTS:
            break
        table.append((r * BOHR_IN_ANGSTROM, rho))
    return table


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data", "radial")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as workdir:
        for z, (symbol, config) in enumerate(CONFIGURATIONS, start=1):
            table = convert(run_ld1(z, symbol, config, workdir))
            electrons = sum(4 * math.pi * 0.5 * (r0 * r0 * d0 + r1 * r1 * d1) * (r1 - r0)
                            for (r0, d0), (r1, d1) in zip(table, table[1:]))
            with open(os.path.join(out, "N%02d.den" % z), "w") as f:
                for r, rho in table:
                    f.write("%.7e %.7e\n" % (r, rho))
            print("N%02d.den  %-2s  %4d points  %8.4f electrons" % (z, symbol, len(table),
                                                                    electrons))


if __name__ == "__main__":
    main()
