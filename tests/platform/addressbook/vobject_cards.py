#!/usr/bin/python3
"""Reads every card file (*.vcf, hidden folders left out) under a folder with
python3-vobject and prints what it read as one JSON list: per file its name,
the number of cards in it, and each line of the first card as
{"name", "group", "params", "value"} (a name's and an address's parts joined
by ";", several values of one part by ","). A file vobject refuses gets its
"error" instead. Exits with 2 when vobject is missing.
"""
import json
import os
import sys

try:
    import vobject
except ImportError as error:
    sys.stderr.write("vobject is not installed for %s: %s\n" % (sys.executable, error))
    sys.exit(2)


def part(value):
    """A name's or address's part: several values joined by ","."""
    return ",".join(str(v) for v in value) if isinstance(value, list) else str(value)


def text(name, value):
    if isinstance(value, vobject.vcard.Name):
        return ";".join(part(p) for p in (value.family, value.given, value.additional, value.prefix, value.suffix))
    if isinstance(value, vobject.vcard.Address):
        return ";".join(part(p) for p in (value.box, value.extended, value.street, value.city, value.region,
                                           value.code, value.country))
    if isinstance(value, bytes):
        return "<%d bytes>" % len(value)
    if isinstance(value, list):
        return (";" if name == "ORG" else ",").join(str(v) for v in value)
    return str(value)


out = []
for folder, dirs, files in os.walk(sys.argv[1]):
    dirs[:] = sorted(d for d in dirs if not d.startswith("."))
    for name in sorted(files):
        if not name.endswith(".vcf") or name.startswith("."):
            continue
        path = os.path.join(folder, name)
        entry = {"file": os.path.relpath(path, sys.argv[1])}
        try:
            with open(path, encoding="utf-8", newline="") as f:
                cards = list(vobject.readComponents(f.read()))
            entry["cards"] = len(cards)
            entry["lines"] = [{"name": line.name, "group": line.group or "",
                               "params": {k: list(v) for k, v in line.params.items()},
                               "value": text(line.name, line.value)}
                              for line in cards[0].getChildren()] if cards else []
        except Exception as error:
            entry["error"] = "%s: %s" % (type(error).__name__, error)
        out.append(entry)
json.dump(out, sys.stdout, ensure_ascii=False)
