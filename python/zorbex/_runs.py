"""Building parameter files, running them, and sweeping grids of conditions."""

import csv
import os
import re

from ._program import run_program
from ._results import read_results


def _value(v):
    return " ".join(str(x) for x in v) if isinstance(v, (list, tuple)) else str(v)


def parameter_text(ion, energy, substrate, layers=(), tilt=7, twist=0, dose=1e13, ions=1000,
                   temperature=None, extra=None):
    """A parameter file in the short form: `energy` with its unit ("10 keV"), `layers` as
    (material, thickness) pairs from the surface ([("SiO2", "10 nm")]), `substrate` a material
    with its orientation ("Si 100"), `extra` more keywords {"RareEvent": 3}."""
    lines = [f"Ion {ion}", f"Energy {energy}", f"Tilt {tilt}", f"Twist {twist}", f"Dose {dose:g}",
             f"NumberOfImplants {int(ions)}"]
    if temperature is not None:
        lines.append(f"Temperature {temperature}")
    for key, value in (extra or {}).items():
        lines.append(f"{key} {_value(value)}")
    for material, thickness in layers:
        lines.append(f"Layer {material} {thickness}")
    lines.append(f"Substrate {substrate}")
    return "\n".join(lines) + "\n"


def set_lines(text, settings):
    """`text` with the line of each key of `settings` set to "KEY VALUE" (the one line whose
    leading words are the key's, letters' case aside; a key on no line is added at the end),
    as `zorbex sweep --set` does. A key on more than one line is a ValueError."""
    lines = text.splitlines()
    added = []
    for key, value in settings.items():
        words = key.split()
        found = [i for i, line in enumerate(lines)
                 if [w.lower() for w in line.split()[: len(words)]] == [w.lower() for w in words]]
        if len(found) > 1:
            raise ValueError(f"{key}: the file sets it on {len(found)} lines")
        setting = f"{key} {_value(value)}"
        if found:
            lines[found[0]] = setting
        else:
            added.append(setting)
    return "\n".join(lines + added) + "\n"


def _workers(workers):
    return workers if workers else (os.cpu_count() or 1)


def run(parameters=None, *, file=None, set=None, workers=None, folder="zorbex-runs", name="run",
        mpi=None, options=(), progress=True, program=None, **short):
    """Runs one parameter file and returns its Result.

    The file: `parameters` (its text), `file` (a path), or the short form's arguments
    (parameter_text: ion, energy, substrate, layers, tilt, twist, dose, ions, temperature,
    extra); `set` overrides keys of it ({"Energy": "5 keV"}). It is written as FOLDER/NAME.in
    and run there on `workers` local processes (default: one per processor), or under MPI
    with `mpi` slaves (mpirun -np mpi+1). A failure raises ZorbexError with the program's
    line and exit code."""
    if file is not None:
        with open(file, encoding="utf-8") as f:
            text = f.read()
    elif parameters is not None:
        text = parameters
    else:
        text = parameter_text(**short)
    if set:
        text = set_lines(text, set)
    os.makedirs(folder, exist_ok=True)
    input_name = f"{name}.in"
    with open(os.path.join(folder, input_name), "w", encoding="utf-8") as f:
        f.write(text)
    if mpi:
        launcher = ["mpirun", "--oversubscribe", "-np", str(int(mpi) + 1)]
        run_program(list(options) + [input_name], folder, progress, program, launcher=launcher)
    else:
        run_program(["-j", _workers(workers)] + list(options) + ["--", input_name], folder,
                    progress, program)
    return read_results(os.path.join(folder, "D" + input_name))


def _axis(key, values):
    """--set text of one axis: values as a list, a (list, unit) pair or a text "1,2,5 keV"."""
    if isinstance(values, str):
        return f"{key}={values}"
    unit = ""
    if isinstance(values, tuple) and len(values) == 2 and isinstance(values[1], str):
        values, unit = values
    text = ",".join(str(v) for v in values)
    if not text or re.search(r"\s", text):
        raise ValueError(f"{key}: values without blanks are needed, found {values!r}")
    return f"{key}={text}" + (f" {unit}" if unit else "")


def sweep(file_or_text, axes, *, workers=None, folder=None, options=(), progress=True,
          program=None):
    """Runs `zorbex sweep` over the grid of `axes` ({"Energy": ([1, 2, 5], "keV"),
    "Tilt": [0, 7]}) and returns its table (sweep.csv) as a pandas DataFrame (a list of dicts
    when pandas is missing), one row per point, block and species; `.attrs["folder"]` holds the
    sweep's folder. Points already run (same text, options and program) come from its cache.
    `file_or_text`: a parameter file's path, or its text (written as FOLDER/sweep.in)."""
    if os.path.isfile(str(file_or_text)):
        file = os.path.abspath(file_or_text)
        folder = folder or "S" + os.path.basename(file)
    else:
        folder = folder or "zorbex-sweep"
        os.makedirs(folder, exist_ok=True)
        file = os.path.abspath(os.path.join(folder, "sweep.in"))
        with open(file, "w", encoding="utf-8") as f:
            f.write(file_or_text)
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    args = ["sweep", file, "-j", _workers(workers), "--out", folder] + list(options)
    for key, values in axes.items():
        args += ["--set", _axis(key, values)]
    run_program(args, folder, progress, program)
    table = os.path.join(folder, "sweep.csv")
    try:
        import pandas as pd
    except ImportError:
        with open(table, newline="", encoding="utf-8") as f:
            return list(csv.DictReader(f))
    frame = pd.read_csv(table)
    frame.attrs["folder"] = folder
    return frame
