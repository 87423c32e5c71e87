"""Python interface to zorbex: build a run, run it on local workers (or under MPI), sweep a grid
of conditions, and read results back as numpy arrays and pandas tables.

    import zorbex
    r = zorbex.run(ion="B", energy="10 keV", tilt=7, layers=[("SiO2", "2 nm")],
                   substrate="Si 100", ions=1000, workers=2)
    r.species["B"].rp_nm, r.profile("B").depth_nm, r.profile("B").concentration
    table = zorbex.sweep("B.in", {"Energy": ([1, 2, 5], "keV"), "Tilt": [0, 7]}, workers=2)

The program is found through the ZORBEX environment variable (the path of its executable),
else as `zorbex` on the PATH. Its errors become ZorbexError with its exit code and its line.
"""

from ._program import ZorbexError, find_program
from ._results import Block, Profile, Result, Species, read_results
from ._runs import parameter_text, run, set_lines, sweep

__all__ = [
    "Block",
    "Profile",
    "Result",
    "Species",
    "ZorbexError",
    "find_program",
    "parameter_text",
    "read_results",
    "run",
    "set_lines",
    "sweep",
]
