"""The exception for input the suite cannot take, and the warning for input
it takes but doubts."""

import re

# A warning is the tools' text alone: its column, where it names one, is
# read from it.
_TABLE_COLUMN = re.compile(r"^column ([^:]+):")


class InputError(ValueError):
    """Input that cannot be read or modelled, as the tools report it.

    Attributes:
        file: the file (or table) at fault, as the tools name it.
        line: its 1-based line, or None when the fault is not on one line.
        column: where the fault is in one column, as the tools give it: a
            table's column by its name (a str), or the position of a value in
            a record of "massbaln" (an int, 1 for the first year column);
            else None.
        row: for a stake table given as a DataFrame, the row's position
            (0 for the first row); else None.
        message: what is wrong, in the tools' words.

    str(error) is the tools' diagnostic without the program's name:
    "massbaln:14: point 3, durations, year 1993 (column 5): ...".
    """

    def __init__(self, message, file, line=0, column=None):
        self.message = message
        self.file = file
        self.line = line if line else None
        self.row = None
        self.column = column
        super().__init__(self._diagnostic())

    def _diagnostic(self):
        where = self.file if self.line is None else f"{self.file}:{self.line}"
        return f"{where}: {self.message}"

    def __reduce__(self):
        return (InputError, (self.message, self.file, self.line or 0, self.column))


class DataWarning(UserWarning):
    """A reading or file the tools take but warn of (mbprep's checks, mbfit's
    linked groups), issued with warnings.warn and kept in Run.warnings.

    Attributes:
        message: what is suspect, in the tools' words.
        file: the table or file it is in, or None.
        line: its 1-based line, or None.
        row: for a stake table given as a DataFrame, the row's position
            (0 for the first row); else None.
        column: the table's column the message names, or None.

    str(warning) is the message, after "file:line: " where they are known.
    """

    def __init__(self, message, file=None, line=None, row=None):
        self.message = message
        self.file = file
        self.line = line
        self.row = row
        found = _TABLE_COLUMN.search(message)
        self.column = found.group(1) if found else None
        super().__init__(self._text())

    def _text(self):
        if self.file is None:
            return self.message
        return f"{self.file}:{self.line}: {self.message}" if self.line else f"{self.file}: {self.message}"

    def __reduce__(self):
        return (DataWarning, (self.message, self.file, self.line, self.row))
