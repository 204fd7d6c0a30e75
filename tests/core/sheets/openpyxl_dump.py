#!/usr/bin/python3
"""Reads the first visible sheet of an .xlsx workbook with python3-openpyxl and
prints its cells as JSON.

    openpyxl_dump.py FILE

Prints {"cells": [{"row", "col" (0-based), "type", "value", "format"}, ...],
"hiddenRows": [0-based rows marked hidden]} for every cell that holds a value, where type is "text", "number",
"boolean", "date" or "error" (openpyxl's own reading of the cell) and
format the cell's number-format code. Exits with 2 when openpyxl is missing
and 1 when the file cannot be read.
"""
import datetime
import json
import sys
import warnings

try:
    import openpyxl
except ImportError as error:  # the test must fail, not skip
    sys.stderr.write("openpyxl is not installed for %s: %s\n" % (sys.executable, error))
    sys.exit(2)


def main():
    warnings.simplefilter("ignore")  # "no default style" and the like
    try:
        # A formula cell as the value its writer computed, as a spreadsheet shows it.
        book = openpyxl.load_workbook(sys.argv[1], data_only=True)
    except Exception as error:
        sys.stderr.write("openpyxl could not read %s: %s\n" % (sys.argv[1], error))
        sys.exit(1)
    sheet = next(s for s in book.worksheets if s.sheet_state == "visible")
    cells = []
    for row in sheet.iter_rows():
        for cell in row:
            value = cell.value
            if value is None:
                continue
            if isinstance(value, bool):
                kind = "boolean"
            elif isinstance(value, (int, float)):
                kind = "number"
            elif isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                kind, value = "date", str(value)
            elif cell.data_type == "e":
                kind = "error"
            else:
                kind = "text"
            cells.append({"row": cell.row - 1, "col": cell.column - 1, "type": kind, "value": value,
                          "format": cell.number_format})
    hidden = sorted(r - 1 for r, d in sheet.row_dimensions.items() if d.hidden)
    json.dump({"cells": cells, "hiddenRows": hidden}, sys.stdout)


if __name__ == "__main__":
    main()
