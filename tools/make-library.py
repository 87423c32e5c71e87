#!/usr/bin/python3
"""Writes the material library (data/materials/*.mat) and the element table (data/elements.txt).

Run by hand when an entry changes; the program reads only the files written. Needs Debian's
python3-periodictable (NIST masses and isotopes, CRC densities, Ashcroft & Mermin cells) and
python3-xraylib (NIST compound densities); numpy for the random cells of amorphous compounds.
Every value a file holds carries its source after a '|'.
"""
import math
import os
import sys

import numpy as np
import periodictable as pt
import xraylib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
AMU_G = 1.66053906660e-24  # g per amu (CODATA 2018)

SRC_MASS = ("NIST Atomic Weights and Isotopic Compositions (Coursey, Schwab, Dragoset), "
            "standard atomic weight, as tabulated by periodictable 1.6.0")
SRC_CELL = ("N. W. Ashcroft, N. D. Mermin, Solid State Physics (1976), Tables 4.3-4.7, "
            "as tabulated by periodictable 1.6.0")
SRC_RHO = "CRC Handbook of Chemistry and Physics, 80th ed. (1999), as tabulated by periodictable 1.6.0"
SRC_NIST_COMPOUND = ("NIST compound data (ESTAR material compositions, Berger et al.), "
                     "as tabulated by xraylib %s" % getattr(xraylib, "__version__", ""))
SRC_BEHAR = ("M. Behar et al., Mater. Sci. Eng. R 15, 1-83 (1995): density of the amorphous Si "
             "targets of its range tables (validation/data)")
SRC_DEBYE = "none cited yet: the program's default Debye temperature of every species"
SRC_DISPLACEMENT = "none cited yet: the damage model's default displacement energy"
DEBYE_DEFAULT = 519.0
DISPLACEMENT_DEFAULT = 15.0

DIAMOND = [(0.0, 0.0, 0.0), (0.25, 0.25, 0.25)]


def element(symbol):
    return getattr(pt, symbol)


def element_line(symbol):
    e = element(symbol)
    return "element %-2s %3d %.6f %.1f %.1f | mass: %s; Debye temperature: %s; displacement " \
           "energy: %s" % (symbol, e.number, e.mass, DEBYE_DEFAULT, DISPLACEMENT_DEFAULT,
                           SRC_MASS, SRC_DEBYE, SRC_DISPLACEMENT)


def edge_for_density(mass_amu, density):
    """Edge (A) of a cubic cell holding mass_amu at density g/cm3."""
    return (mass_amu * AMU_G / density) ** (1.0 / 3.0) * 1e8


def write(name, lines):
    path = os.path.join(ROOT, "materials", name + ".mat")
    with open(path + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)


def header(name, title, phase, lattice):
    return ["# %s" % title, "# Written by tools/make-library.py; values after '|' name their source.",
            "name %s" % name, "phase %s" % phase, "lattice %s" % lattice]


def cubic_element(name, symbol, phase, structure):
    e = element(symbol)
    a = e.crystal_structure["a"]
    sites = {"diamond": [(6, p) for p in DIAMOND], "fcc": [(6, (0.0, 0.0, 0.0))],
             "bcc": [(2, (0.0, 0.0, 0.0))]}[structure]
    lines = header(name, "%s, %s (%s)" % (e.name.capitalize(), phase, structure), phase, "cubic")
    lines.append(element_line(symbol))
    lines.append("cell %.4f %.4f %.4f 90 90 90 | %s" % (a, a, a, SRC_CELL))
    for t, (x, y, z) in sites:
        lines.append("site %s %d %g %g %g" % (symbol, t, x, y, z))
    if symbol == "C":
        lines.append("density from-cell | no density of diamond cited (CRC's 2.2 g/cm3 is graphite's)")
    else:
        lines.append("density %.4f | %s" % (e.density, SRC_RHO))
    if phase == "crystal":
        lines.append("orientations 100 110 111")
    write(name, lines)


def hcp_element(name, symbol):
    """A polycrystalline hcp metal: c/a of Ashcroft & Mermin, a from the cited density."""
    e = element(symbol)
    ca = e.crystal_structure["c/a"]
    # Two atoms per cell of volume (sqrt3/2) a^2 c = (sqrt3/2) ca a^3.
    a = (2 * e.mass * AMU_G / e.density / (math.sqrt(3) / 2 * ca)) ** (1.0 / 3.0) * 1e8
    lines = header(name, "%s, polycrystalline (hcp)" % e.name.capitalize(), "polycrystal",
                   "hexagonal")
    lines.append(element_line(symbol))
    lines.append("cell %.4f %.4f %.4f 90 90 120 | c/a %.3f: %s; a from the density below (the "
                 "source's a = %.2f A is given to 3 digits)" % (a, a, a * ca, ca, SRC_CELL,
                                                               e.crystal_structure["a"]))
    lines.append("site %s 1 0 0 0" % symbol)
    lines.append("site %s 1 0.333333333333333 0.666666666666667 0.5" % symbol)
    lines.append("density %.4f | %s" % (e.density, SRC_RHO))
    write(name, lines)


def amorphous_diamond(name, symbol, density, source):
    e = element(symbol)
    a = edge_for_density(8 * e.mass, density)
    lines = header(name, "Amorphous %s: a diamond cell of 8 atoms seen at a new random "
                   "orientation at every step" % e.name, "amorphous", "cubic")
    lines.append(element_line(symbol))
    lines.append("cell %.5f %.5f %.5f 90 90 90 | sized to the density below" % (a, a, a))
    for x, y, z in DIAMOND:
        lines.append("site %s 6 %g %g %g" % (symbol, x, y, z))
    lines.append("density %.4f | %s" % (density, source))
    write(name, lines)


def nist_compound(label):
    d = xraylib.GetCompoundDataNISTByName(label)
    return d["density"]


def random_cell(counts, density, seed, min_fraction=0.7):
    """A cubic cell of the given atoms (symbol -> count) at the density, placed by random
    sequential addition with a closest approach of min_fraction of the mean spacing."""
    mass = sum(element(s).mass * n for s, n in counts.items())
    a = edge_for_density(mass, density)
    total = sum(counts.values())
    dmin = min_fraction * a / total ** (1.0 / 3.0)
    rng = np.random.default_rng(seed)
    placed = []
    for symbol, n in counts.items():
        for _ in range(n):
            for _ in range(100000):
                p = rng.random(3)
                ok = True
                for _, q in placed:
                    d = p - q
                    d -= np.round(d)
                    if np.linalg.norm(d) * a < dmin:
                        ok = False
                        break
                if ok:
                    placed.append((symbol, p))
                    break
            else:
                raise SystemExit("cannot place %s" % symbol)
    return a, dmin, placed


def amorphous_compound(name, title, counts, density, source, seed):
    a, dmin, placed = random_cell(counts, density, seed)
    lines = header(name, "%s: a random cell of %d atoms (closest approach %.2f A, seed %d), seen "
                   "at a new random orientation at every step" % (title, len(placed), dmin, seed),
                   "amorphous", "cubic")
    for symbol in counts:
        lines.append(element_line(symbol))
    lines.append("cell %.5f %.5f %.5f 90 90 90 | sized to the density below" % (a, a, a))
    for symbol, p in placed:
        lines.append("site %s 1 %.6f %.6f %.6f" % (symbol, p[0], p[1], p[2]))
    lines.append("density %.4f | %s" % (density, source))
    write(name, lines)


def sio2():
    """The cell the validation uses: 8 SiO2, Si on the diamond sites and O halfway along each
    Si-Si bond (as in beta-cristobalite), sized to the density."""
    rho = nist_compound("Silicon Dioxide")
    a = edge_for_density(8 * (element("Si").mass + 2 * element("O").mass), rho)
    lines = header("SiO2", "Amorphous SiO2: a cristobalite-like cell of 8 SiO2 seen at a new "
                   "random orientation at every step", "amorphous", "cubic")
    lines += [element_line("Si"), element_line("O")]
    lines.append("cell %.5f %.5f %.5f 90 90 90 | sized to the density below" % (a, a, a))
    for x, y, z in DIAMOND:
        lines.append("site Si 6 %g %g %g" % (x, y, z))
    for x, y, z in ((0.125, 0.125, 0.125), (0.125, -0.125, -0.125), (-0.125, 0.125, -0.125),
                    (-0.125, -0.125, 0.125)):
        lines.append("site O 6 %g %g %g" % (x, y, z))
    lines.append("density %.4f | %s" % (rho, SRC_NIST_COMPOUND))
    write("SiO2", lines)


def gaas():
    """Zincblende GaAs, the cell edge from the cited density (4 GaAs per cubic cell)."""
    rho = nist_compound("Gallium Arsenide")
    a = edge_for_density(4 * (element("Ga").mass + element("As").mass), rho)
    lines = header("GaAs", "Gallium arsenide, crystal (zincblende)", "crystal", "cubic")
    lines += [element_line("Ga"), element_line("As")]
    lines.append("cell %.4f %.4f %.4f 90 90 90 | from the density below (zincblende, 8 atoms "
                 "per cubic cell)" % (a, a, a))
    lines += ["site Ga 6 0 0 0", "site As 6 0.25 0.25 0.25"]
    lines.append("density %.4f | %s" % (rho, SRC_NIST_COMPOUND))
    lines.append("orientations 100 110 111")
    write("GaAs", lines)


def sige():
    """Si(1-x)Ge(x): a random alloy on the diamond lattice, the edge by Vegard's rule between
    the two elements' cells."""
    lines = header("SiGe", "Si(1-x)Ge(x), crystal: a random alloy on the diamond lattice, the cell "
                   "edge by Vegard's rule; named Si0.8Ge0.2 (x = 0.2) in a parameter file",
                   "crystal", "cubic")
    lines += [element_line("Si"), element_line("Ge")]
    aSi, aGe = element("Si").crystal_structure["a"], element("Ge").crystal_structure["a"]
    lines.append("alloy Si %.4f Ge %.4f | the two edges: %s" % (aSi, aGe, SRC_CELL))
    lines.append("cell %.4f %.4f %.4f 90 90 90 | at x = 0; the expansion takes Vegard's edge"
                 % (aSi, aSi, aSi))
    for x, y, z in DIAMOND:
        lines.append("site Si 6 %g %g %g" % (x, y, z))
    lines.append("density from-cell | Vegard's cell and the mean mass")
    lines.append("orientations 100 110 111")
    write("SiGe", lines)


def elements_table():
    path = os.path.join(ROOT, "elements.txt")
    lines = ["# Elements: atomic number, symbol, standard atomic weight (amu), then each isotope of",
             "# natural abundance as mass-number:mass(amu):abundance(%).",
             "# Source: %s." % SRC_MASS,
             "# Written by tools/make-library.py."]
    for e in pt.elements:
        if e.number < 1 or e.number > 102:
            continue
        isotopes = ["%d:%.8f:%.4f" % (i, e[i].mass, e[i].abundance) for i in e.isotopes
                    if e[i].abundance > 0]
        lines.append("%d %s %.6f %s" % (e.number, e.symbol, e.mass, " ".join(isotopes)))
    with open(path + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)


def main():
    os.makedirs(os.path.join(ROOT, "materials"), exist_ok=True)
    elements_table()
    cubic_element("Si", "Si", "crystal", "diamond")
    cubic_element("Ge", "Ge", "crystal", "diamond")
    cubic_element("C", "C", "crystal", "diamond")
    for metal, structure in (("Al", "fcc"), ("Ni", "fcc"), ("Cu", "fcc"), ("W", "bcc")):
        cubic_element(metal, metal, "polycrystal", structure)
    hcp_element("Ti", "Ti")
    hcp_element("Co", "Co")
    amorphous_diamond("a-Si", "Si", 2.32, SRC_BEHAR)
    amorphous_diamond("a-Ge", "Ge", element("Ge").density,
                      SRC_RHO + " (the crystal's: no amorphous Ge density cited)")
    sio2()
    gaas()
    sige()
    amorphous_compound("Al2O3", "Amorphous Al2O3", {"Al": 12, "O": 18},
                       nist_compound("Aluminum Oxide"), SRC_NIST_COMPOUND, 1)
    amorphous_compound("PMMA", "Photoresist PMMA (C5H8O2)", {"C": 10, "H": 16, "O": 4},
                       nist_compound("Polymethyl Methacralate (Lucite, Perspex)"),
                       SRC_NIST_COMPOUND, 2)


if __name__ == "__main__":
    sys.exit(main())
