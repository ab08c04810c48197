"""mbfit: the suite's fits of point (stake) mass-balance measurements, in Python.

The same code as the tools, called directly:

    run = mbfit.prep("wgms-points.csv")          # mbprep: a run from a stake table
    run = mbfit.read("folder")                   # or the two input files of a folder
    f = mbfit.fit(run, points="altitude")        # mbstat: f.years, f.points, f.residuals, f.profile, ...
    report = mbfit.legacy(run)                   # mbfit: the report "resul" (report.text)
    mbfit.prep_seasons("wgms-points.csv").write("layout")   # mbprep --seasons
    s = mbfit.fit_seasons("layout")              # mbstat --seasons: s.table, s.fits["winter"], ...

Tables are pandas DataFrames where pandas is installed, dicts of numpy
arrays otherwise, with the column names of mbstat(1). Errors in the input
raise mbfit.InputError, which carries the file, line and column the tools
name. What the tools warn of is issued as an mbfit.DataWarning (and kept in
Run.warnings), which the warnings module can show, record or turn into an
error.
"""

from . import _mbfit
from .errors import DataWarning, InputError
from .fit import Fit, Legacy, fit, legacy
from .run import Run, geodetic, hypsometry, prep, read
from .seasons import Seasons, SeasonsFit, fit_seasons, prep_seasons

__version__ = _mbfit.version
have_gdal = _mbfit.have_gdal

__all__ = ["DataWarning", "InputError", "Fit", "Legacy", "Run", "Seasons", "SeasonsFit", "fit", "fit_seasons", "geodetic",
           "hypsometry", "legacy", "prep", "prep_seasons", "read", "have_gdal"]
