#!/usr/bin/python3
"""Reads every card file the address book wrote under a folder as the
programs that share its folder read them, and says which they refuse.

Usage: outside_readers.py FOLDER

Each card file (*.vcf; hidden files and folders left out) must be UTF-8 text
that python3-vobject reads as khard does (vobject.readOne, no
quoted-printable soft breaks) into exactly one card, whose every line gives
its value (pictures and keys decoded).
Then khard lists the folders of cards, one address book per folder, with a
configuration and a HOME of their own in a temporary folder: it must list
without an error a card for every UID.

Prints {"files", "cards", "khard", "khardListed", "refused"} as JSON
("khard": whether it is installed; "refused": one text per file or run
refused, naming it and why); exits with 2 when vobject is missing.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import vobject
except ImportError as error:
    sys.stderr.write("vobject is not installed for %s: %s\n" % (sys.executable, error))
    sys.exit(2)


def card_files(root):
    for where, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if name.endswith(".vcf") and not name.startswith("."):
                yield os.path.join(where, name)


def read_as_khard(path):
    """The UID of the one card in the file, as khard takes it; raises with
    why the file is refused."""
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8")
    cards = list(vobject.readComponents(text))
    if len(cards) != 1:
        raise ValueError("%d cards in the file" % len(cards))
    card = vobject.readOne(text)
    for line in card.getChildren():
        line.value  # decoded: a picture's base64, a name's parts
    uid = getattr(card, "uid", None)
    return uid.value if uid is not None else None


def khard_list(folders, with_uid):
    """Runs khard over the folders; (cards listed, refusal or None)."""
    if shutil.which("khard") is None:
        return 0, None
    with tempfile.TemporaryDirectory() as home:
        config = os.path.join(home, "khard.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write("[addressbooks]\n")
            for number, folder in enumerate(folders):
                f.write("[[book%d]]\npath = %s\n" % (number, folder))
            f.write("[general]\ndefault_action = list\neditor = /bin/false\nmerge_editor = /bin/false\n")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local"))
        run = subprocess.run(["khard", "-c", config, "list", "--parsable"], env=env, capture_output=True,
                             text=True)
        if run.returncode != 0:
            return 0, "khard list: exit %d: %s" % (run.returncode, (run.stderr + run.stdout).strip()[-2000:])
        listed = [line for line in run.stdout.splitlines() if line.strip()]
        errors = [line for line in run.stderr.splitlines() if "error" in line.lower() or "could not" in line.lower()]
        if errors:
            return len(listed), "khard list: " + "; ".join(errors[:20])
        if len(listed) < with_uid:
            return len(listed), "khard listed %d cards of %d UIDs" % (len(listed), with_uid)
        return len(listed), None


def main():
    root = sys.argv[1]
    result = {"files": 0, "cards": 0, "khard": shutil.which("khard") is not None, "khardListed": 0, "refused": []}
    folders = set()
    uids = set()
    for path in card_files(root):
        result["files"] += 1
        folders.add(os.path.dirname(path))
        try:
            uid = read_as_khard(path)
            if uid:
                uids.add(uid)
            result["cards"] += 1
        except Exception as error:
            result["refused"].append("%s: %s: %s" % (os.path.relpath(path, root), type(error).__name__, error))
    if folders:
        # khard lists one card per UID, whatever the folders that hold it.
        listed, refusal = khard_list(sorted(folders), len(uids))
        result["khardListed"] = listed
        if refusal:
            result["refused"].append(refusal)
    json.dump(result, sys.stdout, ensure_ascii=False, indent=1)


main()
