#!/usr/bin/env python3
"""Mutation fuzzer of the parameter reader and of what a parameter file reaches.

Takes the shipped examples and the gold cases, mutates each copy a little (numbers replaced by
extremes, words dropped, duplicated or swapped, keywords put in another case or given stuck
punctuation) and runs every mutant in one process with the sanitized build
(build-sanitize/tests/zorbex_run_file FILE 3: at most three ions per block), and every fifth
also through `zorbex --check`. A finding is a crash (a signal), a sanitizer report, an internal
check that failed, an exit status that the README does not document, or a run that does not end
within the time limit. Findings are kept in fuzz-findings/ with the output, and so are the mutants that end during the run
with an internal limit (exit 401..407), which the checks might have caught before it.

    python3 tools/fuzz-input.py [--mutants 300] [--seed 1] [--timeout 120]

Not part of the test command (it takes minutes); run it after a change of the reader or of the
checks. Tables go to their own cache, ~/.cache/zorbex-fuzz.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-sanitize")
RUN = os.path.join(BUILD, "tests", "zorbex_run_file")
ZORBEX = os.path.join(BUILD, "zorbex")

# Exit statuses the README documents, as the shell sees them (modulo 256).
DOCUMENTED = {0, 2, 255} | {c & 0xFF for c in (300, 301, 302, 401, 402, 403, 404, 405, 406, 407,
                                                  500, 501, 502, 503, 504, 505,
                                                  600, 601, 602, 603, 604)}
EXTREMES = ["0", "-1", "1", "0.5", "-0.5", "1e30", "-1e30", "1e-320", "2147483647",
            "-2147483648", "4294967296", "1e9", "99", "100", "7", "1e308", "2", "3", "nan"]
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")
KEYWORDS = ["ENERGY", "Tha", "Phi", "Dose", "NumberOfImplants", "Temperature", "RareEvent",
            "NextLayer", "NextSimulation", "XTal", "XTal2", "Atom", "XMin", "XMax", "RS0",
            "DoseSplitting", "DoseDistribution", "GhiLimit", "InteractionRadius",
            "ThresholdEnergy", "Amorphous", "LatticeParameter", "Angles", "Divergence",
            "DivType", "EnergySpread", "EnergySigma", "Seed1", "Seed2", "Projectiles",
            "LevelOfSimulation", "MaxDepth", "WinA", "ImplantationArea", "SpecificPotential"]
REPORTS = ("runtime error", "AddressSanitizer", "Internal check failed", "LeakSanitizer",
           "UndefinedBehaviorSanitizer")


def mutate(words, rng):
    words = list(words)
    for _ in range(rng.randint(1, 3)):
        if not words:
            break
        i = rng.randrange(len(words))
        op = rng.randrange(7)
        if op <= 2:  # numbers are the likeliest slips
            numbers = [k for k, w in enumerate(words) if NUMBER.match(w)]
            if numbers:
                words[rng.choice(numbers)] = rng.choice(EXTREMES)
        elif op == 3:
            del words[i]
        elif op == 4:
            words.insert(i, words[i])
        elif op == 5 and i + 1 < len(words):
            words[i], words[i + 1] = words[i + 1], words[i]
        else:
            w = rng.choice(KEYWORDS)
            words.insert(i, rng.choice([w, w.lower(), w + "=", w.upper()]))
    return words


def run(command, timeout, env, cwd):
    try:
        p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout, env=env, cwd=cwd)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace")
        return None, out


# Internal limits reached during the run (401..407): documented, but a sign of an input that
# the checks could have refused before the run. Kept for a look, not counted as findings.
LATE = {c & 0xFF for c in (401, 402, 403, 404, 405, 406, 407)}


def finding(status, output):
    if status is None:
        return "no end within the time limit"
    if status < 0:
        return "killed by signal %d" % -status
    for r in REPORTS:
        if r in output:
            return "report: " + r
    if status not in DOCUMENTED:
        return "undocumented exit status %d" % status
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--mutants", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=int, default=120)
    args = ap.parse_args()

    if not (os.path.exists(RUN) and os.path.exists(ZORBEX)):
        subprocess.run(["bash", os.path.join(ROOT, "tools", "build.sh"), "build-sanitize",
                        "-DZORBEX_SANITIZE=ON"], check=True)
    cache = os.path.join(os.path.expanduser("~"), ".cache", "zorbex-fuzz")
    os.makedirs(os.path.join(cache, "edt"), exist_ok=True)
    os.makedirs(os.path.join(cache, "tables"), exist_ok=True)
    radial = os.path.join(ROOT, "data", "radial")
    for name in os.listdir(radial):
        link = os.path.join(cache, "edt", name)
        if not os.path.exists(link):
            os.symlink(os.path.join(radial, name), link)
    env = dict(os.environ)
    env.update(EDTDIR=os.path.join(cache, "edt") + "/", TABLES3DDIR=os.path.join(cache, "tables") + "/",
               ASAN_OPTIONS="detect_leaks=0", UBSAN_OPTIONS="print_stacktrace=1")

    bases = []
    for folder in ("examples", os.path.join("tests", "gold", "cases")):
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            if name.endswith(".in"):
                with open(os.path.join(ROOT, folder, name)) as f:
                    bases.append((name, f.read().split()))
    rng = random.Random(args.seed)
    findings_dir = os.path.join(ROOT, "fuzz-findings")
    work = tempfile.mkdtemp(prefix="zorbex-fuzz.")
    statuses, found = {}, 0
    try:
        for n in range(args.mutants):
            name, words = rng.choice(bases)
            text = " ".join(mutate(words, rng)) + "\n"
            path = os.path.join(work, "m%04d.in" % n)
            with open(path, "w") as f:
                f.write(text)
            commands = [[RUN, path, "3"]]
            if n % 5 == 0:
                commands.append([ZORBEX, "--check", path])
            for command in commands:
                # In the scratch folder: the runs' output folders go there.
                status, output = run(command, args.timeout, dict(env), work)
                statuses[status] = statuses.get(status, 0) + 1
                def keep(prefix):
                    os.makedirs(findings_dir, exist_ok=True)
                    kept = os.path.join(findings_dir, "%s%04d" % (prefix, n))
                    shutil.copy(path, kept + ".in")
                    with open(kept + ".out", "w") as f:
                        f.write(" ".join(command) + "\n" + output)

                why = finding(status, output)
                if not why and status in LATE:
                    keep("late")
                    print("late error m%04d (from %s): exit %d" % (n, name, status))
                if why:
                    found += 1
                    keep("m")
                    print("FINDING m%04d (from %s): %s" % (n, name, why))
                    print("  " + "\n  ".join(output.strip().splitlines()[-4:]))
            if (n + 1) % 25 == 0:
                print("# %d mutants, %d findings" % (n + 1, found), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("# exit statuses: " + ", ".join("%s: %d" % (k, v) for k, v in
                                          sorted(statuses.items(), key=lambda kv: str(kv[0]))))
    print("# %d mutants, %d findings%s" % (args.mutants, found,
                                          " (in fuzz-findings/)" if found else ""))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
