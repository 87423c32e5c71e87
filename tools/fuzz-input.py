#!/usr/bin/env python3
"""Mutation fuzzer of the parameter reader, of what a parameter file reaches, and of the run.

Takes the shipped examples and the gold cases, mutates each copy a little and runs every mutant:
  - in one process (build/tests/zorbex_run_file FILE 3: at most three ions per block);
  - every third through `zorbex --check`, and, when the file is small enough to run, through a
    master with one local worker (`zorbex -j 1`, every block cut to a few ions).
Mutations: numbers replaced by extremes, words dropped, duplicated or swapped, keywords in
another case or with stuck punctuation and values, text values (file names: paths out of the
folder, devices, long names), stray bytes (NUL, control bytes, no-break spaces), and the file
cut at a random byte.

A finding is
  - a crash (a signal), a sanitizer report, an internal check that failed;
  - an exit status that the README does not document; a run that does not end in time;
  - a master run that ends with 0 but whose Summary.json is missing or not "complete": true, or
    that leaves a temporary (*.tmp.*) in its folder or a process running;
  - a file that --check passes (exit 0) and the run refuses as input (exit 500..606), or that
    --check refuses and the run takes.
Findings are kept in fuzz-findings/ with the output, and so are the mutants that end during the
run with an internal limit (exit 401..407), which the checks might have caught before it.

    python3 tools/fuzz-input.py [--mutants 300] [--seed 1] [--timeout 120] [--build build-sanitize]

The test command runs a bounded number of mutants; run more after a change of the reader or of
the checks. Tables go to their own cache, ~/.cache/zorbex-fuzz (ZORBEX_FUZZ_CACHE).
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Exit statuses the README documents, as the shell sees them (modulo 256).
DOCUMENTED = {0, 2, 255} | {c & 0xFF for c in (300, 301, 302, 303, 401, 402, 403, 404, 405, 406,
                                                  407, 500, 501, 502, 503, 504, 505,
                                                  600, 601, 602, 603, 604, 605, 606, 607)}
# Errors of the input itself: --check gives them as the run does.
INPUT_ERRORS = {c & 0xFF for c in (500, 501, 502, 503, 504, 505, 600, 601, 602, 603, 604, 605,
                                   606, 607)}
EXTREMES = ["0", "-1", "1", "0.5", "-0.5", "1e30", "-1e30", "1e-320", "2147483647",
            "-2147483648", "4294967296", "1e9", "99", "100", "7", "1e308", "2", "3", "nan",
            "1e400", "-0", "0.0", "5e-324", "9999999999999999999999", ".5", "1e+06"]
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")
KEYWORDS = ["ENERGY", "Tha", "Phi", "Dose", "NumberOfImplants", "Temperature", "RareEvent",
            "NextLayer", "NextSimulation", "XTal", "XTal2", "Atom", "XMin", "XMax", "RS0",
            "DoseSplitting", "DoseDistribution", "GhiLimit", "InteractionRadius",
            "ThresholdEnergy", "Amorphous", "LatticeParameter", "Angles", "Divergence",
            "DivType", "EnergySpread", "EnergySigma", "Seed1", "Seed2", "Projectiles",
            "LevelOfSimulation", "MaxDepth", "WinA", "ImplantationArea", "SpecificPotential",
            "FreshTarget", "Miller", "DIR", "ABC", "FLAT", "Cut_Tha", "REInterval"]
TEXT_KEYWORDS = ["HSTFile[", "EDTFile[", "SIMSFile[", "PreviousDamageFile[", "Stopping[",
                 "Ionization[", "GPInit["]
TEXT_VALUES = ["../../x", "/tmp/x", "/dev/zero", ".", "x" * 300, "", "a b", "BK", "ZBL",
               "nowhere.dat", "-"]
STRAY = ["\0", "\x01", "\x1b", "\x7f", "\xc2\xa0", "\xa0", "\xe2\x80\x89", "\xef\xbb\xbf"]
REPORTS = ("runtime error", "AddressSanitizer", "Internal check failed", "LeakSanitizer",
           "UndefinedBehaviorSanitizer")
# Internal limits reached during the run (401..407): documented, but a sign of an input that
# the checks could have refused before the run. Kept for a look, not counted as findings.
LATE = {c & 0xFF for c in (401, 402, 403, 404, 405, 406, 407)}
MASTER_IONS = 4  # ions per block of a master run


def mutate(words, rng):
    words = list(words)
    for _ in range(rng.randint(1, 3)):
        if not words:
            break
        i = rng.randrange(len(words))
        op = rng.randrange(10)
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
        elif op == 6:
            w = rng.choice(KEYWORDS)
            words.insert(i, rng.choice([w, w.lower(), w + "=", w.upper(),
                                        w + "=" + rng.choice(EXTREMES), w + ":"]))
        elif op == 7:
            words[i:i] = [rng.choice(TEXT_KEYWORDS), rng.choice(TEXT_VALUES), "]"]
        elif op == 8:  # a stray byte inside or between words
            w = words[i]
            k = rng.randrange(len(w) + 1)
            words[i] = w[:k] + rng.choice(STRAY) + w[k:]
        else:
            w = rng.choice(KEYWORDS)
            words[i:i] = [w, rng.choice(EXTREMES)]
    return words


def run(command, timeout, env, cwd):
    try:
        p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout, env=env, cwd=cwd)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace")
        return None, out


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


def survivors(marker):
    """Processes whose environment holds `marker` (the fuzzer's own runs)."""
    left = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if marker.encode() in f.read().split(b"\0"):
                    left.append(int(pid))
        except OSError:
            pass
    return left


def whole_run(folder):
    """What is wrong with the output folder of a master run that ended with 0 (None: nothing)."""
    if not os.path.isdir(folder):
        return "no output folder"
    for name in os.listdir(folder):
        if ".tmp." in name:
            return "a temporary is left: " + name
    try:
        with open(os.path.join(folder, "Summary.json")) as f:
            summary = json.load(f)
    except (OSError, ValueError) as e:
        return "Summary.json does not read: %s" % e
    if summary.get("complete") is not True:
        return "exit 0 but Summary.json says \"complete\": %s" % summary.get("complete")
    return None


def runnable(text):
    """The mutant with every block cut to a few ions, for a master run (None when it does not
    read as words)."""
    words = text.split()
    for k, w in enumerate(words[:-1]):
        if w == "NumberOfImplants" and NUMBER.match(words[k + 1]):
            try:
                if float(words[k + 1]) > MASTER_IONS:
                    words[k + 1] = str(MASTER_IONS)
            except ValueError:
                pass
    if "NumberOfImplants" not in words:
        words += ["NumberOfImplants", str(MASTER_IONS)]
    return " ".join(words) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--mutants", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=int, default=120)
    ap.add_argument("--build", default="build-sanitize",
                    help="the build folder (built with the sanitizers when missing)")
    args = ap.parse_args()

    build = os.path.join(ROOT, args.build)
    run_file = os.path.join(build, "tests", "zorbex_run_file")
    zorbex = os.path.join(build, "zorbex")
    if not (os.path.exists(run_file) and os.path.exists(zorbex)):
        subprocess.run(["bash", os.path.join(ROOT, "tools", "build.sh"), args.build,
                        "-DZORBEX_SANITIZE=ON"], check=True)
    cache = os.environ.get("ZORBEX_FUZZ_CACHE",
                           os.path.join(os.path.expanduser("~"), ".cache", "zorbex-fuzz"))
    os.makedirs(os.path.join(cache, "edt"), exist_ok=True)
    os.makedirs(os.path.join(cache, "tables"), exist_ok=True)
    marker = "ZORBEX_FUZZ_RUN=%d" % os.getpid()
    env = dict(os.environ)
    env.update(EDTDIR=os.path.join(cache, "edt") + "/", TABLES3DDIR=os.path.join(cache, "tables") + "/",
               ASAN_OPTIONS="detect_leaks=0", UBSAN_OPTIONS="print_stacktrace=1",
               ZORBEX_FUZZ_RUN=str(os.getpid()))

    bases = []
    for folder in ("examples", os.path.join("tests", "gold", "cases")):
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            if name.endswith(".in"):
                with open(os.path.join(ROOT, folder, name)) as f:
                    bases.append((name, f.read().split()))
    rng = random.Random(args.seed)
    findings_dir = os.path.join(ROOT, "fuzz-findings")
    work = tempfile.mkdtemp(prefix="zorbex-fuzz.")
    statuses, found, masters = {}, 0, 0
    try:
        for n in range(args.mutants):
            name, words = rng.choice(bases)
            text = " ".join(mutate(words, rng)) + "\n"
            if rng.random() < 0.1:  # cut short at a random byte
                text = text[:rng.randrange(len(text) + 1)]
            path = os.path.join(work, "m%04d.in" % n)
            with open(path, "wb") as f:
                f.write(text.encode("latin-1", "replace"))

            def keep(prefix, command, output):
                os.makedirs(findings_dir, exist_ok=True)
                kept = os.path.join(findings_dir, "%s%04d" % (prefix, n))
                shutil.copy(path, kept + ".in")
                with open(kept + ".out", "w") as f:
                    f.write(" ".join(command) + "\n" + output)

            def report(why, command, output):
                nonlocal found
                found += 1
                keep("m", command, output)
                print("FINDING m%04d (from %s): %s" % (n, name, why))
                print("  " + "\n  ".join(output.strip().splitlines()[-4:]))

            results = {}
            commands = [("one", [run_file, path, "3"])]
            if n % 3 == 0:
                commands.append(("check", [zorbex, "--check", path]))
            for kind, command in commands:
                # In the scratch folder: the runs' output folders go there.
                status, output = run(command, args.timeout, dict(env), work)
                results[kind] = status
                statuses[status] = statuses.get(status, 0) + 1
                why = finding(status, output)
                if not why and status in LATE:
                    keep("late", command, output)
                    print("late error m%04d (from %s): exit %d" % (n, name, status))
                if why:
                    report(why, command, output)
            # A master with one worker, on the mutant cut to a few ions per block.
            if n % 3 == 0 and results.get("check") == 0:
                small = os.path.join(work, "s%04d.in" % n)
                with open(small, "wb") as f:
                    f.write(runnable(text).encode("latin-1", "replace"))
                command = [zorbex, "-j", "1", small]
                status, output = run(command, args.timeout, dict(env), work)
                masters += 1
                statuses[status] = statuses.get(status, 0) + 1
                why = finding(status, output)
                if not why and status == 0:
                    why = whole_run(os.path.join(work, "Ds%04d.in" % n))
                if not why and status in INPUT_ERRORS:
                    why = "--check passes the file, the run refuses it (exit %d)" % status
                left = survivors(marker)
                if left and not why:
                    why = "processes left running: %s" % left
                for pid in left:
                    try:
                        os.kill(pid, 9)
                    except OSError:
                        pass
                if why:
                    report(why, command, output)
            if results.get("check") in INPUT_ERRORS and results.get("one") == 0:
                report("--check refuses the file (exit %d), the run takes it" % results["check"],
                       commands[1][1], "")
            if (n + 1) % 25 == 0:
                print("# %d mutants, %d findings" % (n + 1, found), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("# exit statuses: " + ", ".join("%s: %d" % (k, v) for k, v in
                                          sorted(statuses.items(), key=lambda kv: str(kv[0]))))
    print("# %d mutants (%d master runs), %d findings%s" %
          (args.mutants, masters, found, " (in fuzz-findings/)" if found else ""))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
