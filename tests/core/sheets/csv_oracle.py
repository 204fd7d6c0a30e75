#!/usr/bin/python3
"""Reads a CSV file with Python's csv module and prints its records as JSON.

    csv_oracle.py FILE

The encoding follows the byte-order mark as the program's reader decides it
(FF FE: UTF-16 little-endian; EF BB BF: UTF-8; none: 8-bit text, whose bytes
are kept as they are), and the reader's two rules are applied where they
differ from the csv module's:
  1. CR LF is one LF, inside quotes too;
  2. blanks at the start of a field are dropped (skipinitialspace).
A quote inside a field that does not begin with one is a character of the
field under both. How records are counted differs as well: an empty line is a record of one
empty field, but a last record that is empty adds none (a final line break
adds no record).
Prints {"rows": [[field as hex of its bytes in the file's encoding, ...], ...]}.
Exits with 1 when the csv module cannot read the file (strict mode).
"""
import csv
import io
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if data.startswith(b"\xff\xfe"):
        encoding = "utf-16-le"
        body = data[2:len(data) - (len(data) % 2)]
    elif data.startswith(b"\xef\xbb\xbf"):
        encoding, body = "latin-1", data[3:]
    else:
        encoding, body = "latin-1", data
    text = body.decode(encoding)
    reader = csv.reader(io.StringIO(text, newline=""), skipinitialspace=True, strict=True)
    try:
        rows = [[field.replace("\r\n", "\n") for field in row] if row else [""] for row in reader]
    except csv.Error as error:
        sys.stderr.write("csv could not read %s: %s\n" % (sys.argv[1], error))
        sys.exit(1)
    if rows and rows[-1] == [""]:
        rows.pop()
    json.dump({"rows": [[field.encode(encoding).hex() for field in row] for row in rows]}, sys.stdout)


if __name__ == "__main__":
    main()
