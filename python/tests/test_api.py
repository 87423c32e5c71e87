"""The Python interface as a user meets it: a run from the short form, a run of a file with
overrides, a sweep and its cache, results read back, and the program's errors as exceptions."""

import json
import math
import os
import shutil

import numpy as np
import pytest

import zorbex

SHORT = dict(ion="B", energy="5 keV", layers=[("SiO2", "2 nm")], substrate="Si 100", tilt=7,
             twist=22, dose=1e14, ions=40)


def test_a_run_gives_typed_results_that_read_back_the_same():
    r = zorbex.run(workers=2, progress=False, **SHORT)
    assert r.complete
    b = r.species["B"]
    assert 5 < b.rp_nm < 60 and 0 < b.rp_error_nm < b.drp_nm
    assert 0.3 * b.drp_nm < b.lateral_straggle_nm < 3 * b.drp_nm
    p = r.profile("B")
    n = len(p.depth_nm)
    assert n > 10 and all(len(a) == n for a in (p.concentration, p.lower, p.upper, p.records))
    assert np.all(p.lower <= p.concentration) and np.all(p.concentration <= p.upper)
    assert np.all(np.diff(p.depth_nm) > 0)
    # The profile holds the retained dose: its integral (bins of bin_width_nm, in cm), but for
    # the deepest record, which the tables leave out (1 of 40 ions here).
    width = r.block(1).figures["bin_width_nm"]
    assert math.isclose(p.concentration.sum() * width * 1e-7, b.retained_dose, rel_tol=0.05)
    depth, percent = r.damage()
    assert len(depth) == len(percent) > 0 and percent.max() > 0
    assert all(os.path.isfile(f) for f in r.block(1).files)
    layers = r.block(1).figures["layers"]
    assert [layer["kind"] for layer in layers] == ["amorphous", "crystalline"]
    assert layers[0]["elements"] == ["Si", "O"] and layers[0]["thickness_nm"] == 2
    assert [layer["material"] for layer in layers] == ["SiO2", "Si"]
    again = zorbex.read_results(r.folder)
    assert again.block(1).fingerprint == r.block(1).fingerprint
    assert again.table()["Rp_nm"].iloc[0] == pytest.approx(b.rp_nm, rel=1e-5)


def test_a_file_with_overrides_runs_as_the_edited_text():
    with open("b.in", "w") as f:
        f.write(zorbex.parameter_text(**SHORT))
    r = zorbex.run(file="b.in", set={"Energy": "3 keV", "Tilt": 0}, workers=1, name="low",
                   progress=False)
    assert r.block(1).energy_ev == 3000 and r.block(1).tilt_deg == 0
    with open(os.path.join("zorbex-runs", "low.in")) as f:
        text = f.read()
    assert "Energy 3 keV\n" in text and "Tilt 0\n" in text and "Energy 5 keV" not in text


def test_errors_of_the_program_raise_with_its_line_and_code():
    with pytest.raises(zorbex.ZorbexError) as error:
        zorbex.run(workers=1, progress=False, extra={"Enrgy": "5 keV"}, **SHORT)
    assert error.value.code == 605 % 256
    assert "\"Enrgy\" is not a keyword" in error.value.message
    with pytest.raises(zorbex.ZorbexError) as error:
        zorbex.run(workers=1, progress=False, extra={"SIMSFile[": "nowhere.dat ]"}, **SHORT)
    assert error.value.code == 300 % 256
    assert "nowhere.dat" in error.value.message and error.value.message.startswith("# Error")
    with pytest.raises(FileNotFoundError):
        zorbex.read_results("no-such-folder")
    with pytest.raises(zorbex.ZorbexError) as error:
        zorbex.run(workers=1, progress=False, program="/no/zorbex", **SHORT)
    assert "not found" in error.value.message


def test_a_sweep_returns_its_table_and_takes_points_from_its_cache():
    text = zorbex.parameter_text(**SHORT)
    table = zorbex.sweep(text, {"Energy": ([2, 5], "keV"), "Tilt": [0, 7]}, workers=2,
                         folder="S", progress=False)
    assert len(table) == 4
    assert list(table["Energy_keV"]) == [2, 2, 5, 5] and list(table["Tilt"]) == [0, 7, 0, 7]
    assert list(table["energy_eV"]) == [2000, 2000, 5000, 5000]
    assert table["Rp_nm"].iloc[2] > table["Rp_nm"].iloc[0]
    point = zorbex.read_results(os.path.join(table.attrs["folder"], table["folder"].iloc[3]))
    assert point.species["B"].rp_nm == pytest.approx(table["Rp_nm"].iloc[3], rel=1e-5)
    # Extended by one energy: the four points come from the cache.
    table = zorbex.sweep(text, {"Energy": "2,5,3 keV", "Tilt": [0, 7]}, workers=2, folder="S",
                         progress=False)
    assert len(table) == 6
    with open(os.path.join("S", "sweep.json")) as f:
        cached = [p["cached"] for p in json.load(f)["points"]]
    assert cached == [True, True, True, True, False, False]


@pytest.mark.parametrize(
    "settings, expected",
    [
        ({"Energy": "3 keV"}, "Ion B\nEnergy 3 keV\nLayer SiO2 2 nm\n"),
        ({"layer sio2": "4 nm"}, "Ion B\nEnergy 5 keV\nlayer sio2 4 nm\n"),
        ({"Temperature": 77}, "Ion B\nEnergy 5 keV\nLayer SiO2 2 nm\nTemperature 77\n"),
    ],
)
def test_set_lines_replaces_the_line_of_its_key_or_adds_it(settings, expected):
    assert zorbex.set_lines("Ion B\nEnergy 5 keV\nLayer SiO2 2 nm\n", settings) == expected


def test_set_lines_refuses_a_key_on_two_lines():
    with pytest.raises(ValueError, match="Layer: the file sets it on 2 lines"):
        zorbex.set_lines("Layer SiO2 2 nm\nLayer Si3N4 2 nm\n", {"Layer": "1 nm"})


@pytest.mark.skipif(shutil.which("mpirun") is None, reason="no mpirun")
def test_a_run_under_mpi_gives_the_same_kind_of_result(monkeypatch):
    monkeypatch.setenv("OMPI_ALLOW_RUN_AS_ROOT", "1")
    monkeypatch.setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1")
    monkeypatch.setenv("ASAN_OPTIONS", "detect_leaks=0")  # Open MPI's plugins, as the C++ tests
    r = zorbex.run(mpi=2, progress=False, **SHORT)
    assert r.complete and r.summary["workers"] == 2 and "MPI" in r.summary["mode"]
    assert r.species["B"].rp_nm > 0
