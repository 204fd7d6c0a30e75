#!/usr/bin/python3
"""Judges what the import wrote from a vCard file against the file itself,
as python3-vobject reads both.

Usage: vobject_corpus.py MANIFEST
MANIFEST is a JSON list of {"source": vCard file, "store": the address-book
folder the file was imported into alone, "skipped": cards the import said it
skipped}. For each source the cards python3-vobject reads from it (a
byte-order mark taken off first; quoted-printable soft breaks allowed) are
paired with the cards written in the store (by UID, else by name and phone
numbers), and each pair must hold the same names (N, FN), phone numbers,
postal addresses (every component), notes, and the same value for every line
the address book keeps without reading it into a contact field. A card of
the source without a written card counts as lost unless the import said it
skipped as many.

vobject reads a 2.1 card with 3.0 rules (a comma ends a NOTE, "\\n" is a line
break); a 2.1 source card is therefore read here from vobject's own logical
lines with 2.1 rules: quoted-printable and charset decoded, no backslash
escapes but "\\;" between the components of N, ADR and ORG.

Prints {"files", "filesRead", "cards", "problems"} as JSON; exits with 2 when
vobject is missing.
"""
import io
import json
import os
import quopri
import sys

try:
    import vobject
    from vobject import base
except ImportError as error:
    sys.stderr.write("vobject is not installed for %s: %s\n" % (sys.executable, error))
    sys.exit(2)

# The properties the address book reads into a contact's fields (and writes
# from them); every other line is kept as it stands and judged by its value.
INTERPRETED = {
    "VERSION", "UID", "FN", "N", "NICKNAME", "ORG", "TITLE", "BDAY", "X-ALTBDAY", "ANNIVERSARY", "X-ABDATE",
    "TEL", "EMAIL", "URL", "ADR", "X-ABLABEL", "X-ABADR", "X-ABRELATEDNAMES", "RELATED", "X-SOCIALPROFILE",
    "IMPP", "PHOTO", "X-PHONETIC-FIRST-NAME", "X-PHONETIC-MIDDLE-NAME", "X-PHONETIC-LAST-NAME",
    "X-PHONETIC-ORG", "X-MAIDENNAME", "KIND", "X-ADDRESSBOOKSERVER-KIND", "X-ABSHOWAS", "MEMBER",
    "X-ADDRESSBOOKSERVER-MEMBER", "X-JABBER", "X-SKYPE", "X-SKYPE-USERNAME", "X-AIM", "X-YAHOO", "X-MSN",
    "X-ICQ", "X-GADUGADU", "X-QQ", "X-GOOGLE-TALK", "AGENT",
}
COMPOUND = {"N": 5, "ADR": 7, "ORG": 0}


def clean(text):
    """Text as a card can hold it: line breaks as LF, no other control character."""
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    return "".join(c for c in text if c in "\n\t" or (ord(c) >= 0x20 and ord(c) != 0x7F))


def joined(value, separator):
    if isinstance(value, list):
        return separator.join(clean(str(v)) for v in value)
    return clean(str(value))


def vobject_value(line):
    value = line.value
    if isinstance(value, vobject.vcard.Name):
        return ";".join(joined(p, ",") for p in (value.family, value.given, value.additional, value.prefix,
                                                  value.suffix))
    if isinstance(value, vobject.vcard.Address):
        return ";".join(joined(p, ",") for p in (value.box, value.extended, value.street, value.city, value.region,
                                                  value.code, value.country))
    if isinstance(value, bytes):
        return "<%d bytes %s>" % (len(value), value.hex())
    if isinstance(value, list):
        return joined(value, ";" if line.name.upper() == "ORG" else ",")
    return clean(str(value))


def param(params, name):
    """The first value of a parameter in vobject's parsed form: [name,
    value...], or [value] for a bare 2.1 one."""
    for entry in params:
        if len(entry) > 1 and entry[0].upper() == name:
            return entry[1]
    return None


def legacy_value(name, params, value):
    """A 2.1 line's value, read with 2.1 rules."""
    encoding = param(params, "ENCODING")
    if encoding and encoding.upper() == "QUOTED-PRINTABLE":
        data = quopri.decodestring(value.replace("\r\n", "\n").encode("latin-1", "replace"))
        charset = param(params, "CHARSET") or "utf-8"
        try:
            text = data.decode(charset)
        except (LookupError, UnicodeDecodeError):
            text = data.decode("cp1252", "replace")
    else:
        text = value
    if name in COMPOUND:
        parts = [""]
        i = 0
        while i < len(text):
            if text[i] == "\\" and i + 1 < len(text) and text[i + 1] == ";":
                parts[-1] += ";"
                i += 2
                continue
            if text[i] == ";":
                parts.append("")
            else:
                parts[-1] += text[i]
            i += 1
        size = COMPOUND[name]
        if size:
            parts = (parts + [""] * size)[:size]
        return ";".join(clean(p) for p in parts)
    return clean(text)


def split_cards(text):
    """The top-level cards of a file as lists of vobject's logical lines."""
    cards, depth, current = [], 0, []
    for line, number in base.getLogicalLines(io.StringIO(text), allowQP=True):
        name, params, value, group = base.parseLine(line, number)
        name = name.upper()
        if name == "BEGIN" and value.strip().upper() == "VCARD":
            depth += 1
            if depth == 1:
                current = []
                continue
        if name == "END" and value.strip().upper() == "VCARD":
            depth -= 1
            if depth == 0:
                cards.append(current)
                continue
        if depth >= 1:
            current.append((name, params, value, group, depth))
    return cards


class Card:
    """What the judge compares of one card: (name, value) pairs in order,
    and the phone numbers (a tel: URI's number without its scheme)."""

    def __init__(self, lines, numbers):
        self.lines = lines
        self.phones = sorted(numbers)

    def values(self, name):
        return [v for n, v in self.lines if n == name]

    def uid(self):
        uids = self.values("UID")
        if not uids:
            return None
        uid = uids[0].strip()
        if uid.lower().startswith("urn:uuid:"):
            uid = uid[9:].strip()
        return uid

    def is_group(self):
        kinds = self.values("KIND") + self.values("X-ADDRESSBOOKSERVER-KIND")
        return any(k.strip().lower() == "group" for k in kinds)

    def numbers(self):
        return self.phones

    def key(self):
        names = self.values("N") or [""]
        return (names[0], tuple(self.numbers()))

    def may_be(self, written):
        """Whether `written` may be this card, by its numbers and the name
        parts and formatted name this card has (a card without N is written
        with one made from its FN)."""
        if written.numbers() != self.numbers():
            return False
        for name in ("N", "FN"):
            mine = [v.strip() for v in self.values(name)]
            if mine and [v.strip() for v in written.values(name)][:1] != mine[:1]:
                return False
        return True


def number(value, as_text):
    value = value.strip()
    if not as_text and value.lower().startswith("tel:"):
        value = value[4:].strip()
    return value


def vobject_card(component):
    children = list(component.getChildren())
    numbers = [number(vobject_value(line), any(v.lower() == "text" for v in line.params.get("VALUE", [])))
               for line in children if line.name.upper() == "TEL"]
    return Card([(line.name.upper(), vobject_value(line)) for line in children], numbers)


def legacy_card(lines):
    values = [(name, legacy_value(name, params, value)) for name, params, value, group, depth in lines
              if depth == 1]
    return Card(values, [number(v, True) for n, v in values if n == "TEL"])


def read_source(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    # Bytes that are no UTF-8 text, and control characters, are read by
    # rules of the address book's own that vobject does not share: such
    # files judge nothing.
    if any(b < 0x20 and b not in b"\t\r\n" or b == 0x7F for b in data):
        raise ValueError("control characters")
    text = data.decode("utf-8")
    components = list(vobject.readComponents(text, allowQP=True))
    raw = split_cards(text)
    if len(raw) != len(components):
        raise ValueError("vobject reads %d cards where its lines give %d" % (len(components), len(raw)))
    cards = []
    for component, lines in zip(components, raw):
        versions = [value.strip() for name, params, value, group, depth in lines if name == "VERSION"]
        cards.append(legacy_card(lines) if versions[:1] == ["2.1"] else vobject_card(component))
    return cards


def read_store(folder):
    cards = []
    for where, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if name.endswith(".vcf") and not name.startswith("."):
                with open(os.path.join(where, name), encoding="utf-8", newline="") as f:
                    cards.extend(vobject_card(c) for c in vobject.readComponents(f.read()))
    return cards


def compare(source, written, where, problems):
    def differ(what, want, got):
        problems.append("%s: %s: the source has %r, the written card %r" % (where, what, want, got))

    for name in ("N", "FN"):
        want = source.values(name)
        if want:
            got = written.values(name)
            strip = (lambda v: v.strip()) if name == "FN" else (lambda v: v)
            if not got or strip(got[0]) != strip(want[0]):
                differ(name, want[0], got[0] if got else None)
    if source.numbers() != written.numbers():
        differ("phone numbers", source.numbers(), written.numbers())
    for name in ("ADR", "NOTE"):
        if sorted(source.values(name)) != sorted(written.values(name)):
            differ(name, sorted(source.values(name)), sorted(written.values(name)))
    kept = [(n, v) for n, v in source.lines if n not in INTERPRETED and n not in ("NOTE",)]
    have = list(written.lines)
    for line in kept:
        # vobject reads no data: URI (it stops at the comma): inline data
        # written so cannot be judged here.
        if line[1].startswith("<") and any(n == line[0] and v.startswith("data:") for n, v in have):
            continue
        if line in have:
            have.remove(line)
        else:
            differ("the kept line " + line[0], line[1], written.values(line[0]))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        manifest = json.load(f)
    result = {"files": 0, "filesRead": 0, "cards": 0, "problems": []}
    problems = result["problems"]
    for entry in manifest:
        result["files"] += 1
        source_name = os.path.basename(entry["source"])
        try:
            sources = [c for c in read_source(entry["source"]) if not c.is_group()]
        except Exception:
            continue  # a file vobject cannot read judges nothing
        result["filesRead"] += 1
        written = [c for c in read_store(entry["store"]) if not c.is_group()]
        unpaired = []
        for card in sources:
            uid = card.uid()
            match = next((w for w in written if uid and w.uid() == uid), None)
            if match is None:
                unpaired.append(card)
                continue
            written.remove(match)
            result["cards"] += 1
            compare(card, match, "%s, UID %s" % (source_name, uid), problems)
        pairs = []
        for card in unpaired:
            same = [w for w in written if card.may_be(w)]
            if len(same) == 1 and sum(1 for c in unpaired if c.may_be(same[0])) == 1:
                pairs.append((card, same[0]))
        for card, match in pairs:
            unpaired.remove(card)
            result["cards"] += 1
            compare(card, match, "%s, card %r" % (source_name, card.key()[0]), problems)
        if len(unpaired) > entry["skipped"]:
            problems.append("%s: %d cards vobject reads were neither written nor said to be skipped (%s)" %
                            (source_name, len(unpaired) - entry["skipped"],
                             "; ".join(repr(c.key()) for c in unpaired)))
    json.dump(result, sys.stdout, ensure_ascii=False, indent=1)


main()
