"""Makes and reads zip archives with Python's zipfile, an independent zip
implementation, for the archive tests.

  zip_tool.py make ARCHIVE JSON   writes ARCHIVE with the entries of JSON, a
                                  list of {"name", and one of "text" (UTF-8
                                  contents), "zeros" (that many zero bytes),
                                  "link" (a symbolic link to that target),
                                  "folder": true; "stored": true for no
                                  compression}
  zip_tool.py read ARCHIVE        prints JSON: {"bad": the first entry whose
                                  checksum fails or null, "entries": [{"name",
                                  "utf8" (the name flag), "text", "date"}]}
"""
import json
import sys
import zipfile


def make(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for e in entries:
            info = zipfile.ZipInfo(e["name"], date_time=(2021, 6, 5, 4, 3, 2))
            info.compress_type = zipfile.ZIP_STORED if e.get("stored") else zipfile.ZIP_DEFLATED
            data = b""
            if "link" in e:
                info.create_system = 3
                info.external_attr = (0o120777 << 16)
                data = e["link"].encode()
            elif e.get("folder"):
                info.external_attr = (0o40755 << 16) | 0x10
            elif "zeros" in e:
                data = bytes(e["zeros"])
            else:
                data = e.get("text", "").encode()
            archive.writestr(info, data)


def read(path):
    with zipfile.ZipFile(path) as archive:
        out = {"bad": archive.testzip(), "entries": []}
        for info in archive.infolist():
            out["entries"].append({
                "name": info.filename,
                "utf8": bool(info.flag_bits & 0x800),
                "text": archive.read(info).decode("utf-8", "replace"),
                "date": list(info.date_time),
            })
    print(json.dumps(out))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], json.loads(sys.argv[3]))
    else:
        read(sys.argv[2])
