#!/usr/bin/env python3
"""Simulates the measured cases of validation/data/ and writes a report of the agreement.

Every case is one parameter file (ion, energy, target of its data set) run with `zorbex -j 1`;
its result is cached under a key of the file's text, the extra keywords and the program
binary, so a rerun simulates only what changed. See validation/README.md.
"""
import argparse
import concurrent.futures
import hashlib
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
AMU_G = 1.66053907e-24  # g per amu

# Atomic numbers and standard atomic weights (amu) of the target and projectile elements.
ELEMENTS = {
    "H": 1, "Li": 3, "B": 5, "O": 8, "Si": 14, "P": 15, "Cu": 29, "Ga": 31, "As": 33, "Br": 35,
    "Rb": 37, "Pd": 46, "Sn": 50, "Xe": 54, "Cs": 55, "Eu": 63, "Yb": 70, "Au": 79, "Bi": 83,
}
WEIGHT_SI, WEIGHT_O = 28.086, 15.999

# The data sets: target, incidence, dose, the measurement's uncertainty as its header states it
# (None where the header states none), and the points its header flags as doubtful.
SETS = {
    "behar1995_amorphous_si_heavy": {
        "title": "Heavy ions in amorphous Si (Behar et al. 1995, RBS)",
        "target": "a-Si", "tilt": 0.0, "twist": 0.0, "dose": 1e12, "meas_err_nm": 1.4,
        "doubtful": {("Au", None): "header: the Au ranges lie 30-40 % above those of Bi"},
    },
    "behar1995_amorphous_si_light": {
        "title": "H, Li, B in amorphous Si (Behar et al. 1995, nuclear reactions)",
        "target": "a-Si", "tilt": 0.0, "twist": 0.0, "dose": 1e12, "meas_err_nm": None,
        "doubtful": {},
    },
    "behar1995_sio2": {
        "title": "Ions in SiO2 films (Behar et al. 1995, RBS)",
        "target": "a-SiO2", "tilt": 0.0, "twist": 0.0, "dose": 1e12, "meas_err_nm": 1.4,
        "doubtful": {},
    },
    "oosterhoff1988_si100_tilt7": {
        "title": "B and P in (100) Si at 7 degrees tilt (Oosterhoff 1988, SIMS)",
        "target": "c-Si100", "tilt": 7.0, "twist": 27.0, "dose": 2e14, "meas_err_nm": None,
        "doubtful": {("B", 200.0): "header: B 200 keV lies off the trend of its neighbours"},
    },
}

# The quick subset: light and heavy ions in amorphous Si, one oxide point, the crystal.
QUICK = {
    "behar1995_amorphous_si_light": [("B", 11.009, 9.4), ("B", 11.009, 100.0), ("Li", 7.016, 50.0)],
    "behar1995_amorphous_si_heavy": [("Cu", 62.930, 100.0), ("Ga", 68.926, 20.0),
                                     ("Rb", 84.912, 50.0), ("Cs", 132.905, 100.0),
                                     ("Bi", 208.980, 100.0)],
    "behar1995_sio2": [("Xe", 131.904, 50.0)],
    "oosterhoff1988_si100_tilt7": [("B", 11.009, 100.0), ("P", 30.974, 100.0)],
}


def read_set(name):
    """The rows of a data file: (ion, mass, energy keV, Rp nm, dRp nm or None)."""
    rows = []
    with open(os.path.join(HERE, "data", name + ".txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            ion, mass, energy, rp, drp = line.split()
            rows.append((ion, float(mass), float(energy), float(rp),
                         None if drp == "-" else float(drp)))
    return rows


def lattice_for_density(atoms_per_cell_amu, density_g_cm3):
    """Cubic cell edge (Å) holding the given mass (amu) at the given density."""
    return (atoms_per_cell_amu * AMU_G / density_g_cm3) ** (1.0 / 3.0) * 1e8


def target_lines(target):
    """The target keywords of a data set's conditions (densities as the headers give them)."""
    if target == "a-Si":
        a = lattice_for_density(8 * WEIGHT_SI, 2.32)  # header: density 2.32 g/cm3
        return ["Amorphous 2", "LatticeParameter %.5f %.5f %.5f" % (a, a, a),
                "XTal 2 6 0.0  0.0  0.0  15.0", "XTal 2 6 0.25 0.25 0.25 15.0"]
    if target == "a-SiO2":
        # A cubic cell of 8 SiO2 (Si on the diamond sites, O halfway along each Si-Si bond,
        # as in beta-cristobalite), sized to the film's 2.3 g/cm3 (header); the amorphous
        # layer sees it at a new random orientation at every step.
        a = lattice_for_density(8 * (WEIGHT_SI + 2 * WEIGHT_O), 2.3)
        lines = ["Amorphous 2", "LatticeParameter %.5f %.5f %.5f" % (a, a, a),
                 "XTal 2 6 0.0  0.0  0.0  15.0", "XTal 2 6 0.25 0.25 0.25 15.0"]
        for x, y, z in ((0.125, 0.125, 0.125), (0.125, -0.125, -0.125),
                        (-0.125, 0.125, -0.125), (-0.125, -0.125, 0.125)):
            lines.append("XTal 3 6 %g %g %g 15.0" % (x, y, z))
        return lines
    if target == "c-Si100":
        return ["LatticeParameter 5.431 5.431 5.431",
                "XTal 2 6 0.0  0.0  0.0  15.0", "XTal 2 6 0.25 0.25 0.25 15.0"]
    raise ValueError(target)


def case_text(dataset, ion, mass, energy_kev, ions, extra):
    lines = ["Validation case: %s %g keV, %s" % (ion, energy_kev, dataset["title"]), "",
             "Atom %s %d %.3f 519.0" % (ion, ELEMENTS[ion], mass),
             "Atom Si 14 %.3f 519.0" % WEIGHT_SI]
    if dataset["target"] == "a-SiO2":
        lines.append("Atom O 8 %.3f 519.0" % WEIGHT_O)
    lines += ["Projectiles 1 0", "ENERGY %.6g" % (energy_kev * 1000.0),
              "Tha %g" % dataset["tilt"], "Phi %g" % dataset["twist"],
              "NumberOfImplants %d" % ions, "Dose %g" % dataset["dose"], "Temperature 300"]
    lines += list(extra)
    lines += target_lines(dataset["target"])
    return "\n".join(lines) + "\n"


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def run_case(zorbex, program_digest, cache, text):
    """Simulates one case (or reads it from the cache): a dict of the species' figures."""
    key = hashlib.sha256((program_digest + "\n" + text).encode()).hexdigest()[:20]
    result_path = os.path.join(cache, key + ".json")
    if os.path.exists(result_path):
        with open(result_path) as f:
            return json.load(f), True
    work = os.path.join(cache, "work-" + key)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, "case.in"), "w") as f:
        f.write(text)
    started = time.time()
    proc = subprocess.run([zorbex, "-j", "1", "case.in"], cwd=work, capture_output=True,
                          text=True)
    if proc.returncode != 0:
        tail = (proc.stderr.strip().splitlines() or ["(no message)"])[-1]
        raise RuntimeError("zorbex ended with %d in %s: %s" % (proc.returncode, work, tail))
    with open(os.path.join(work, "Dcase.in", "Summary.json")) as f:
        summary = json.load(f)
    species = summary["blocks"][0]["species"][0]
    result = {k: species[k] for k in ("Rp_nm", "dRp_nm", "skewness", "kurtosis",
                                      "ion_records", "retained_dose_cm2",
                                      "backscattered_fraction")}
    result["seconds"] = time.time() - started
    result["profile"] = os.path.join(work, "Dcase.in", "Profile_01_%s.csv" % species["symbol"])
    tmp = result_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(result, f)
    os.replace(tmp, result_path)
    return result, False


def standard_errors(r):
    """Statistical standard errors (nm) of the simulated Rp and dRp."""
    n = max(r["ion_records"], 1)
    se_rp = r["dRp_nm"] / math.sqrt(n)
    kurt = r["kurtosis"] if r["kurtosis"] and r["kurtosis"] > 1.0 else 3.0
    se_drp = r["dRp_nm"] * math.sqrt((kurt - 1.0) / (4.0 * n))
    return se_rp, se_drp


def summarize(points, meas_err_nm):
    """Summary figures of a set's points that are not flagged doubtful."""
    good = [p for p in points if not p["doubtful"]]
    if not good:
        return None
    rp_err = [p["Rp_sim"] / p["Rp"] - 1.0 for p in good]
    drp = [p for p in good if p["dRp"] is not None]
    drp_err = [p["dRp_sim"] / p["dRp"] - 1.0 for p in drp]
    worst = max(good, key=lambda p: abs(p["Rp_sim"] / p["Rp"] - 1.0))
    within = 0
    for p in good:
        sigma = math.hypot(p["Rp_se"], meas_err_nm if meas_err_nm else 0.03 * p["Rp"])
        within += abs(p["Rp_sim"] - p["Rp"]) <= 2.0 * sigma
    return {
        "points": len(good),
        "median_Rp_ratio": statistics.median(1.0 + e for e in rp_err),
        "median_abs_Rp_error": statistics.median(abs(e) for e in rp_err),
        "largest_abs_Rp_error": abs(worst["Rp_sim"] / worst["Rp"] - 1.0),
        "largest_at": "%s %g keV" % (worst["ion"], worst["energy_keV"]),
        "within_8_percent": sum(abs(e) <= 0.08 for e in rp_err) / len(rp_err),
        "within_combined_uncertainty": within,
        "dRp_points": len(drp),
        "median_dRp_ratio": statistics.median(1.0 + e for e in drp_err) if drp_err else None,
        "median_abs_dRp_error": statistics.median(abs(e) for e in drp_err) if drp_err else None,
    }


def doubtful_reason(dataset, ion, energy):
    for (d_ion, d_energy), reason in dataset["doubtful"].items():
        if d_ion == ion and (d_energy is None or d_energy == energy):
            return reason
    return ""


def plot_set(name, dataset, points, out):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return None
    ions = []
    for p in points:
        if p["ion"] + " %g" % p["mass"] not in ions:
            ions.append(p["ion"] + " %g" % p["mass"])
    cols = min(4, len(ions))
    rows = (len(ions) + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(3.6 * cols, 2.9 * rows), squeeze=False)
    for k, label in enumerate(ions):
        ax = axes[k // cols][k % cols]
        mine = sorted((p for p in points if p["ion"] + " %g" % p["mass"] == label),
                      key=lambda p: p["energy_keV"])
        e = [p["energy_keV"] for p in mine]
        ax.errorbar(e, [p["Rp_sim"] for p in mine], yerr=[p["Rp_se"] for p in mine],
                    color="C0", label="Rp simulated")
        ax.plot(e, [p["Rp"] for p in mine], "o", color="C0", mfc="none", label="Rp measured")
        d = [p for p in mine if p["dRp"] is not None]
        ax.errorbar(e, [p["dRp_sim"] for p in mine], yerr=[p["dRp_se"] for p in mine],
                    color="C1", label="dRp simulated")
        ax.plot([p["energy_keV"] for p in d], [p["dRp"] for p in d], "s", color="C1",
                mfc="none", label="dRp measured")
        for p in mine:
            if p["doubtful"]:
                ax.plot([p["energy_keV"]], [p["Rp"]], "x", color="red")
        ax.set_title("%s in %s" % (label.split()[0] + " (%s amu)" % label.split()[1],
                                    dataset["target"]), fontsize=9)
        ax.set_xlabel("energy (keV)", fontsize=8)
        ax.set_ylabel("nm", fontsize=8)
        ax.tick_params(labelsize=7)
        if k == 0:
            ax.legend(fontsize=6)
    for k in range(len(ions), rows * cols):
        axes[k // cols][k % cols].axis("off")
    fig.tight_layout()
    path = os.path.join(out, name + ".png")
    fig.savefig(path + ".tmp.png", dpi=90)
    plt.close(fig)
    os.replace(path + ".tmp.png", path)
    return os.path.basename(path)


def fmt(x, f="%.1f"):
    return "-" if x is None else f % x


def write_report(out, label, extra, results, ions, elapsed, quick):
    lines = ["# Validation against measured ranges" + (" (quick subset)" if quick else ""), ""]
    lines.append("Program: `%s`; %d ions per case; extra keywords: %s; %s." % (
        label, ions, "; ".join(extra) if extra else "none",
        time.strftime("%Y-%m-%d %H:%M", time.localtime())))
    lines.append("Ratio = simulated / measured; `±` the simulation's standard error; "
                 "`*` a point its data file flags as doubtful (kept out of the summary).")
    lines.append("")
    summary_rows = []
    for name, (dataset, points) in results.items():
        s = summarize(points, dataset["meas_err_nm"])
        lines.append("## " + dataset["title"])
        lines.append("")
        if s:
            summary_rows.append((dataset["title"], s))
            lines.append("Median Rp ratio %.3f; median |Rp error| %.1f %%, largest %.1f %% (%s); "
                         "%.0f %% of points within 8 %%; %d of %d within their combined "
                         "uncertainty (2 sigma%s). dRp: median ratio %s, median |error| %s %%." % (
                             s["median_Rp_ratio"], 100 * s["median_abs_Rp_error"],
                             100 * s["largest_abs_Rp_error"], s["largest_at"],
                             100 * s["within_8_percent"], s["within_combined_uncertainty"],
                             s["points"], ", measurement %.1f nm" % dataset["meas_err_nm"]
                             if dataset["meas_err_nm"] else ", measurement taken as 3 % (not stated)",
                             fmt(s["median_dRp_ratio"], "%.3f"),
                             fmt(s["median_abs_dRp_error"] and 100 * s["median_abs_dRp_error"])))
            lines.append("")
        lines.append("| ion | keV | Rp meas | Rp sim | ratio | dRp meas | dRp sim | ratio |")
        lines.append("|---|---|---|---|---|---|---|---|")
        for p in points:
            lines.append("| %s%s | %g | %g | %.1f ± %.1f | %.3f | %s | %.1f ± %.1f | %s |" % (
                p["ion"], "*" if p["doubtful"] else "", p["energy_keV"], p["Rp"], p["Rp_sim"],
                p["Rp_se"], p["Rp_sim"] / p["Rp"], fmt(p["dRp"], "%g"), p["dRp_sim"],
                p["dRp_se"], fmt(p["dRp"] and p["dRp_sim"] / p["dRp"], "%.3f")))
        for p in points:
            if p["doubtful"]:
                lines.append("")
                lines.append("`*` %s %g keV: %s." % (p["ion"], p["energy_keV"], p["doubtful"]))
                break
        if dataset.get("plot"):
            lines.append("")
            lines.append("![%s](%s)" % (dataset["title"], dataset["plot"]))
        lines.append("")
    # The amorphous-Si sets together, as the targets of the calibration are stated.
    amorphous = [points for dataset, points in results.values() if dataset["target"] == "a-Si"]
    if len(amorphous) > 1:
        both = summarize([p for points in amorphous for p in points], None)
        if both:
            summary_rows.append(("Amorphous Si, heavy and light together", both))
    lines.append("## Summary")
    lines.append("")
    lines.append("| data set | points | median Rp ratio | median abs Rp error | largest | within 8 % "
                 "| median abs dRp error |")
    lines.append("|---|---|---|---|---|---|---|")
    for title, s in summary_rows:
        lines.append("| %s | %d | %.3f | %.1f %% | %.1f %% (%s) | %.0f %% | %s %% |" % (
            title, s["points"], s["median_Rp_ratio"], 100 * s["median_abs_Rp_error"],
            100 * s["largest_abs_Rp_error"], s["largest_at"], 100 * s["within_8_percent"],
            fmt(s["median_abs_dRp_error"] and 100 * s["median_abs_dRp_error"])))
    lines.append("")
    lines.append("Simulated in %.0f s." % elapsed)
    path = os.path.join(out, "report.md")
    with open(path + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)
    with open(os.path.join(out, "summary.json.tmp"), "w") as f:
        json.dump({t: s for t, s in summary_rows}, f, indent=1)
    os.replace(os.path.join(out, "summary.json.tmp"), os.path.join(out, "summary.json"))
    return path, summary_rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="a representative subset, fewer ions")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 1, help="cases at a time")
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"),
                    help="build folder holding zorbex")
    ap.add_argument("--ions", type=int, default=0, help="ions per case (default 1000, quick 400)")
    ap.add_argument("--set", action="append", default=[], metavar="'KEYWORD VALUE'",
                    help="a keyword line added to every case (e.g. 'SD2 0.25')")
    ap.add_argument("--only", action="append", default=[], help="only this data set")
    ap.add_argument("--out", default=os.path.join(HERE, "out"), help="report folder")
    args = ap.parse_args()

    zorbex = os.path.abspath(os.path.join(args.build, "zorbex"))
    if not os.access(zorbex, os.X_OK):
        sys.exit("validation: no program at %s (build it first, or --build DIR)" % zorbex)
    ions = args.ions or (400 if args.quick else 1000)
    out = os.path.abspath(args.out)
    cache = os.path.join(out, "cache")
    os.makedirs(cache, exist_ok=True)
    digest = file_digest(zorbex)

    jobs = []
    for name, dataset in SETS.items():
        if args.only and name not in args.only:
            continue
        rows = read_set(name)
        if args.quick:
            wanted = QUICK.get(name, [])
            rows = [r for r in rows if (r[0], r[1], r[2]) in wanted]
        for row in rows:
            jobs.append((name, dataset, row, case_text(dataset, row[0], row[1], row[2], ions, args.set)))

    started = time.time()
    done = 0
    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        futures = {pool.submit(run_case, zorbex, digest, cache, job[3]): k
                   for k, job in enumerate(jobs)}
        for future in concurrent.futures.as_completed(futures):
            k = futures[future]
            outcomes[k] = future.result()
            done += 1
            sys.stderr.write("\r# validation: %d/%d cases (%d from the cache)   " % (
                done, len(jobs), sum(1 for o in outcomes.values() if o[1])))
            sys.stderr.flush()
    sys.stderr.write("\n")

    results = {}
    for k, (name, dataset, row, _) in enumerate(jobs):
        r = outcomes[k][0]
        se_rp, se_drp = standard_errors(r)
        ion, mass, energy, rp, drp = row
        results.setdefault(name, (dict(dataset), []))[1].append({
            "ion": ion, "mass": mass, "energy_keV": energy, "Rp": rp, "dRp": drp,
            "Rp_sim": r["Rp_nm"], "dRp_sim": r["dRp_nm"], "Rp_se": se_rp, "dRp_se": se_drp,
            "doubtful": doubtful_reason(dataset, ion, energy)})
    for name, (dataset, points) in results.items():
        dataset["plot"] = plot_set(name, dataset, points, out)
    with open(os.path.join(out, "points.json.tmp"), "w") as f:
        json.dump({name: points for name, (dataset, points) in results.items()}, f, indent=0)
    os.replace(os.path.join(out, "points.json.tmp"), os.path.join(out, "points.json"))
    path, rows = write_report(out, zorbex, args.set, results, ions, time.time() - started,
                              args.quick)
    for title, s in rows:
        print("# %-62s median Rp ratio %.3f, |err| median %.1f %% max %.1f %%, dRp |err| %s %%" % (
            title, s["median_Rp_ratio"], 100 * s["median_abs_Rp_error"],
            100 * s["largest_abs_Rp_error"],
            fmt(s["median_abs_dRp_error"] and 100 * s["median_abs_dRp_error"])))
    print("# report: %s" % path)


if __name__ == "__main__":
    main()
