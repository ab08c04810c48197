"""Each call against the tool it mirrors, on the three examples: the same
code, so the same bytes."""

import json
import os
import shutil

import numpy as np
import pytest

import mbfit
from mbfit import tables
from conftest import EXAMPLES, GLACIERS, run_tool

pandas = pytest.importorskip("pandas")

FIT_CASES = [
    ({}, []),
    ({"weights": "equal"}, ["--weights", "equal"]),
    ({"points": "altitude"}, ["--points", "altitude"]),
    ({"points": "altitude", "segments": 2, "band": 50.0, "reference": (2000, 2010), "year_shape": "gradient"},
     ["--points", "altitude", "--segments", "2", "--band", "50", "--reference", "2000-2010",
      "--year-shape", "gradient"]),
]


def stat_files(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            files[os.path.relpath(path, folder)] = open(path, "rb").read()
    return files


@pytest.mark.parametrize("glacier", GLACIERS)
@pytest.mark.parametrize("options,args", FIT_CASES, ids=["free", "equal", "altitude", "altitude-options"])
def test_fit_is_mbstat(glacier, options, args, example_run):
    folder = example_run(glacier)
    run_tool("mbstat", folder, *args, cwd=folder)
    expected = stat_files(folder / "stat")
    f = mbfit.fit(mbfit.read(folder), **options)
    assert f.texts == expected  # every table and the summary, byte for byte
    for attr, table in f.tables.items():
        name = {"wgms_balance": "wgms/mass_balance.csv", "wgms_overview": "wgms/mass_balance_overview.csv"}.get(
            attr, attr + ".csv")
        read = pandas.read_csv(folder / "stat" / name, float_precision="round_trip")
        assert list(table.columns) == list(read.columns)
        for text in set(read.columns) & set(tables.STAT_KINDS):  # an empty text is "", not missing
            if tables.STAT_KINDS[text] == "s":
                read[text] = read[text].fillna("")
        pandas.testing.assert_frame_equal(table, read, check_dtype=False, check_exact=True)
    assert f.summary == json.loads(expected["summary.json"])
    # What one tool writes the next one reads: written again, the same files.
    f.write(folder / "again")
    assert stat_files(folder / "again") == expected


@pytest.mark.parametrize("glacier", GLACIERS)
def test_legacy_is_mbfit(glacier, example_run):
    folder = example_run(glacier)
    said = run_tool("mbfit", cwd=folder)
    resul = (folder / "resul").read_bytes()
    report = mbfit.legacy(mbfit.read(folder))
    assert report.text.encode("ascii") == resul
    # The arrays are the values the report prints, unrounded.
    lines = report.text.splitlines()
    start = [l.strip() for l in lines].index("year   MB deviation    Cumul. Deviation") + 1
    printed = np.array([[float(v) for v in line.split()] for line in lines[start:start + len(report.years)]])
    assert np.array_equal(printed[:, 0], report.years["year"])
    assert np.allclose(printed[:, 1], report.years["deviation"], rtol=0, atol=0.005 + 1e-9)
    assert np.allclose(printed[:, 2], report.years["cumulative"], rtol=0, atol=0.005 + 1e-9)
    assert float(lines[-1]) == pytest.approx(report.stdv, abs=0.005 + 1e-9)
    run_tool("mbstat", folder, cwd=folder)
    summary = json.loads((folder / "stat" / "summary.json").read_text())
    assert report.passes == summary["legacy"]["passes"]
    warnings = [l[len("mbfit: "):] for l in said.splitlines() if l.startswith("mbfit: warning: the year")]
    assert warnings == ([report.warning] if report.warning else [])
    report.write(folder / "out")
    assert (folder / "out" / "resul").read_bytes() == resul


@pytest.mark.parametrize("glacier", GLACIERS)
def test_prep_is_mbprep(glacier, tmp_path):
    table = EXAMPLES / glacier / "wgms-points.csv"
    run_tool("mbprep", table, "--out", tmp_path / "tool", cwd=tmp_path)
    run = mbfit.prep(table)
    tool = {n: (tmp_path / "tool" / n).read_bytes() for n in os.listdir(tmp_path / "tool")}
    assert sorted(run.files) == sorted(tool)
    for name, text in tool.items():
        if name == "mbprep-summary.txt":  # its command line is the one given
            drop = lambda t: [l for l in t.splitlines() if not l.startswith(b"command:")]
            assert drop(run.files[name]) == drop(text)
        else:
            assert run.files[name] == text, name
    assert run.glacier["balance_code"] == "BA" and run.glacier["name"]
    assert list(run.sites.columns)[:5] == ["site", "point_ids", "x", "y", "z"]
    assert len(run.sites) == len(run.x)
    # The table as a DataFrame, read by pandas as it reads any CSV: the same run.
    frame = pandas.read_csv(table, dtype={"POINT_ID": str})
    from_frame = mbfit.prep(frame)
    for name in ("input1.txt", "massbaln", "sites.csv", "uncertainties.csv"):
        assert from_frame.files[name] == run.files[name], name
    # Options pass as mbprep's: the winter balance of a period.
    winter = mbfit.prep(table, code="winter", from_=2000, to=2015, radius=50.0)
    run_tool("mbprep", table, "--code", "winter", "--from", "2000", "--to", "2015", "--radius", "50",
             "--out", tmp_path / "winter", cwd=tmp_path)
    assert winter.files["massbaln"] == (tmp_path / "winter" / "massbaln").read_bytes()
    assert winter.glacier["balance_code"] == "BW"


def test_a_prepared_run_goes_through_the_chain(tmp_path):
    """prep, fit and legacy written to a folder: mbplot draws it as if the tools had run."""
    run = mbfit.prep(EXAMPLES / "langfjordjokelen" / "wgms-points.csv")
    run.write(tmp_path)
    with pytest.raises(FileExistsError):
        run.write(tmp_path)
    run.write(tmp_path, force=True)
    mbfit.legacy(run).write(tmp_path)
    run.fit(points="altitude").write(tmp_path / "stat")
    run_tool("mbplot", cwd=tmp_path)
    assert (tmp_path / "plot" / "report.html").exists()
    assert (tmp_path / "plot" / "profile.svg").exists()
    again = mbfit.read(tmp_path)
    assert again.files == {**run.files, **{n: again.files[n] for n in again.files if n not in run.files}}
    assert again.glacier == run.glacier


def test_seasons_are_mbprep_and_mbstat_seasons(tmp_path):
    """prep_seasons and fit_seasons against mbprep --seasons and mbstat --seasons: the same files."""
    table = EXAMPLES / "langfjordjokelen" / "wgms-points.csv"
    run_tool("mbprep", table, "--seasons", "--out", tmp_path / "tool", cwd=tmp_path)
    layout = mbfit.prep_seasons(table)
    assert sorted(layout.runs) == ["annual", "summer", "winter"]
    layout.write(tmp_path / "py")
    with pytest.raises(FileExistsError):
        layout.write(tmp_path / "py")
    for name, text in layout.files.items():
        tool = (tmp_path / "tool" / name).read_bytes()
        if name.endswith("mbprep-summary.txt"):  # its command line is the one given
            drop = lambda t: [l for l in t.splitlines() if not l.startswith(b"command:")]
            assert drop(text) == drop(tool), name
        else:
            assert text == tool, name
    run_tool("mbstat", tmp_path / "tool", "--seasons", cwd=tmp_path)
    fit = mbfit.fit_seasons(tmp_path / "py")
    fit.write()
    for name in fit.texts:
        if name.endswith("summary.json"):  # it names the folder it read
            continue
        assert (tmp_path / "py" / name).read_bytes() == (tmp_path / "tool" / name).read_bytes(), name
    t = fit.table
    both = t["winter_deviation"].notna() & t["summer_deviation"].notna()
    assert both.sum() > 20
    closure = t["winter_deviation"][both] + t["summer_deviation"][both] - t["annual_deviation"][both]
    assert np.abs(closure).max() < 1e-12
    assert fit.fits["winter"].summary["seasons_fit"]["folders"] == ["annual", "winter", "summer"]


def test_seasons_calibrated_to_a_geodetic_balance_as_mbstat(tmp_path):
    """fit_seasons(geodetic=...) on the synthetic glacier: the layout's
    calibration.csv and calibrated columns, as mbstat --seasons --geodetic writes them."""
    example = EXAMPLES / "synthetic"
    layout = mbfit.prep_seasons(example / "points.csv")
    for name in ("py", "tool"):
        layout.write(tmp_path / name)
        shutil.copy(example / "hypsometry.csv", tmp_path / name / "hypsometry.csv")
    (tmp_path / "geodetic.csv").write_text("from_date,to_date,balance,uncertainty\n20000930,20120930,-14.8,0.3\n")
    run_tool("mbstat", tmp_path / "tool", "--seasons", "--geodetic", tmp_path / "geodetic.csv", cwd=tmp_path)
    fit = mbfit.fit_seasons(tmp_path / "py", geodetic=tmp_path / "geodetic.csv")
    for name in ("stat/calibration.csv", "stat/seasons.csv", "stat/wgms/mass_balance.csv"):
        assert fit.texts[name] == (tmp_path / "tool" / name).read_bytes(), name
    assert "calibrated_annual" in fit.table
    assert abs(np.nansum(np.asarray(fit.table["calibrated_annual"])) + 14.8) < 1e-6
