"""The package's own contracts: runs from arrays, errors as exceptions,
tables without pandas, and a synthetic glacier whose truth is known."""

import csv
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
    values = np.array([[0.1234567890123, -1.5e-7, np.nan], [-2.25, 0.0, 1e-3]])
    durations = np.array([[1, 1, 0], [1, 0, 1]])
    run = mbfit.Run.from_arrays([512345.25, 512400.0], [6.9e6, 6.9e6 + 0.5], [1201.5, 1333.25], values, durations,
                                [2001, 2002, 2003], name="O'Test, \"quoted\"", norm=(1.0, 2.5e-4, 0.0, 1.0))
    assert np.array_equal(run.values, np.nan_to_num(values)) and np.array_equal(run.durations, durations)
    assert run.name == "O'Test, \"quoted\"" and run.norm == (1.0, 2.5e-4, 0.0, 1.0)
    run.write(tmp_path)
    assert np.array_equal(mbfit.read(tmp_path).values, run.values)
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


@pytest.mark.parametrize("durations,years,error", [
    ([[1.9, 1, 1], [1, 1, 1]], [2001, 2002, 2003], r"durations: 1\.9 at \(0, 0\) is not a whole number"),
    ([[1, 1, 1], [1, np.nan, 1]], [2001, 2002, 2003], r"durations: nan at \(1, 1\) is not a whole number"),
    ([[1, 1, 1], [1, 1, 1]], [2000.9, 2002, 2003], r"years: 2000\.9 at 0 is not a whole number"),
    ([[1, 1, 1], [1, 1, 1]], ["2001", "2002", "2003"], r"years are whole numbers"),
])
def test_durations_and_years_are_whole(durations, years, error):
    with pytest.raises(ValueError, match=error):
        mbfit.Run.from_arrays([1.0, 2.0], [0.0, 0.0], [100.0, 200.0], np.zeros((2, 3)), durations, years)
    # Whole numbers as floats are taken as they are.
    run = mbfit.Run.from_arrays([1.0, 2.0], [0.0, 0.0], [100.0, 200.0], np.zeros((2, 3)), np.ones((2, 3)),
                                [2001.0, 2002.0, 2003.0])
    assert list(run.years) == [2001, 2002, 2003]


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
    # A remark with a line break before the bad row: the line is where the
    # row starts, the row still the DataFrame's.
    frame = pandas.read_csv(table, dtype=str)
    frame.loc[3, "REMARKS"] = "read twice,\nthe second kept"
    with pytest.raises(mbfit.InputError) as e:
        mbfit.prep(frame)
    assert (e.value.line, e.value.row) == (40, 37)


def test_table_errors_name_the_line_a_row_starts_on():
    text = b'a,b\n1,"x\ny"\n\n2,z\nq,w\n'
    with pytest.raises(mbfit.InputError) as e:
        tables.read_csv(text, "t.csv", {"a": "i"})
    assert (e.value.file, e.value.line) == ("t.csv", 6)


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
            if tables.STAT_KINDS.get(name) == "s":  # texts: lists of str
                assert values == list(with_pandas[attr][name])
                continue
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
                 "wgms/mass_balance_overview.csv"):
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


def test_geodetic_as_a_table_is_mbstat_with_the_file(tmp_path):
    """A geodetic balance 1.2 m w.e. above the series over 2001-2012: found,
    the series calibrated to it; fit() and mbstat alike."""
    run, bands, truth = synthetic_glacier()
    geodetic = {"from_date": ["20000930"], "to_date": ["20120930"], "balance": [float(truth.sum()) + 1.2],
                "uncertainty": [0.3]}
    f = mbfit.fit(run, points="altitude", hypsometry=bands, geodetic=geodetic)
    assert f.calibration["significant"][0] == 1 and f.calibration["first_year"][0] == 2001
    assert str(f.calibration["from_date"][0]) == "20000930"
    assert abs(np.sum(np.asarray(f.glacier["calibrated"])) - geodetic["balance"][0]) < 1e-9
    run.write(tmp_path)
    (tmp_path / "hyps.csv").write_bytes(tables.csv_text(bands))
    (tmp_path / "geodetic.csv").write_bytes(tables.csv_text(geodetic))
    run_tool("mbstat", tmp_path, "--points", "altitude", "--hypsometry", tmp_path / "hyps.csv", "--geodetic",
             tmp_path / "geodetic.csv", cwd=tmp_path)
    for name in ("glacier.csv", "calibration.csv", "wgms/mass_balance.csv"):
        assert f.texts[name] == (tmp_path / "stat" / name).read_bytes(), name
    never = mbfit.fit(run, points="altitude", hypsometry=bands, geodetic=geodetic, calibrate="never")
    assert never.calibration["calibrated"][0] == 0
    assert "not used" in mbfit.fit(mbfit.Run({**run.files, "geodetic.csv": tables.csv_text(geodetic)}),
                                   points="altitude").messages[0]


UTM32N = ('PROJCS["WGS_1984_UTM_Zone_32N",GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",'
          'SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],'
          'UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",500000.0],'
          'PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",9.0],PARAMETER["Scale_Factor",0.9996],'
          'PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]]')


def synthetic_dem(folder):
    """A DEM of 10 x 10 cells of 100 m in UTM zone 32N, each row 50 m above
    the one south of it (1000 m at the bottom), as an ASCII grid; and an
    outline of the 6 x 8 cells from the second column and row, as GeoJSON."""
    x0, y0 = 400000.0, 6800000.0
    rows = [" ".join(["%d" % (1000 + 50 * (9 - r))] * 10) for r in range(10)]
    (folder / "dem.asc").write_text(f"ncols 10\nnrows 10\nxllcorner {x0}\nyllcorner {y0}\ncellsize 100\n"
                                    "NODATA_value -9999\n" + "\n".join(rows) + "\n")
    (folder / "dem.prj").write_text(UTM32N)
    ring = [[x0 + 100, y0 + 100], [x0 + 700, y0 + 100], [x0 + 700, y0 + 900], [x0 + 100, y0 + 900], [x0 + 100, y0 + 100]]
    (folder / "outline.geojson").write_text(
        '{"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32632"}},'
        ' "features": [{"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": [' +
        str(ring) + ']}}]}')
    return folder / "dem.asc", folder / "outline.geojson"


@pytest.mark.skipif(not mbfit.have_gdal, reason="built without GDAL")
def test_hypsometry_from_a_dem_is_mbprep(tmp_path):
    dem, outline = synthetic_dem(tmp_path)
    h = mbfit.hypsometry(dem, outline, band=100)
    # Rows 1..8 from the south, 0.06 km2 each, at 1050 ... 1400 m: bands of 100 m from 1000 m.
    assert np.array_equal(np.asarray(h["z_low"]), [1000.0, 1100.0, 1200.0, 1300.0, 1400.0])
    assert np.allclose(np.asarray(h["area_km2"]), [0.06, 0.12, 0.12, 0.12, 0.06], rtol=0, atol=1e-12)
    run_tool("mbprep", "--dem", dem, "--outline", outline, "--out", tmp_path / "tool", cwd=tmp_path)
    table = EXAMPLES / "langfjordjokelen" / "wgms-points.csv"
    assert mbfit.prep(table, dem=dem, outline=outline).files["hypsometry.csv"] == \
        (tmp_path / "tool" / "hypsometry.csv").read_bytes()
    with pytest.raises(mbfit.InputError) as e:
        mbfit.hypsometry(tmp_path / "none.tif", outline)
    assert e.value.file == str(tmp_path / "none.tif")


@pytest.mark.skipif(not mbfit.have_gdal, reason="built without GDAL")
def test_geodetic_from_two_dems_is_mbprep(tmp_path):
    """Two DEMs of hills, the newer moved 15 m east and lowered 4 m over the
    glacier: mbfit.geodetic gives mbprep --dem-change's row."""
    x0, y0, n = 400000.0, 6800000.0, 120
    c = np.arange(n) * 10.0 + 5

    def hills(x, y):
        return 1500 + 0.2 * x + 120 * np.sin(x / 230) * np.cos(y / 170) + 60 * np.sin((x + y) / 90)

    x, y = np.meshgrid(c, c[::-1])
    glacier = (x > 400) & (x < 800) & (y > 400) & (y < 800)
    for name, z in (("old", hills(x, y)), ("new", hills(x - 15, y) - 4 * glacier)):
        rows = "\n".join(" ".join("%.3f" % v for v in row) for row in z)
        (tmp_path / f"{name}.asc").write_text(f"ncols {n}\nnrows {n}\nxllcorner {x0}\nyllcorner {y0}\ncellsize 10\n"
                                              "NODATA_value -9999\n" + rows + "\n")
        (tmp_path / f"{name}.prj").write_text(UTM32N)
    ring = [[x0 + 400, y0 + 400], [x0 + 800, y0 + 400], [x0 + 800, y0 + 800], [x0 + 400, y0 + 800], [x0 + 400, y0 + 400]]
    (tmp_path / "outline.geojson").write_text(
        '{"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32632"}},'
        ' "features": [{"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": [' +
        str(ring) + ']}}]}')
    g = mbfit.geodetic(tmp_path / "old.asc", tmp_path / "new.asc", tmp_path / "outline.geojson", ("20010901", "20110901"))
    assert abs(float(np.asarray(g["shift_x"])[0]) - 15) < 1
    assert abs(float(np.asarray(g["dh"])[0]) + 4) < 0.5
    assert str(g["from_date"][0]) == "20010901"
    run_tool("mbprep", "--dem-change", tmp_path / "old.asc", tmp_path / "new.asc", "--dem-dates", "20010901,20110901",
             "--outline", tmp_path / "outline.geojson", "--out", tmp_path / "tool", cwd=tmp_path)
    assert tables.csv_text(g) == (tmp_path / "tool" / "geodetic.csv").read_bytes()
    with pytest.raises(ValueError):
        mbfit.geodetic(tmp_path / "old.asc", tmp_path / "new.asc", tmp_path / "outline.geojson", ("20110901", "20010901"))


def test_fit_takes_every_option_mbstat_declares_a_keyword_for():
    import inspect
    from mbfit.fit import _FIT_OPTIONS
    assert set(_FIT_OPTIONS) <= set(inspect.signature(mbfit.fit).parameters)
    assert {"weights", "points", "calibrate"} <= set(_FIT_OPTIONS)


def test_prep_takes_the_keywords_mbprep_declares():
    from mbfit.run import _PREP_OPTIONS
    assert _PREP_OPTIONS["from_"] == "--from" and _PREP_OPTIONS["glacier_name"] == "--glacier-name"
    assert {"dem", "outline", "any_gdal_path", "wgms_id", "meta"} <= set(_PREP_OPTIONS)
    assert all(option.startswith("--") for option in _PREP_OPTIONS.values())


def test_the_readme_example_runs(monkeypatch):
    """python/README.md's first example, as a reader would run it from the checkout."""
    pytest.importorskip("pandas")
    text = (EXAMPLES.parent / "python" / "README.md").read_text()
    code = text.split("```python\n")[1].split("```")[0]
    code = code.replace("import matplotlib.pyplot as plt\nfrom matplotlib.ticker import MaxNLocator\n", "")
    monkeypatch.chdir(EXAMPLES.parent)
    scope = {}
    exec(compile(code, "python/README.md", "exec"), scope)
    assert len(scope["alt"].profile) > 0 and scope["alt"].summary["mean_ela"]


def test_a_fit_pickles_as_its_files(tmp_path):
    """Returned from a worker process, a fit has the same tables and writes the same files."""
    import pickle
    run = mbfit.read(EXAMPLES / "nigardsbreen")
    f = mbfit.fit(run, points="altitude")
    back = pickle.loads(pickle.dumps(f))
    assert back.texts == f.texts and back.summary == f.summary and len(back.profile) == len(f.profile)
    f.write(tmp_path / "direct")
    back.write(tmp_path / "pickled")
    for name, text in f.texts.items():
        assert (tmp_path / "pickled" / name).read_bytes() == text == (tmp_path / "direct" / name).read_bytes()
    # Written over the altitude model's, a free fit's leaves no profile behind, as mbstat's does.
    pickle.loads(pickle.dumps(mbfit.fit(run))).write(tmp_path / "pickled")
    assert not (tmp_path / "pickled" / "profile.csv").exists()
    back.texts = {"../outside.csv": b"x", "summary.json": b"{}"}
    with pytest.raises(ValueError, match="none of mbstat's tables"):
        back.write(tmp_path / "pickled")
    assert not (tmp_path / "outside.csv").exists()


def test_prep_warnings_are_data_warnings_with_their_line():
    table = EXAMPLES / "nigardsbreen" / "wgms-points.csv"
    with pytest.warns(mbfit.DataWarning) as caught:
        run = mbfit.prep(table, code="winter")
    w = [c.message for c in caught if isinstance(c.message, mbfit.DataWarning)]
    assert len(w) == 1 and run.warnings[0] is w[0]
    assert (w[0].file, w[0].line) == (str(table), 286)
    assert w[0].message.startswith('point "N2665" in 1965: the same stake, year and balance code as line 280')
    assert str(w[0]) == f"{table}:286: {w[0].message}"
    # Errors and warnings speak of prep's keywords, not mbprep's options.
    with pytest.raises(mbfit.InputError, match=r"\(strict=True; skip_bad=True leaves such readings out\)$"):
        mbfit.prep(table, code="winter", strict=True)
    assert "--" not in str(w[0])
    # From a table in memory (columns by name), the warning names the
    # reading's row as well.
    with open(table, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    columns = {name: [r[name] for r in rows] for name in rows[0]}
    with pytest.warns(mbfit.DataWarning) as caught:
        mbfit.prep(columns, code="winter")
    w = [c.message for c in caught if isinstance(c.message, mbfit.DataWarning)]
    assert (w[0].file, w[0].line, w[0].row) == ("DataFrame", 286, 284)


def test_short_reprs(example_run):
    f = mbfit.fit(mbfit.read(example_run("langfjordjokelen")))
    assert repr(f) == f"<mbfit.Fit free: s = {f.summary['s']:.3f} m w.e., {len(f.texts) - 1} tables>"


def _same_columns(a, b, what):
    assert list(a) == list(b), what
    for name in a:
        x, y = a[name], b[name]
        if isinstance(x, np.ndarray) or hasattr(x, "dtype"):
            x, y = np.asarray(x), np.asarray(y)
            assert x.dtype == y.dtype, f"{what}: {name}"
            assert np.array_equal(x, y, equal_nan=x.dtype.kind == "f"), f"{what}: {name}"
        else:
            assert list(x) == list(y), f"{what}: {name}"


@pytest.mark.parametrize("glacier", GLACIERS)
def test_tables_from_the_fits_rows_are_its_texts_read(glacier):
    """A fit's tables come from its rows, not its texts: the same columns,
    kinds and values as its files read, with and without the altitude
    model, a hypsometry and a geodetic balance."""
    read = mbfit.read(EXAMPLES / glacier)
    run, bands, truth = synthetic_glacier()
    geodetic = {"from_date": ["20000930"], "to_date": ["20060930"], "balance": [float(truth[:6].sum()) + 1.0],
                "uncertainty": [0.3]}
    for f in (mbfit.fit(read), mbfit.fit(read, points="altitude"),
              mbfit.fit(run, points="altitude", hypsometry=bands, geodetic=geodetic)):
        for name in ("years.csv", "points.csv", "residuals.csv", "profile.csv", "glacier.csv", "bands.csv",
                     "calibration.csv"):
            if name in f.texts:
                _same_columns(f._table(name), tables.stat_table(f.texts[name], name), f"{glacier} {name}")
