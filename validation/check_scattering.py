#!/usr/bin/env python3
"""Checks a nuclear scattering table of the program against an independent quadrature.

The program integrates each two-body trajectory in time; here the centre-of-mass deflection of
the same screened potential is the classical scattering integral, evaluated by Gauss-Chebyshev
quadrature after the substitution x = r0/r. Printed: the energy given to the target atom,
table / quadrature, on a subset of the table's grid (the table's value scaled by E/(E1+E2),
as the collision step shares the energy).

    validation/check_scattering.py Z1 M1 Z2 M2 TABLE     e.g. 5 11 14 28.086 ~/.cache/zorbex/tables/Zel0514.dat
"""
import math
import sys

# The program's universal screening function: coefficients and screening length constant.
PHI_A = (0.18179, 0.50986, 0.28018, 0.02817)
PHI_B = (3.2, 0.9423, 0.4029, 0.2016)
COULOMB = 9e9 * 1.60217733e-19 * 1e10  # e^2/(4 pi eps0) in eV*Å, as the program takes it


def phi(x):
    return sum(a * math.exp(-b * x) for a, b in zip(PHI_A, PHI_B))


def theta_cm(z1, z2, m1, m2, energy, p, n=400):
    a = 0.4683766 / (z1 ** 0.23 + z2 ** 0.23)
    ec = energy * m2 / (m1 + m2)

    def f(r):
        return 1.0 - z1 * z2 * COULOMB * phi(r / a) / r / ec - (p / r) ** 2

    lo, hi = 1e-9, p + 50.0  # closest approach: f(r0) = 0, bisection
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if f(mid) > 0:
            hi = mid
        else:
            lo = mid
    r0 = hi
    total = 0.0
    for j in range(1, n + 1):
        x = math.cos((2 * j - 1) * math.pi / (4 * n))
        total += 1.0 / math.sqrt(f(r0 / x) / (1.0 - x * x))
    return math.pi - 2.0 * p / r0 * math.pi / (2 * n) * total


def energy_grid():
    first = [10.0, 12.11527659, 14.67799268, 20.08546611, 21.5443469, 26.10157216, 31.6227766,
             38.31186849, 46.41588834, 56.23413252, 68.12920691, 82.54041852]
    grid = []
    for k in range(6):
        for i, e in enumerate(first):
            grid.append(1.211527569 * 10 ** (k + 1) if (i == 1 and k > 0) else e * 10 ** k)
    return grid


IMPACT = [0.0005, 0.001, 0.005, 0.01, 0.03, 0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.6, 0.8, 1.0, 1.2,
          1.4, 1.6, 1.8, 2.0, 2.2, 2.4, 2.6, 2.8, 3.0, 3.2, 3.4, 3.6, 3.8, 4.0, 5.0]


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    z1, m1, z2, m2 = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    with open(sys.argv[5], "rb") as f:
        words = f.read()[200:].decode().split("#zorbex")[0].split()
    values = [float(w) for w in words]
    energies = energy_grid()
    columns = [2, 6, 9, 13, 17, 21, 25]
    print("E (eV)      " + " ".join("p=%-5g" % IMPACT[j] for j in columns))
    gamma = 4 * m1 * m2 / (m1 + m2) ** 2
    for i in range(0, 72, 6):
        row = []
        for j in columns:
            e1, e2 = values[(i * 30 + j) * 7 + 3], values[(i * 30 + j) * 7 + 4]
            exact = gamma * energies[i] * math.sin(theta_cm(z1, z2, m1, m2, energies[i],
                                                            IMPACT[j]) / 2) ** 2
            table = e2 / (e1 + e2) * energies[i] if e1 + e2 > 0 else 0.0
            row.append("%7.3f" % (table / exact) if exact > 1e-9 * energies[i] else "    -  ")
        print("%-11.4g " % energies[i] + " ".join(row))


if __name__ == "__main__":
    main()
