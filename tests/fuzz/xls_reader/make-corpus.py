#!/usr/bin/python3
"""Writes the seeds that are lists of cells (see tests/fuzz/SheetCells.h) into
corpus/ here and, after the line "cells", into ../xlsx_reader/corpus/: a
group-message sheet's cells, texts in several scripts, numbers at the
writer's edges, empty cells, texts whose words stand apart by blanks, tabs and
line breaks (runs of their own in a rich text), and texts of whitespace alone."""
import os
import struct

UNITS, UTF8, WHOLE, DECIMAL, BOOLEAN = range(5)


def cell(kind, value):
    if kind == UNITS:
        data = value.encode("utf-16-le") if isinstance(value, str) else value
    elif kind == UTF8:
        data = value.encode("utf-8") if isinstance(value, str) else value
    elif kind == WHOLE:
        data = struct.pack("<i", value)
    elif kind == DECIMAL:
        data = struct.pack("<iB", value[0], value[1] - 1)
    else:
        data = bytes([1 if value else 0])
    return bytes([kind, len(data)]) + data


def seed(name, columns, cells):
    here = os.path.dirname(os.path.abspath(__file__))
    data = bytes([columns - 1]) + b"".join(cell(k, v) for k, v in cells)
    with open(os.path.join(here, "corpus", name), "wb") as f:
        f.write(data)
    os.makedirs(os.path.join(here, "..", "xlsx_reader", "corpus"), exist_ok=True)
    with open(os.path.join(here, "..", "xlsx_reader", "corpus", name), "wb") as f:
        f.write(b"cells\n" + data)


seed("cells-group-message.bin", 3, [
    (UTF8, "Message"), (UTF8, "Hi {FirstName}, your code is {Code}"), (UTF8, ""),
    (UTF8, "To"), (UTF8, ""), (UTF8, ""),
    (UTF8, "FirstName"), (UTF8, "Mobile"), (UTF8, "Code"),
    (UTF8, "José"), (UTF8, "+61 412 345 678"), (DECIMAL, (126, 1)),
    (UNITS, "Zoë"), (WHOLE, 5551234), (BOOLEAN, True)])
seed("cells-scripts.bin", 2, [
    (UTF8, "Müller"), (UNITS, "Мария"), (UTF8, "山田太郎"), (UNITS, "😀 emoji"),
    (UNITS, b"\x00\xd8"), (UTF8, "line\r\nbreak\ttab"), (UNITS, "x" * 120), (UTF8, "")])
seed("cells-numbers.bin", 4, [
    (WHOLE, 0), (WHOLE, -1), (WHOLE, 999999999), (WHOLE, -2147483648),
    (WHOLE, 536870911), (WHOLE, 536870912), (DECIMAL, (-5, 3)), (DECIMAL, (2147483647, 6)),
    (DECIMAL, (1, 6)), (DECIMAL, (100, 2)), (BOOLEAN, False), (BOOLEAN, True)])
seed("cells-blank-runs.bin", 2, [
    (UTF8, "Ann Smith"), (UNITS, "Hello {Name},\nthe court\tis booked"),
    (UTF8, " "), (UNITS, "\t"), (UTF8, "\n"), (UNITS, "  two  blanks  "),
    (UTF8, "a \n\t b"), (UNITS, " ")])
