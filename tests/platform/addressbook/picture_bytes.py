#!/usr/bin/python3
"""The picture of every card in a folder of cards, as python3-vobject and
khard each read it.

Usage: picture_bytes.py FOLDER

Reads each card file (*.vcf) of FOLDER with vobject (as khard does:
vobject.readOne) and loads FOLDER as a khard address book (khard's own
VdirAddressBook, the code its commands read cards with). Prints, per card
UID, {"file", "vobject", "khard"}: the PHOTO's bytes in hex as each read
them ("" for a card without a picture, the text itself for a picture that is
no base64 data); "khard" is null when khard is not installed. Exits with 2
when vobject is missing.
"""
import json
import os
import sys

try:
    import vobject
except ImportError as error:
    sys.stderr.write("vobject is not installed for %s: %s\n" % (sys.executable, error))
    sys.exit(2)

try:
    from khard import address_book
except ImportError:
    address_book = None


def picture(card):
    photo = getattr(card, "photo", None)
    if photo is None:
        return ""
    value = photo.value
    return value.hex() if isinstance(value, bytes) else str(value)


def main():
    folder = sys.argv[1]
    out = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".vcf") or name.startswith("."):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            card = vobject.readOne(f.read())
        out[card.uid.value] = {"file": name, "vobject": picture(card), "khard": None}
    if address_book is not None:
        book = address_book.VdirAddressBook("book", folder)
        book.load()
        for uid, contact in book.contacts.items():
            out.setdefault(uid, {"file": None, "vobject": None})["khard"] = picture(contact.vcard)
    json.dump(out, sys.stdout)


main()
