#!/usr/bin/python3
"""Reads the benchmark's tables with other programs, for comparison.

    TABULINK_BENCH_CORPUS=/tmp/corpus build/bench/bench/bench_sheets
    /usr/bin/python3 bench/others.py /tmp/corpus

Every cell of table-10000 and table-60000 (and of formatted-60000 and its
General twin formatted-twin-60000, in .xls and .xlsx) is read, as
bench_sheets reads them: .xls with python3-xlrd, .csv with Python's csv module, .xlsx with
python3-openpyxl in read-only mode (each when installed). Prints the best of a
few runs in cells per second.

    /usr/bin/python3 bench/others.py --once csv|xls|xlsx FILE

reads FILE once so and prints the number of cells: bench_sheets times this
whole process, start-up included, beside its own reader's.
"""

import csv
import os
import sys
import time


def best(read, runs=3):
    fastest, cells = None, 0
    for _ in range(runs):
        start = time.perf_counter()
        cells = read()
        took = time.perf_counter() - start
        fastest = took if fastest is None else min(fastest, took)
    return fastest, cells


def read_csv(path):
    def run():
        cells = 0
        with open(path, newline='', encoding='utf-8') as f:
            for row in csv.reader(f):
                for _field in row:
                    cells += 1
        return cells
    return run


def read_xls(path):
    import xlrd

    def run():
        book = xlrd.open_workbook(path, on_demand=True)
        sheet = book.sheet_by_index(0)
        cells = 0
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                sheet.cell_value(r, c)
                cells += 1
        book.release_resources()
        return cells
    return run


def read_xlsx(path):
    import openpyxl

    def run():
        book = openpyxl.load_workbook(path, read_only=True)
        cells = 0
        for row in book.worksheets[0].iter_rows(values_only=True):
            for _value in row:
                cells += 1
        book.close()
        return cells
    return run


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--once':
        readers = {'csv': read_csv, 'xls': read_xls, 'xlsx': read_xlsx}
        print(readers[sys.argv[2]](sys.argv[3])())
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    readers = [('csv', 'csv module', read_csv), ('xls', 'python3-xlrd', read_xls),
               ('xlsx', 'python3-openpyxl', read_xlsx)]
    tables = ['table-10000', 'table-60000', 'formatted-60000', 'formatted-twin-60000']
    for table in tables:
        for extension, name, reader in readers:
            if table.startswith('formatted') and extension == 'csv':
                continue
            path = os.path.join(folder, '%s.%s' % (table, extension))
            if not os.path.exists(path):
                print('%-6s %-20s: %s missing (run bench_sheets with TABULINK_BENCH_CORPUS)' % (extension, table, path))
                continue
            try:
                took, cells = best(reader(path))
            except ImportError:
                print('%-6s %-20s: %s not installed' % (extension, table, name))
                continue
            print('%-6s %-20s: %-17s %8.1f ms  %6.2f M cells/s' % (extension, table, name, took * 1000,
                                                                       cells / took / 1e6))


if __name__ == '__main__':
    main()
