"""The tests run the program of the build (ZORBEX) on the build's table cache, in a fresh
folder each."""

import os
import pathlib

import pytest


@pytest.fixture(autouse=True)
def table_cache(tmp_path, monkeypatch):
    cache = os.environ.get("ZORBEX_TEST_CACHE")
    source = os.environ.get("ZORBEX_SOURCE_DIR")
    if cache and source:
        edt = pathlib.Path(cache, "edt")
        tables = pathlib.Path(cache, "tables")
        edt.mkdir(parents=True, exist_ok=True)
        tables.mkdir(parents=True, exist_ok=True)
        for radial in pathlib.Path(source, "data", "radial").iterdir():
            link = edt / radial.name
            if not link.exists():
                try:
                    link.symlink_to(radial)
                except FileExistsError:
                    pass
        monkeypatch.setenv("EDTDIR", str(edt) + "/")
        monkeypatch.setenv("TABLES3DDIR", str(tables) + "/")
    monkeypatch.chdir(tmp_path)
    return tmp_path
