#!/usr/bin/python3
"""Reads an .xls workbook with xlrd and prints what it found as JSON.

    xlrd_dump.py FILE [--records]

Prints {"log": xlrd's warnings, "names": [...], "sheets": [...]} where each
sheet lists its non-empty cells with type, value, XF index, number format,
whether xlrd takes that format for a date, and the wrap flag (an error cell
also its text, as xlrd names the code), plus the column widths. With --records it also lists the Workbook stream's records as
[offset, type, length, body in hex], read through xlrd's compound-file reader.
Exits with 2 when xlrd is missing and 1 when the file cannot be read.
"""
import io
import json
import re
import struct
import sys

try:
    import xlrd
    from xlrd import compdoc
    from xlrd import formatting
except ImportError as error:  # the test must fail, not skip
    sys.stderr.write("xlrd is not installed for %s: %s\n" % (sys.executable, error))
    sys.exit(2)

CELL_TYPES = {
    xlrd.XL_CELL_TEXT: "text",
    xlrd.XL_CELL_NUMBER: "number",
    xlrd.XL_CELL_DATE: "date",
    xlrd.XL_CELL_BOOLEAN: "boolean",
    xlrd.XL_CELL_ERROR: "error",
}


def names(book):
    out = []
    for name in book.name_obj_list:
        entry = {"name": name.name}
        try:
            _, rlo, rhi, clo, chi = name.area2d(clipped=False)
            entry["area"] = [rlo, rhi, clo, chi]
        except Exception as error:  # reported, not fatal: the test decides
            entry["error"] = str(error)
        out.append(entry)
    return out


def sheet_dump(book, sheet):
    cells = []
    skipped = re.compile(b"[^%c%c]" % (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK))
    for r in range(sheet.nrows):
        # Finds the non-empty cells of a row without a Python loop over all
        # of its columns: a sheet may have 65,536 rows of 256.
        for match in skipped.finditer(bytes(sheet.row_types(r))):
            c = match.start()
            cell = sheet.cell(r, c)
            xf = book.xf_list[cell.xf_index]
            fmt = book.format_map[xf.format_key]
            entry = {
                "row": r,
                "col": c,
                "type": CELL_TYPES.get(cell.ctype, str(cell.ctype)),
                "value": cell.value,
                "xf": cell.xf_index,
                "format": fmt.format_str,
                "dateFormat": fmt.type == formatting.FDT,
                "wrap": bool(xf.alignment.text_wrapped),
            }
            if cell.ctype == xlrd.XL_CELL_ERROR:
                entry["text"] = xlrd.error_text_from_code.get(cell.value, "?")
            cells.append(entry)
    widths = {str(c): info.width for c, info in sheet.colinfo_map.items()}
    return {"name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols,
            "cells": cells, "widths": widths}


def records(data, log):
    doc = compdoc.CompDoc(data, logfile=log)
    stream = bytes(doc.get_named_stream("Workbook"))
    out = []
    pos = 0
    while pos + 4 <= len(stream):
        rtype, length = struct.unpack("<HH", stream[pos:pos + 4])
        if rtype == 0 and length == 0:  # the zero padding after the last EOF
            break
        out.append([pos, rtype, length, stream[pos + 4:pos + 4 + length].hex()])
        pos += 4 + length
    return {"streamLength": len(stream), "list": out}


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    log = io.StringIO()
    try:
        book = xlrd.open_workbook(file_contents=data, formatting_info=True, logfile=log)
    except Exception as error:
        sys.stderr.write("xlrd could not read %s: %s\n" % (path, error))
        sys.exit(1)
    out = {
        "names": names(book),
        "sheets": [sheet_dump(book, s) for s in book.sheets()],
    }
    if "--records" in sys.argv[2:]:
        out["records"] = records(data, log)
    out["log"] = log.getvalue()
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
