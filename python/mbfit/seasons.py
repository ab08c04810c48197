"""The seasons fitted together: a seasons layout (mbprep --seasons) and
its joint fit (mbstat --seasons), in Python."""

import os

from . import _mbfit
from . import tables
from .errors import InputError
from .fit import _FIT_OPTIONS, Fit
from .run import _PREP_OPTIONS, Run, _option_args, _python_spelling

SEASONS = ("annual", "winter", "summer")
SITES = "seasons.csv"
TABLE = "stat/seasons.csv"
WGMS = "stat/wgms/mass_balance.csv"


class Seasons:
    """A seasons layout: a run for each balance code with readings, their
    sites formed once over the readings of all three, and the map between
    them.

    Attributes:
        runs: the runs by season ("annual", "winter", "summer"), those with
            readings; each a Run as prep() gives it.
        sites: seasons.csv, one row a site: its point in each season's run
            (NaN where it has none there).
        files: every file's text by its path in the layout (bytes).
    """

    def __init__(self, files):
        self.files = dict(files)
        self.runs = {}
        for season in SEASONS:
            own = {name[len(season) + 1:]: text for name, text in self.files.items() if name.startswith(season + "/")}
            if own:
                self.runs[season] = Run(own)
        self.sites = tables.read_csv(self.files[SITES], SITES, {"site": "i", "point_ids": "s"}, "f")

    def write(self, folder, force=False):
        """Writes the layout into folder (made where missing), all or none,
        seasons.csv last; a file of the same name is replaced only with
        force. fit_seasons(folder) then fits it."""
        folder = os.fspath(folder)
        existing = [n for n in self.files if os.path.lexists(os.path.join(folder, n))]
        if existing and not force:
            raise FileExistsError(", ".join(existing[:3]) + (" and more" if len(existing) > 3 else "") + " in " +
                                  folder + " exist already; force=True replaces them")
        names = [n for n in self.files if n != SITES] + [SITES]
        _mbfit.write_files(folder, [(n, self.files[n]) for n in names])

    def __repr__(self):
        return f"<mbfit.Seasons {', '.join(self.runs)}: {len(self.sites['site'])} sites>"


def prep_seasons(table, **options):
    """mbprep --seasons: the annual, winter and summer readings of a stake
    table prepared together (see prep() for the table and the options; no
    code). Returns a Seasons layout; write it to a folder, then
    fit_seasons(folder)."""
    if "code" in options:
        raise TypeError("prep_seasons prepares the annual, winter and summer readings: no code")
    args = _option_args(options, _PREP_OPTIONS)
    try:
        if isinstance(table, (str, bytes, os.PathLike)):
            result = _mbfit.prepare_seasons(os.fsdecode(table), None, args)
        else:
            result = _mbfit.prepare_seasons("DataFrame", tables.csv_text(table), args)
    except InputError as e:
        e.message = _python_spelling(e.message)
        e.args = (e._diagnostic(),)
        raise
    return Seasons(dict(result["texts"]))


class SeasonsFit:
    """mbstat --seasons of a layout folder: the seasons fitted together.

    Attributes:
        table: stat/seasons.csv, one row a year of any season: each
            season's glacier-wide balance (with a hypsometry) or year
            deviation, with its standard error, and the readings ending
            that year; the annual is winter plus summer.
        wgms_balance: with a hypsometry, stat/wgms/mass_balance.csv, the
            database's mass-balance table: the whole glacier and its bands,
            winter, summer and annual in one row a year and band (else None).
        fits: each season's tables by season, a Fit each (its season's
            balance in the joint fit).
        texts: every file's text by its path in the layout (bytes).
        folder: the layout's folder.
    """

    def __init__(self, folder, texts):
        self.folder = folder
        self.texts = dict(texts)
        self.table = tables.stat_table(self.texts[TABLE], TABLE)
        # With a hypsometry: the database's table of all three balances.
        self.wgms_balance = tables.stat_table(self.texts[WGMS], WGMS) if WGMS in self.texts else None
        self.fits = {}
        for season in SEASONS:
            prefix = season + "/stat/"
            own = {n[len(prefix):]: t for n, t in self.texts.items() if n.startswith(prefix)}
            if own:
                f = Fit.__new__(Fit)
                f.__setstate__({"texts": own, "messages": []})
                self.fits[season] = f

    def write(self):
        """Writes every season's stat/ and stat/seasons.csv into the layout's
        folder, all or none, as mbstat --seasons does."""
        names = [n for n in self.texts if n != TABLE] + [TABLE]
        _mbfit.write_files(self.folder, [(n, self.texts[n]) for n in names])

    def __repr__(self):
        return f"<mbfit.SeasonsFit {', '.join(self.fits)}: {len(self.table['year'])} years>"


def fit_seasons(folder, **options):
    """mbstat --seasons: the folders of a seasons layout (written by
    mbprep --seasons or Seasons.write) fitted together by the altitude
    model, winter and summer each with its own profile, year terms and
    variances, an annual reading their sum. Options as fit()'s (not points,
    nor weights="uncertainty"), hypsometry and geodetic (paths; by default
    the layout's own, as mbstat --seasons finds them). With a geodetic
    balance, the layout's table is calibrated to it (SeasonsFit.texts'
    "stat/calibration.csv", and seasons.csv's calibrated columns). Returns a
    SeasonsFit, written nowhere until .write()."""
    spellings = {k: v for k, v in _FIT_OPTIONS.items() if k != "points"}
    spellings["hypsometry"] = "--hypsometry"
    spellings["geodetic"] = "--geodetic"
    args = _option_args(options, spellings)
    folder = os.fspath(folder)
    result = _mbfit.fit_seasons(folder, args)
    return SeasonsFit(folder, result["texts"])
