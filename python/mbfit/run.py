"""A run: the two input files of a fit, and the other files mbprep writes
beside them."""

import csv
import io
import os
import re
import warnings as _warnings

import numpy as np

from . import _mbfit
from . import tables
from .errors import DataWarning, InputError

INPUT1 = "input1.txt"
MASSBALN = "massbaln"
SITES = "sites.csv"
READINGS = "readings.csv"
UNCERTAINTIES = "uncertainties.csv"
HYPSOMETRY = "hypsometry.csv"
GEODETIC = "geodetic.csv"
OUTLINE = "outline.csv"
PREP_SUMMARY = "mbprep-summary.txt"
# The files of a run besides the two inputs, in the order mbprep writes them.
_BESIDE = (SITES, READINGS, UNCERTAINTIES, HYPSOMETRY, GEODETIC, OUTLINE, PREP_SUMMARY)


def _whole(what, a):
    """a as int64, where every number of it is a whole number; ValueError
    naming the first that is not (a fraction, NaN, text)."""
    a = np.asarray(a)
    if a.dtype.kind in "iub":
        return a.astype(np.int64)
    if a.dtype.kind != "f":
        raise ValueError(what + " are whole numbers, not " + str(a.dtype))
    bad = ~np.isfinite(a) | (a != np.floor(a))
    if bad.any():
        at = tuple(int(i) for i in np.argwhere(bad)[0])
        raise ValueError(what + ": " + repr(float(a[at])) + " at " + (str(at[0]) if len(at) == 1 else str(at)) +
                         " is not a whole number")
    return a.astype(np.int64)


class Run:
    """The inputs of a fit, held as the texts of their files.

    A run comes from read() (a folder), from prep() (a stake table) or from
    Run.from_arrays(). Its two input files are read and checked as mbfit
    reads them when the run is made: an InputError then names the file and
    line. The arrays below are those the model holds.

    Attributes:
        name: the glacier's name (record 4 of "input1.txt").
        norm: (c0, c1, c2, cnorm), the altitude polynomial.
        years: every year label of "massbaln" (int64).
        modelled_years: how many of them, from the first, the model fits.
        x, y, z: each point's coordinates (m), as written in the file.
        values: the measured values (m w.e.), one row a point, one column a
            year label; durations: the years each covers (0: none).
        warnings: what the tools warn of, each a DataWarning: mbprep's
            checks of the stake table (with its line) for a run from prep(),
            and the warnings mbfit gives on the points' linkage.
        folder: the folder the run was read from, or None.
        files: the texts by file name (bytes).
    """

    def __init__(self, files, folder=None):
        """A run of the files' texts by name (bytes or str): "input1.txt" and
        "massbaln", and any of mbprep's other files."""
        if INPUT1 not in files or MASSBALN not in files:
            raise ValueError("a run needs the texts of input1.txt and massbaln")
        self.files = {name: text.encode("utf-8") if isinstance(text, str) else bytes(text)
                      for name, text in files.items()}
        self.folder = None if folder is None else os.fspath(folder)
        a = _mbfit.inputs(self.files[INPUT1], self.files[MASSBALN])
        self.name = a["name"]
        self.norm = a["norm"]
        self.years = a["years"]
        self.modelled_years = a["modelled_years"]
        self.x, self.y, self.z = a["x"], a["y"], a["z"]
        self.values = a["values"]
        self.durations = a["durations"]
        self.warnings = [DataWarning(w, MASSBALN) for w in a["warnings"]]

    @classmethod
    def from_arrays(cls, x, y, z, values, durations, years, name="", norm=(1.0, 0.0, 0.0, 1.0)):
        """A run from numbers: coordinates x, y, z of each point (m); values
        (m w.e.) and durations (years), one row a point and one column a year
        label, a value at the column of the last year it covers (duration 0
        where there is none, the value there not read: NaN is fine); years
        the labels. Every number is written so
        that it reads back as given. Raises ValueError for arrays of the
        wrong shape or durations and years that are not whole numbers (1.9
        is never taken for 1), InputError for what the model cannot take
        (named as the line of "massbaln" that holds it)."""
        input1, massbaln = _mbfit.inputs_texts(
            np.ravel(x), np.ravel(y), np.ravel(z), np.atleast_2d(values),
            _whole("durations", np.atleast_2d(durations)), _whole("years", np.ravel(years)), name,
            tuple(float(c) for c in norm))
        return cls({INPUT1: input1, MASSBALN: massbaln})

    def write(self, folder, force=False):
        """Writes the run's files into folder (made where missing), all or
        none. A file of the same name is replaced only with force, as mbprep
        --force does; FileExistsError names them otherwise."""
        folder = os.fspath(folder)
        existing = [n for n in self.files if os.path.lexists(os.path.join(folder, n))]
        if existing and not force:
            raise FileExistsError(", ".join(existing) + " in " + folder + " exist already; force=True replaces them")
        names = [n for n in (INPUT1, MASSBALN) + _BESIDE if n in self.files]
        _mbfit.write_files(folder, [(n, self.files[n]) for n in names])

    def _table(self, name, kinds=None):
        if name not in self.files:
            return None
        return tables.read_csv(self.files[name], self._path(name), kinds)

    def _path(self, name):
        return name if self.folder is None else os.path.join(self.folder, name)

    @property
    def sites(self):
        """mbprep's sites.csv: one row a measurement site (a point of the
        run), or None."""
        return self._table(SITES, {"point_ids": "s"})

    @property
    def readings(self):
        """mbprep's readings.csv: every line of the stake table and what became
        of it, or None."""
        return self._table(READINGS, {"glacier": "s", "point_id": "s", "code": "s", "averaged_with": "s",
                                      "left_out": "s"})

    @property
    def uncertainties(self):
        """mbprep's uncertainties.csv (point, year, span, sigma), or None."""
        return self._table(UNCERTAINTIES, {"point": "i", "year": "i", "span": "i", "sigma": "f"})

    @property
    def hypsometry(self):
        """hypsometry.csv (z_low, z_high, area_km2), read as mbstat reads it,
        or None."""
        if HYPSOMETRY not in self.files:
            return None
        bands = _mbfit.hypsometry_bands(self.files[HYPSOMETRY], self._path(HYPSOMETRY))
        return tables.frame(list(bands.items()))

    @property
    def glacier(self):
        """The glacier as mbprep's summary names it (name, wgms_id,
        political_unit, balance_code), or None."""
        if PREP_SUMMARY not in self.files:
            return None
        return _mbfit.glacier_record(self.files[PREP_SUMMARY])

    @property
    def summary(self):
        """What mbprep did, a line each, or None."""
        if PREP_SUMMARY not in self.files:
            return None
        return self.files[PREP_SUMMARY].decode("utf-8", "replace").splitlines()

    def fit(self, **options):
        """fit(self, **options)."""
        from .fit import fit
        return fit(self, **options)

    def legacy(self):
        """legacy(self)."""
        from .fit import legacy
        return legacy(self)

    def __repr__(self):
        return (f"<mbfit.Run {self.name or '(no name)'}: {len(self.x)} points, {self.modelled_years} years "
                f"({self.years[0]} to {self.years[self.modelled_years - 1]})>" if self.modelled_years else
                f"<mbfit.Run {self.name or '(no name)'}: {len(self.x)} points, no year>")


def read(folder="."):
    """The run in folder: its "input1.txt" and "massbaln" (a missing
    "input1.txt" reads as empty, as mbstat reads it), and those of mbprep's
    other files that are there (sites.csv, readings.csv, uncertainties.csv,
    hypsometry.csv, geodetic.csv, mbprep-summary.txt). Raises InputError naming the file
    and line of what cannot be read or modelled."""
    folder = os.fspath(folder)
    if not os.path.isdir(folder):
        raise InputError(f'no such directory (give the run\'s directory, which holds "{MASSBALN}" and "{INPUT1}")',
                         folder)
    files = {}
    for name in (INPUT1, MASSBALN) + _BESIDE:
        path = os.path.join(folder, name)
        try:
            with open(path, "rb") as f:
                files[name] = f.read()
        except FileNotFoundError:
            if name == MASSBALN:
                raise InputError(f"cannot open it (No such file or directory); nothing to fit in {folder}",
                                 path) from None
            if name == INPUT1:
                files[name] = b""
        except OSError as e:
            raise InputError(f"cannot open it ({e.strerror})", path) from None
    return Run(files, folder)


def _rows_by_line(text):
    """The row (from 0, after the header) of a CSV text by the line it
    starts at: a quoted line break inside a field counts as a line, and
    blank lines hold no row. The header's line is not among them."""
    reader = csv.reader(io.StringIO(text.decode("utf-8")))
    rows = {}
    row = -1
    while True:
        start = reader.line_num + 1
        try:
            fields = next(reader)
        except StopIteration:
            return rows
        if not fields:
            continue
        if row >= 0:
            rows[start] = row
        row += 1


def _option_args(options, spellings):
    args = []
    for key, value in options.items():
        if key not in spellings:
            raise TypeError(f"unknown option {key!r}; the options are " + ", ".join(sorted(spellings)))
        if value is None or value is False:
            continue
        flag = spellings[key]
        if value is True:
            args.append(flag)
        elif isinstance(value, (tuple, list)):
            args += [flag, ",".join(_number(v) for v in value)]
        else:
            args += [flag, _number(value)]
    return args


def _number(v):
    return tables.number_text(v) if isinstance(v, float) else str(v)


# prep's keywords and mbprep's options.
# prep()'s keywords and the options they are, as mbprep declares them.
_PREP_OPTIONS = dict(_mbfit.prep_options())


def prep(table, **options):
    """mbprep: the run made from a stake table in the point table's columns
    of the international database (see mbprep(1)).

    table: the table's path, or the table itself (a DataFrame or a mapping
    of column names to values, one row a reading; it is read as the CSV it
    writes, every number in full).

    Options, as mbprep's (a keyword for each): glacier, glacier_name (the
    exact name of a glacier without an id), code ("annual",
    "winter", "summer", "index" or BA, BW, BS, IN), group ("position", "id",
    "position+id"), radius (m), id_pattern, from_ and to (end years),
    utm_zone, crs ("EPSG:code"), norm ((c0, c1, c2, cnorm)), name, wgms_id and
    political_unit (the glacier's database id and country), meta (a file of
    "key: value" lines for the database's tables), max_span,
    strict and skip_bad (True for the flag), dem and outline (paths, for the
    hypsometry), band (m) and any_gdal_path (True: dem and outline may be
    GDAL's own paths, remote ones among them).

    Returns the run, with sites.csv, readings.csv, uncertainties.csv,
    mbprep-summary.txt (and hypsometry.csv with dem) among its files; its
    .sites is the site table. Raises InputError naming the table's line (and
    .row, the DataFrame's row, for a table given as one), ValueError for a
    bad option.
    """
    args = _option_args(options, _PREP_OPTIONS)
    text = None
    try:
        if isinstance(table, (str, bytes, os.PathLike)):
            name = os.fsdecode(table)
            result = _mbfit.prepare(name, None, args)
        else:
            name = "DataFrame"
            text = tables.csv_text(table)
            result = _mbfit.prepare(name, text, args)
    except InputError as e:
        if text is not None and e.file == "DataFrame" and e.line:
            e.row = _rows_by_line(text).get(e.line)
        e.message = _python_spelling(e.message)
        e.args = (e._diagnostic(),)
        raise
    run = Run(dict(result["texts"]))
    found = []
    rows = None  # the table's rows by line, read once where a warning names a line
    for line in result["summary"]:
        if not line.startswith("warning: "):
            continue
        message = _python_spelling(line[len("warning: "):])
        at = _LINE.match(message)
        number = int(at.group(1)) if at else None
        if at:
            message = message[at.end():]
        row = None
        if text is not None and number:
            rows = _rows_by_line(text) if rows is None else rows
            row = rows.get(number)
        found.append(DataWarning(message, name, number, row))
    for w in found:
        _warnings.warn(w, stacklevel=2)
    run.warnings = found + run.warnings
    return run


# "line 286: " at the start of mbprep's warnings.
_LINE = re.compile(r"^line (\d+): ")


def _python_spelling(message):
    """A message of mbprep's with its options as prep's keywords:
    "--skip-bad" as "skip_bad=True", "--radius" as "radius="."""
    for key, flag in sorted(_PREP_OPTIONS.items(), key=lambda kv: -len(kv[1])):
        spelled = key + ("=True" if key in _FLAGS else "=")
        message = re.sub(re.escape(flag) + r"(?![\w-])", spelled, message)
    return message


# prep's keywords that are flags.
_FLAGS = {"strict", "skip_bad", "any_gdal_path"}


def geodetic(older, newer, outline, dates, density=850, density_uncertainty=60):
    """The geodetic balance of a survey period from two DEMs and the
    glacier's outline (any raster and vector GDAL reads), as mbprep
    --dem-change makes geodetic.csv: the newer DEM co-registered to the
    older on the stable terrain around the outline, the elevation change,
    volume and mass change with its uncertainty and how it was made, a table
    of one row (from_date, to_date, balance, uncertainty, ...). dates: the
    two survey dates, ("YYYYMMDD", "YYYYMMDD"). Its rows together serve
    fit(run, geodetic=...). Raises InputError naming the file GDAL cannot
    read or what is wrong with it."""
    if len(dates) != 2:
        raise ValueError("dates are the two DEMs' survey dates, (older, newer)")
    text, _ = _mbfit.dem_change_text(os.fspath(older), os.fspath(newer), os.fspath(outline), str(dates[0]),
                                     str(dates[1]), float(density), float(density_uncertainty))
    return tables.read_csv(text, GEODETIC, {"from_date": "s", "to_date": "s", "older_dem": "s", "newer_dem": "s",
                                            "outline": "s", "stable_cells": "i", "iterations": "i"}, "f")


def hypsometry(dem, outline, band=100):
    """The glacier's area by elevation band from a DEM and an outline (any
    raster and vector GDAL reads), as mbprep --dem --outline makes
    hypsometry.csv: a table z_low, z_high, area_km2. Raises InputError naming
    the file GDAL cannot read or what is wrong with it."""
    text, _ = _mbfit.dem_hypsometry(os.fspath(dem), os.fspath(outline), float(band))
    return tables.frame(list(_mbfit.hypsometry_bands(text, HYPSOMETRY).items()))
