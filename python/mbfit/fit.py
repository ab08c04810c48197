"""The fits of a run: mbstat's (the exact fit, or the altitude model, with
standard errors) and mbfit's own passes (the report "resul")."""

import json
import os

import numpy as np

from . import _mbfit
from . import tables
from .errors import InputError
from .run import GEODETIC, HYPSOMETRY, INPUT1, MASSBALN, PREP_SUMMARY, READINGS, UNCERTAINTIES, Run, _option_args

# fit's keywords and mbstat's options, as mbstat declares them.
_FIT_OPTIONS = dict(_mbfit.stat_options())

# The tables by attribute, and their file names in mbstat's output.
_TABLES = {
    "years": "years.csv", "points": "points.csv", "residuals": "residuals.csv", "profile": "profile.csv",
    "glacier": "glacier.csv", "bands": "bands.csv", "calibration": "calibration.csv",
    "wgms_balance": "wgms/mass_balance.csv",
    "wgms_overview": "wgms/mass_balance_overview.csv",
}


class Fit:
    """mbstat's analysis of a run: the tables it writes, as tables.

    Attributes (each None where this fit has no such table):
        years, points, residuals: years.csv, points.csv, residuals.csv.
        profile: profile.csv (the altitude model).
        glacier, bands, wgms_balance, wgms_overview: with a hypsometry,
            glacier.csv, bands.csv and wgms/'s tables (the overview of an
            annual balance only).
        calibration: with a geodetic balance, calibration.csv.
        summary: summary.json as a dict.
        texts: every file's text by name (bytes), as mbstat writes it.
        messages: notes mbstat gives on what it did not use.
    The columns are those of mbstat(1): a value the data do not determine
    is NaN, whole-number columns are int64.
    """

    def __init__(self, core, messages):
        self._core = core
        self.texts = dict(core.texts())
        self.messages = messages
        self._tables = {}

    def _table(self, name):
        if name not in self.texts:
            return None
        if name not in self._tables:
            # mbstat's own tables from the fit's rows; the database's, and
            # every table of an unpickled fit, from their texts.
            columns = self._core.table(name) if self._core is not None else None
            self._tables[name] = tables.frame(columns) if columns is not None else tables.stat_table(self.texts[name], name)
        return self._tables[name]

    years = property(lambda self: self._table("years.csv"), doc="years.csv: one row a year label.")
    points = property(lambda self: self._table("points.csv"), doc="points.csv: one row a point.")
    residuals = property(lambda self: self._table("residuals.csv"),
                         doc="residuals.csv: one row a measurement, at its end year.")
    profile = property(lambda self: self._table("profile.csv"), doc="profile.csv (altitude model): one row a band.")
    glacier = property(lambda self: self._table("glacier.csv"),
                       doc="glacier.csv (with a hypsometry): the glacier-wide balance, one row a year.")
    bands = property(lambda self: self._table("bands.csv"),
                     doc="bands.csv (with a hypsometry): one row a year and band.")
    calibration = property(lambda self: self._table("calibration.csv"),
                           doc="calibration.csv (with a geodetic balance): one row a survey period.")
    wgms_balance = property(lambda self: self._table("wgms/mass_balance.csv"),
                            doc="wgms/mass_balance.csv: the database's whole-glacier table.")
    wgms_overview = property(lambda self: self._table("wgms/mass_balance_overview.csv"),
                             doc="wgms/mass_balance_overview.csv: the database's overview, its ELA and AAR a year.")

    @property
    def summary(self):
        """summary.json as a dict."""
        return json.loads(self.texts["summary.json"])

    @property
    def tables(self):
        """Every table this fit has, by attribute name."""
        return {attr: self._table(name) for attr, name in _TABLES.items() if name in self.texts}

    def write(self, folder):
        """Writes the tables and summary.json into folder, as mbstat --out
        folder writes them (all or none; the glacier's tables of an earlier
        fit there that this one lacks are removed). mbplot reads them from
        the run's folder's stat/."""
        if self._core is not None:
            self._core.write(os.fspath(folder))
        else:  # unpickled: the texts are the fit's files
            names = [n for n in self.texts if n != "summary.json"] + ["summary.json"]
            _mbfit.write_stat_texts(os.fspath(folder), [(n, self.texts[n]) for n in names])

    def __getstate__(self):
        """A fit pickles as its texts (for worker processes): unpickled, it
        has the same tables and writes the same files."""
        return {"texts": self.texts, "messages": self.messages}

    def __setstate__(self, state):
        self._core = None
        self.texts = state["texts"]
        self.messages = state["messages"]
        self._tables = {}

    def __repr__(self):
        s = self.summary
        sd = s.get("s")
        shown = "not determined" if sd is None else f"{sd:.3f}" + ("" if s.get("weights") == "uncertainty" else " m w.e.")
        return f"<mbfit.Fit {s.get('points_model', 'free')}: s = {shown}, {len(self.texts) - 1} tables>"


def _table_given(run, given, default, usable, why_not, label, messages):
    """A table's (text, name) for the fit, or None: given as a path or a
    table, else (given None) the run's file `default` where it has one and
    it can be used (else why_not among the messages); False: none."""
    if given is None:
        if default not in run.files:
            return None
        name = default if run.folder is None else os.path.join(run.folder, default)
        if not usable:
            messages.append(f"{name} not used: {why_not}")
            return None
        return run.files[default], name
    if given is False:
        return None
    if isinstance(given, (str, bytes, os.PathLike)):
        name = os.fsdecode(given)
        try:
            with open(name, "rb") as f:
                return f.read(), name
        except OSError as e:
            raise InputError(f"cannot open it ({e.strerror})", name) from None
    return tables.csv_text(given), f"{label} DataFrame"


def fit(run, weights=None, points=None, reference=None, segments=None, profile=None, year_shape=None, band=None,
        hypsometry=None, geodetic=None, calibrate=None, geodetic_level=None, survey_days=None):
    """mbstat: the model fitted to a run, with standard errors.

    Keywords, as mbstat's options (mbstat(1)):
        weights: "1/n" (the default), "equal", or "uncertainty" (1/sigma^2
            from the run's uncertainties.csv).
        points: "free" (the default, the exact fit) or "altitude" (the
            point terms pooled onto a curve in altitude).
        reference: the years the deviations are centred on, (Y1, Y2) or
            "Y1-Y2" (default: the largest linked group's).
        segments: the curve's segments (altitude model).
        profile: "smooth" (the default: a knot at every stake altitude, the
            smoothness by REML) or "segments" (a few fixed segments).
        year_shape: "none", "gradient" (each year's profile a gradient of
            its own) or "chosen" (the default: the gradients where they
            predict the stakes better, each left out in turn, by more than
            the gain's standard error; altitude model).
        band: the profile's band width, m (altitude model; 100).
        hypsometry: the area by elevation band for the glacier-wide balance
            (altitude model): a table with z_low, z_high, area_km2 (a
            DataFrame or a mapping), or a path to a hypsometry.csv; default:
            the run's hypsometry.csv where it has one; False: none.
        geodetic: the geodetic balance of survey periods to compare the
            glacier-wide balance with (altitude model and a hypsometry): a
            table with from_date, to_date, balance, uncertainty (m w.e. over
            the period), or a path to one; default: the run's geodetic.csv
            where it has one; False: none.
        calibrate: "significant" (the default), "always" or "never": when
            the series is calibrated to a period's geodetic balance.
        geodetic_level: the two-sided level of that test (0.05).
        survey_days: a survey date further than this from its balance
            year's end is flagged (30).

    Returns a Fit. Raises InputError for inputs that cannot be modelled (the
    file and line), ValueError for a bad option.
    """
    if not isinstance(run, Run):
        raise TypeError("fit takes a run (mbfit.read, mbfit.prep or mbfit.Run.from_arrays), not " +
                        type(run).__name__)
    if isinstance(reference, (tuple, list)):
        if len(reference) != 2:
            raise ValueError("reference takes two years, (Y1, Y2)")
        reference = f"{int(reference[0])}-{int(reference[1])}"
    options = {"weights": weights, "points": points, "reference": reference, "segments": segments,
               "profile": profile, "year_shape": year_shape, "band": band, "calibrate": calibrate,
               "geodetic_level": geodetic_level, "survey_days": survey_days}
    args = _option_args(options, _FIT_OPTIONS)
    messages = []
    used = _table_given(run, hypsometry, HYPSOMETRY, points == "altitude",
                        "the glacier-wide balance needs the altitude model (points='altitude')", "hypsometry", messages)
    if used is not None and hypsometry is not None:
        args += ["--hypsometry", used[1]]
    compared = _table_given(run, geodetic, GEODETIC, used is not None,
                            "the comparison needs the glacier-wide balance (points='altitude' and a hypsometry)",
                            "geodetic", messages)
    if compared is not None and geodetic is not None:
        args += ["--geodetic", compared[1]]
    core = _mbfit.Fit(run.files[INPUT1], run.files[MASSBALN], args, used, compared, run.files.get(UNCERTAINTIES),
                      run.files.get(PREP_SUMMARY), run.folder or "", run.files.get(READINGS))
    return Fit(core, messages)


class Legacy:
    """mbfit's run of the established method: the report "resul" and the
    values it prints, unrounded.

    Attributes:
        text: the report, byte for byte as mbfit writes "resul" (str).
        passes: the passes the method took; stdv: its "Residuals STDV".
        warning: mbfit's warning where the passes stopped off the exact fit
            by a printed digit or more, else None.
        years: a table year, deviation, cumulative ("MB deviation",
            "Cumul. Deviation").
        points: a table point, x, y, z, average ("Aver.MB", the point term
            times the factor), term ("Norm.MB") and factor ("Norm").
        measured, durations, residuals: the report's blocks, one row a point
            and one column a modelled year (values and residuals times the
            point's factor).
    """

    def __init__(self, d):
        self.text = bytes(d["text"]).decode("ascii", "replace")
        self.passes = d["passes"]
        self.stdv = d["stdv"]
        self.warning = d["warning"]
        self.years = tables.frame([("year", d["years"]), ("deviation", d["deviation"]),
                                   ("cumulative", d["running_sum"])])
        n = len(d["x"])
        self.points = tables.frame([("point", np.arange(1, n + 1, dtype=np.int64)), ("x", d["x"]), ("y", d["y"]),
                                    ("z", d["z"]), ("average", d["average"]), ("term", d["term"]),
                                    ("factor", d["factor"])])
        self.measured = d["measured"]
        self.durations = d["durations"]
        self.residuals = d["residuals"]

    def write(self, folder):
        """Writes the report as "resul" into folder, whole or not at all."""
        _mbfit.write_files(os.fspath(folder), [("resul", self.text.encode("ascii"))])

    def __repr__(self):
        return f"<mbfit.Legacy: {self.passes} passes, STDV {self.stdv:.2f}>"


def legacy(run):
    """mbfit: the established method's passes on a run, and its report
    "resul" (Legacy). Its passes can stop before they converge; fit() gives
    the exact answer beside it. Raises InputError as mbfit reports it."""
    if not isinstance(run, Run):
        raise TypeError("legacy takes a run, not " + type(run).__name__)
    return Legacy(_mbfit.legacy(run.files[INPUT1], run.files[MASSBALN]))
