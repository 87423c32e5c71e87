"""A finished run read back from its result folder (D<file>/): Summary.json, the profile and
damage tables."""

import csv
import json
import math
import os
from dataclasses import dataclass, field

import numpy as np


@dataclass
class Profile:
    """A depth profile (Profile_BB_SS.csv): bin middles and concentrations with their
    one-error band and the ion records per bin."""

    depth_nm: np.ndarray
    concentration: np.ndarray  # atoms/cm³
    lower: np.ndarray
    upper: np.ndarray
    records: np.ndarray
    path: str = ""


@dataclass
class Species:
    """The figures of one projectile species in a block (keys of Summary.json)."""

    symbol: str
    rp_nm: float
    drp_nm: float
    skewness: float
    kurtosis: float
    rp_error_nm: float
    drp_error_nm: float
    peak_depth_nm: float
    peak_concentration: float
    retained_dose: float
    lateral_straggle_nm: float
    figures: dict = field(repr=False, default_factory=dict)  # every key of Summary.json


@dataclass
class Block:
    number: int
    energy_ev: float
    tilt_deg: float
    twist_deg: float
    dose: float
    ions: int
    fingerprint: str
    species: dict  # symbol → Species
    damage_depth_nm: np.ndarray
    damage_percent: np.ndarray
    files: list
    figures: dict = field(repr=False, default_factory=dict)


def _number(value):
    return math.nan if value is None else float(value)


def _species(entry):
    return Species(
        symbol=entry["symbol"],
        rp_nm=_number(entry.get("Rp_nm")),
        drp_nm=_number(entry.get("dRp_nm")),
        skewness=_number(entry.get("skewness")),
        kurtosis=_number(entry.get("kurtosis")),
        rp_error_nm=_number(entry.get("Rp_standard_error_nm")),
        drp_error_nm=_number(entry.get("dRp_standard_error_nm")),
        peak_depth_nm=_number(entry.get("peak_depth_nm")),
        peak_concentration=_number(entry.get("peak_concentration_cm3")),
        retained_dose=_number(entry.get("retained_dose_cm2")),
        lateral_straggle_nm=_number(entry.get("lateral_straggle_nm")),
        figures=entry,
    )


class Result:
    """The results of one run: `summary` (Summary.json as a dict), `blocks`, and for the first
    block `species` (symbol → Species), `profile(symbol)`, `damage()`; `table()` gives
    Summary.csv as a pandas DataFrame."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        path = os.path.join(self.folder, "Summary.json")
        if not os.path.isfile(path):
            raise FileNotFoundError(f"{folder}: no Summary.json: not a result folder of zorbex")
        with open(path, encoding="utf-8") as f:
            self.summary = json.load(f)
        self.complete = bool(self.summary.get("complete"))
        self.blocks = []
        for b in self.summary.get("blocks", []):
            damage = b.get("damage") or {}
            self.blocks.append(
                Block(
                    number=b["block"],
                    energy_ev=_number(b.get("energy_eV")),
                    tilt_deg=_number(b.get("tilt_deg")),
                    twist_deg=_number(b.get("twist_deg")),
                    dose=_number(b.get("dose_cm2")),
                    ions=int(b.get("ions_accounted", 0)),
                    fingerprint=b.get("fingerprint", ""),
                    species={s["symbol"]: _species(s) for s in b.get("species", [])},
                    damage_depth_nm=np.array(damage.get("depth_nm", []), dtype=float),
                    damage_percent=np.array(damage.get("damage_percent", []), dtype=float),
                    files=[os.path.join(self.folder, name) for name in b.get("files", [])],
                    figures=b,
                )
            )

    def __repr__(self):
        return f"Result({self.folder!r}, blocks={len(self.blocks)}, complete={self.complete})"

    def block(self, number=1):
        for b in self.blocks:
            if b.number == number:
                return b
        raise KeyError(f"{self.folder}: no block {number}")

    @property
    def species(self):
        return self.block(1).species

    def profile(self, symbol=None, block=1):
        """The depth profile of `symbol` (the first species when None) in `block`."""
        b = self.block(block)
        symbol = symbol or next(iter(b.species))
        path = os.path.join(self.folder, f"Profile_{block:02d}_{symbol}.csv")
        columns = {"depth_nm": [], "concentration_cm3": [], "lower_cm3": [], "upper_cm3": [],
                   "records": []}
        with open(path, newline="", encoding="utf-8") as f:
            for row in csv.DictReader(f):
                for key, values in columns.items():
                    values.append(float(row[key]))
        return Profile(
            depth_nm=np.array(columns["depth_nm"]),
            concentration=np.array(columns["concentration_cm3"]),
            lower=np.array(columns["lower_cm3"]),
            upper=np.array(columns["upper_cm3"]),
            records=np.array(columns["records"]),
            path=path,
        )

    def damage(self, block=1):
        """(depth_nm, percent of the amorphization density) of `block`."""
        b = self.block(block)
        return b.damage_depth_nm, b.damage_percent

    def table(self):
        """Summary.csv as a pandas DataFrame (a row per block or group and species)."""
        import pandas as pd

        return pd.read_csv(os.path.join(self.folder, "Summary.csv"))


def read_results(folder):
    """The results of a finished run from its folder (D<file>/, or a sweep point's)."""
    return Result(folder)
