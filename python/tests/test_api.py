"""The package's own contracts: runs from arrays, errors as exceptions,
tables without pandas, and a synthetic glacier whose truth is known."""

import os
import shutil

import numpy as np
import pytest

import mbfit
from mbfit import tables
from conftest import EXAMPLES, GLACIERS, run_tool


def tables_but_summary(f):
    return {n: t for n, t in f.texts.items() if n != "summary.json"}


@pytest.mark.parametrize("glacier", GLACIERS)
def test_run_from_arrays_is_the_run_read(glacier):
    read = mbfit.read(EXAMPLES / glacier)
    made = mbfit.Run.from_arrays(read.x, read.y, read.z, read.values, read.durations, read.years,
                                 name=read.name, norm=read.norm)
    for attr in ("x", "y", "z", "values", "durations", "years"):
        assert np.array_equal(getattr(made, attr), getattr(read, attr)), attr
    assert (made.name, made.norm, made.modelled_years) == (read.name, read.norm, read.modelled_years)
    assert mbfit.legacy(made).text == mbfit.legacy(read).text
    for options in ({}, {"points": "altitude"}):
        assert tables_but_summary(mbfit.fit(made, **options)) == tables_but_summary(mbfit.fit(read, **options))


def test_numbers_from_arrays_read_back_as_given(tmp_path):
    values = np.array([[0.1234567890123, -1.5e-7, 0.0], [-2.25, 0.0, 1e-3]])
    durations = np.array([[1, 1, 0], [1, 0, 1]])
    run = mbfit.Run.from_arrays([512345.25, 512400.0], [6.9e6, 6.9e6 + 0.5], [1201.5, 1333.25], values, durations,
                                [2001, 2002, 2003], name="O'Test, \"quoted\"", norm=(1.0, 2.5e-4, 0.0, 1.0))
    assert np.array_equal(run.values, values) and np.array_equal(run.durations, durations)
    assert run.name == "O'Test, \"quoted\"" and run.norm == (1.0, 2.5e-4, 0.0, 1.0)
    run.write(tmp_path)
    assert np.array_equal(mbfit.read(tmp_path).values, values)
    run_tool("mbfit", cwd=tmp_path)
    assert (tmp_path / "resul").read_text() == mbfit.legacy(run).text


@pytest.mark.parametrize("x,values,durations,error", [
    ([1.0], np.zeros((2, 3)), np.zeros((2, 3)), "x, y and z"),
    ([1.0, 2.0], np.zeros((2, 2)), np.zeros((2, 3)), "values need"),
    ([1.0, 2.0], np.zeros((2, 3)), np.zeros((3, 3)), "durations need"),
])
def test_arrays_of_the_wrong_shape(x, values, durations, error):
    with pytest.raises(ValueError, match=error):
        mbfit.Run.from_arrays(x, [0.0, 0.0], [100.0, 200.0], values, durations, [2001, 2002, 2003])


def changed(folder, name, line, item, text):
    """folder's file with one value of a line replaced."""
    path = folder / name
    lines = path.read_text().split("\n")
    fields = lines[line - 1].split(",") if name.endswith(".csv") else lines[line - 1].split()
    fields[item] = text
    lines[line - 1] = ("," if name.endswith(".csv") else " ").join(fields)
    path.write_text("\n".join(lines))
    return folder


def test_errors_carry_the_file_line_and_column(tmp_path, example_run):
    folder = changed(example_run("langfjordjokelen"), "massbaln", 4, 4, "2.5")
    with pytest.raises(mbfit.InputError) as e:
        mbfit.read(folder)
    assert (e.value.file, e.value.line, e.value.column) == ("massbaln", 4, 5)
    assert str(e.value) == 'massbaln:4: point 1, durations, year 1993 (column 5): expected an integer, found "2.5"'
    assert isinstance(e.value, ValueError)

    table = tmp_path / "points.csv"
    shutil.copy(EXAMPLES / "langfjordjokelen" / "wgms-points.csv", table)
    changed(tmp_path, "points.csv", 39, 10, "12a")
    with pytest.raises(mbfit.InputError) as e:
        mbfit.prep(table)
    assert (e.value.file, e.value.line, e.value.column, e.value.row) == (str(table), 39, "POINT_BALANCE", None)
    pandas = pytest.importorskip("pandas")
    with pytest.raises(mbfit.InputError) as e:
        mbfit.prep(pandas.read_csv(table, dtype=str))
    assert (e.value.file, e.value.line, e.value.column, e.value.row) == ("DataFrame", 39, "POINT_BALANCE", 37)


@pytest.mark.parametrize("call,exception,words", [
    (lambda r: mbfit.fit(r, weights="sigma"), ValueError, "--weights is 1/n, equal or uncertainty"),
    (lambda r: mbfit.fit(r, segments=3), ValueError, "add --points altitude"),
    (lambda r: mbfit.fit(r, reference=(2010, 2000)), ValueError, "ends before it starts"),
    (lambda r: mbfit.fit(r, reference=(1800, 1810)), mbfit.InputError, "reference"),
    (lambda r: mbfit.fit(r, weights="uncertainty"), mbfit.InputError, "uncertainties mbprep writes"),
    (lambda r: mbfit.fit(r, smoothing=2), TypeError, "unexpected keyword argument 'smoothing'"),
    (lambda r: mbfit.fit(r, points="altitude", hypsometry={"z_low": [1, 2], "z_high": [0, 3], "area_km2": [1, 1]}),
     mbfit.InputError, "hypsometry DataFrame:2"),
    (lambda r: mbfit.fit("folder"), TypeError, "takes a run"),
    (lambda r: mbfit.prep(EXAMPLES / "langfjordjokelen" / "wgms-points.csv", code="spring"), ValueError, "--code"),
    (lambda r: mbfit.prep(EXAMPLES / "langfjordjokelen" / "wgms-points.csv", glacier="NONE"), mbfit.InputError,
     "NONE"),
    (lambda r: mbfit.read(EXAMPLES / "no-such-folder"), mbfit.InputError, "no such directory"),
    (lambda r: mbfit.read(EXAMPLES), mbfit.InputError, "nothing to fit"),
])
def test_bad_calls_raise(call, exception, words):
    run = mbfit.read(EXAMPLES / "langfjordjokelen")
    with pytest.raises(exception, match=words.replace("(", r"\(").replace(")", r"\)")):
        call(run)


def test_tables_without_pandas(monkeypatch):
    pytest.importorskip("pandas")
    run = mbfit.read(EXAMPLES / "nigardsbreen")
    fitted = mbfit.fit(run, points="altitude")
    with_pandas = {attr: getattr(fitted, attr) for attr in ("years", "points", "residuals", "profile")}
    monkeypatch.setattr(tables, "pandas", None)
    without = mbfit.fit(run, points="altitude")
    assert isinstance(without.years, dict) and not tables.use_pandas()
    for attr in ("years", "points", "residuals", "profile"):
        t = getattr(without, attr)
        assert list(t) == list(with_pandas[attr].columns)
        for name, values in t.items():
            assert isinstance(values, np.ndarray)
            assert np.array_equal(values, with_pandas[attr][name].to_numpy(), equal_nan=True)
    assert without.years["year"].dtype == np.int64 and without.years["se"].dtype == np.float64
    assert isinstance(mbfit.legacy(run).years, dict)


def synthetic_glacier(seed=7):
    """Stakes from 1000 to 2000 m on a linear profile, 0.7 m w.e. per 100 m
    and 0 at 1500 m, read every year 2001-2012 with offsets and noise; and
    its hypsometry of ten bands. The truth is the glacier-wide balance of
    the profile the stakes share (their offsets' mean within it: no fit can
    tell it from the profile's level)."""
    rng = np.random.default_rng(seed)
    z = np.arange(1000.0, 2001.0, 50.0)
    years = np.arange(2001, 2013)
    year_terms = rng.normal(0, 0.6, len(years))
    offsets = rng.normal(0, 0.15, len(z))
    values = 0.007 * (z[:, None] - 1500) + year_terms[None, :] + offsets[:, None] + rng.normal(0, 0.1, (len(z), len(years)))
    bands = {"z_low": np.arange(1000.0, 2000.0, 100.0), "z_high": np.arange(1100.0, 2001.0, 100.0),
             "area_km2": np.array([0.5, 1.0, 2.0, 3.0, 4.0, 4.0, 3.0, 2.0, 1.0, 0.5])}
    run = mbfit.Run.from_arrays(np.zeros(len(z)), 100.0 * np.arange(len(z)), z, values,
                                np.ones(values.shape, dtype=int), years, name="SYNTHETIC")
    mid = (bands["z_low"] + bands["z_high"]) / 2
    truth = np.sum(bands["area_km2"] * 0.007 * (mid - 1500)) / np.sum(bands["area_km2"]) + year_terms + offsets.mean()
    return run, bands, truth


def test_hypsometry_as_a_table_is_mbstat_with_the_file(tmp_path):
    run, bands, truth = synthetic_glacier()
    f = mbfit.fit(run, points="altitude", hypsometry=bands)
    run.write(tmp_path)
    (tmp_path / "hyps.csv").write_bytes(tables.csv_text(bands))
    run_tool("mbstat", tmp_path, "--points", "altitude", "--hypsometry", tmp_path / "hyps.csv", cwd=tmp_path)
    for name in ("years.csv", "points.csv", "profile.csv", "glacier.csv", "bands.csv", "wgms/mass_balance.csv",
                 "wgms/mass_balance_band.csv"):
        assert f.texts[name] == (tmp_path / "stat" / name).read_bytes(), name
    # The glacier-wide balance is the truth's within its errors, and the
    # run's own hypsometry.csv serves as the default.
    balance, se = np.asarray(f.glacier["balance"]), np.asarray(f.glacier["se"])
    assert np.all(np.isfinite(se)) and np.all(se > 0)
    assert np.all(np.abs(balance - truth) < 4 * se)
    with_file = mbfit.Run({**run.files, "hypsometry.csv": tables.csv_text(bands)})
    assert mbfit.fit(with_file, points="altitude").texts["glacier.csv"] == f.texts["glacier.csv"]
    free = mbfit.fit(with_file)
    assert "glacier.csv" not in free.texts and "not used" in free.messages[0]
    assert "glacier.csv" not in mbfit.fit(with_file, points="altitude", hypsometry=False).texts
