#!/usr/bin/python3
"""Prints the first sheet of an .xls workbook, as python3-xlrd reads it, as JSON:
{"nrows": n, "ncols": m, "rows": [[cell text, ...], ...]}. Numbers print as
xlrd gives them. Exits with 2 when xlrd is missing, 1 when the file is unreadable.
"""
import json
import sys

try:
    import xlrd
except ImportError as error:  # the calling test must fail, not skip
    sys.stderr.write("xlrd is not installed for %s: %s\n" % (sys.executable, error))
    sys.exit(2)

try:
    sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
except Exception as error:
    sys.stderr.write("cannot read %s: %s\n" % (sys.argv[1], error))
    sys.exit(1)
rows = [[str(sheet.cell_value(r, c)) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
json.dump({"nrows": sheet.nrows, "ncols": sheet.ncols, "rows": rows}, sys.stdout, ensure_ascii=False)
