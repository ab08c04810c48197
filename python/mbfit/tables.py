"""Tables between the suite's CSV texts and Python: DataFrames where pandas
is installed, otherwise dicts of numpy arrays (texts as lists of str)."""

import math
import numbers

import numpy as np

from . import _mbfit

try:
    import pandas
except ImportError:  # pragma: no cover - exercised by the tests through use_pandas
    pandas = None

# The columns of mbstat's tables that hold whole numbers ("i") and texts
# ("s"), as mbstat declares them; every other column is float64, an empty
# field NaN.
STAT_KINDS = _mbfit.stat_column_kinds()


def use_pandas():
    """Whether tables are given as pandas DataFrames."""
    return pandas is not None


def frame(columns):
    """A table from (name, values) pairs in order: a DataFrame, or a dict."""
    if pandas is not None:
        return pandas.DataFrame({name: values for name, values in columns})
    return {name: values if isinstance(values, np.ndarray) else list(values) for name, values in columns}


def read_csv(text, file, kinds=None, other="?"):
    """A CSV text as a table; kinds maps column names to 'i', 'f' or 's'
    (whole numbers, numbers, texts), other is the rest's ('?': each as its
    fields are)."""
    return frame(_mbfit.csv_columns(text, file, kinds or {}, other))


def stat_table(text, file):
    """One of mbstat's tables, its columns typed by name."""
    return read_csv(text, file, STAT_KINDS, "f")


def number_text(v):
    """A finite float as the shortest text that reads back as the same
    double; a whole number as one (a year stays a year)."""
    return str(int(v)) if v.is_integer() and abs(v) < 2**53 else repr(v)


def _columns_of(table):
    if pandas is not None and isinstance(table, pandas.DataFrame):
        return [(str(name), table[name].to_numpy()) for name in table.columns]
    if hasattr(table, "items"):
        return [(str(name), np.asarray(values)) for name, values in table.items()]
    raise TypeError("a table is a DataFrame or a mapping of column names to values, not " + type(table).__name__)


def _field(v):
    if v is None:
        return ""
    if isinstance(v, (bool, np.bool_)):
        return "1" if v else "0"
    if isinstance(v, numbers.Integral):
        return str(int(v))
    if isinstance(v, numbers.Real):
        return "" if math.isnan(float(v)) else number_text(float(v))
    if isinstance(v, np.datetime64):
        return "" if np.isnat(v) else np.datetime_as_string(v, unit="D")
    if hasattr(v, "isoformat"):  # datetime, date, pandas.Timestamp
        if pandas is not None and v is pandas.NaT:
            return ""
        text = v.isoformat()
        return text[:10] if text[10:].strip("T0:.") == "" else text
    text = str(v)
    if any(c in text for c in ',;"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def csv_text(table):
    """A table as CSV bytes, every number in the shortest text that reads
    back as the same double, a missing value as an empty field."""
    columns = _columns_of(table)
    if not columns:
        raise ValueError("the table has no columns")
    rows = len(columns[0][1])
    if any(len(values) != rows for _, values in columns):
        raise ValueError("the table's columns are not all of one length")
    lines = [",".join(_field(name) for name, _ in columns)]
    for r in range(rows):
        lines.append(",".join(_field(values[r]) for _, values in columns))
    return ("\n".join(lines) + "\n").encode("utf-8")
