#!/usr/bin/env bash
# Makes the seed archives of the zip and mail-sheet fuzzers with other
# programs' zip writers: Info-ZIP's zip and Python's zipfile (through
# tests/core/util/zip_tool.py). Run once by hand; the files are committed.
#
#   tests/fuzz/zip_unpack/make-corpus.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tests="$(cd "$here/../.." && pwd)"
zips="$here/corpus"
mails="$tests/fuzz/mail_sheet/corpus"
tool="$tests/core/util/zip_tool.py"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$zips" "$mails"

py() { /usr/bin/python3 "$tool" make "$1" "$2"; }

# --- Info-ZIP's zip ---
mkdir -p "$scratch/tree/sheets/deeper" "$scratch/tree/empty"
printf 'Name,Mobile\r\nAnn,+15550001\r\n' > "$scratch/tree/sheets/list.csv"
printf 'plain text' > "$scratch/tree/sheets/deeper/notes.txt"
head -c 3000 /dev/zero | tr '\0' 'z' > "$scratch/tree/repeated.bin"
ln -s sheets/list.csv "$scratch/tree/link-to-list"
ln -s /etc/hostname "$scratch/tree/link-outside"
(cd "$scratch/tree" && zip -q -r "$zips/zip-tree.zip" sheets empty repeated.bin)
(cd "$scratch/tree" && zip -q -r -y "$zips/zip-links.zip" sheets link-to-list link-outside)
(cd "$scratch/tree" && zip -q -0 "$zips/zip-stored.zip" sheets/list.csv repeated.bin)

# --- Python's zipfile: names and kinds zip would not write ---
py "$zips/py-dotdot.zip" '[{"name": "ok.txt", "text": "x"}, {"name": "../up.txt", "text": "x"},
                           {"name": "a/../../up2.txt", "text": "y"}]'
py "$zips/py-absolute.zip" '[{"name": "/tmp/fuzz-zip-absolute.txt", "text": "x"}]'
py "$zips/py-backslashes.zip" '[{"name": "dir\\sub\\file.txt", "text": "x"}, {"name": "..\\up.txt", "text": "x"},
                                {"name": "C:\\drive.txt", "text": "x"}]'
py "$zips/py-link-then-through.zip" '[{"name": "link", "link": "/tmp"}, {"name": "link/through.txt", "text": "x"}]'
py "$zips/py-bomb.zip" '[{"name": "ok.txt", "text": "x"}, {"name": "zeros.bin", "zeros": 1048576}]'
py "$zips/py-file-then-folder.zip" '[{"name": "a", "text": "x"}, {"name": "a/", "folder": true},
                                     {"name": "a/b.txt", "text": "y"}]'
py "$zips/py-dots.zip" '[{"name": ".", "text": "x"}, {"name": "d/.", "text": "y"}, {"name": "./e.txt", "text": "z"}]'
py "$zips/py-twice.zip" '[{"name": "same.txt", "text": "first"}, {"name": "same.txt", "text": "second"},
                          {"name": "SAME.txt", "text": "third", "stored": true}]'

# --- Mail sheets: alone, and zipped with their attachments ---
sheet='Define,,,
,Shop,Corner,
Subject,Offer
Body,"Dear {Name}, see the map"
Attachment
,FileName
,map.png
,offer.pdf
To
EmailAddress,Name,Cc
"a@x.com, b@x.com",Ann,c1@x.com c2@x.com
z@x.com,Zed,
Bcc
EmailAddress,Name
d@x.com,Dee
Subject,Second
Body,Zweite Grüße
Cc
EmailAddress
e@x.com
'
printf '%s' "$sheet" | sed 's/$/\r/' > "$scratch/mails.csv"
printf 'Subject,S\nBody,B\nTo\nEmailAddress,Name\na@x.com,Ann\nCc\nEmailAddress,N\nb@x.com,1\nBCC\nEmailAddress\nc@x.com\n' \
  > "$mails/sections.csv"
printf 'EmailAddress,Name\na@x.com,Ann\n,Nobody\nb@y.com,Bob\n' > "$mails/headings-first.csv"
grep -v -e '^,map.png' -e '^,offer.pdf' -e '^Attachment' -e '^,FileName' "$scratch/mails.csv" > "$mails/no-attachments.csv"
mkdir -p "$scratch/pack/attachments"
cp "$scratch/mails.csv" "$scratch/pack/mails.csv"
printf '\x89PNG\r\n\x1a\nmap' > "$scratch/pack/attachments/map.png"
printf '%%PDF-1.4 offer' > "$scratch/pack/offer.pdf"
(cd "$scratch/pack" && zip -q -r "$mails/zip-with-attachments.zip" mails.csv offer.pdf attachments)
py "$mails/py-with-attachments.zip" "$(/usr/bin/python3 -c '
import json, sys
print(json.dumps([{"name": "mails.csv", "text": open(sys.argv[1], encoding="utf-8").read()},
                  {"name": "attachments/map.png", "text": "map"}, {"name": "offer.pdf", "text": "pdf"}]))' "$scratch/mails.csv")"
py "$mails/py-hostile.zip" '[{"name": "mails.csv", "text": "EmailAddress\na@x.com\n"}, {"name": "../../escaped.csv", "text": "x"}]'
