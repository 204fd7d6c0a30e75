#!/usr/bin/env python3
"""Captures the requests curl and chromium send to the upload page, as seeds
for the upload server's fuzzers: each request's bytes, as they came on the
wire, into a file of its own.

    tests/fuzz/upload_server/capture-requests.py OUT_DIR

Run once by hand (it needs curl, node with tests/node_modules/playwright-core
and chromium); the files it wrote are committed. The page's address carries
the stand-in token "zzzzzzzzzz", which the fuzzers replace with their
server's own.
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading

TOKEN = "zzzzzzzzzz"
OUT = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.normpath(os.path.join(HERE, "..", ".."))

PAGE = (b"<html><head><meta http-equiv='content-type' content='text/html; charset=UTF-8'/>"
        b"<title>Import Contacts</title></head><body><form name='form' method='post' action='upload' "
        b"enctype='multipart/form-data'><input type='file' name='file' size=40> <br> <br> "
        b"<input type='submit' name='Submit' value='Upload'></form></body></html>")

captured = []
lock = threading.Lock()


def save(label, data):
    with lock:
        captured.append((label, data))


def read_request(conn, buffer):
    """One request from `conn` (whatever `buffer` already holds first): its
    bytes and what followed, or None at the end."""
    while b"\r\n\r\n" not in buffer:
        piece = conn.recv(65536)
        if not piece:
            return None, buffer
        buffer += piece
    end = buffer.index(b"\r\n\r\n") + 4
    head = buffer[:end]
    length = 0
    expect = False
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
        if name.strip().lower() == b"expect" and value.strip().lower() == b"100-continue":
            expect = True
    if expect and len(buffer) == end:
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    while len(buffer) < end + length:
        piece = conn.recv(65536)
        if not piece:
            break
        buffer += piece
    return buffer[:end + length], buffer[end + length:]


def serve(conn, label):
    buffer = b""
    with conn:
        while True:
            request, buffer = read_request(conn, buffer)
            if request is None:
                return
            save(label, request)
            method = request.split(b" ", 1)[0]
            body = PAGE if method in (b"GET", b"POST") else b""
            reply = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"
                     b"Content-Length: " + str(len(PAGE)).encode() + b"\r\n\r\n" + body)
            conn.sendall(reply)


def listen():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    return server


def accept_all(server, label):
    while True:
        try:
            conn, _ = server.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(conn, label[0]), daemon=True).start()


def main():
    os.makedirs(OUT, exist_ok=True)
    server = listen()
    port = server.getsockname()[1]
    base = f"http://127.0.0.1:{port}/{TOKEN}/"
    label = ["curl"]
    threading.Thread(target=accept_all, args=(server, label), daemon=True).start()

    with tempfile.TemporaryDirectory() as scratch:
        sheet = os.path.join(scratch, "Report.csv")
        with open(sheet, "wb") as f:
            f.write(b"Message,Hello {Name}\r\nTo\r\nName,Mobile\r\nAnn,+15550001\r\n")
        odd = os.path.join(scratch, 'semi;colon "quoted".csv')
        with open(odd, "wb") as f:
            f.write(b"a,b\r\n--not-a-boundary\r\n\r\n")
        # curl's -F takes ";" as its own separator: the odd name goes as filename=.
        plain_odd = os.path.join(scratch, "odd.csv")
        with open(plain_odd, "wb") as f:
            f.write(b"a,b\r\n--not-a-boundary\r\n\r\n")
        curl = ["curl", "-s", "-o", "/dev/null"]
        runs = [
            [base],
            ["-I", base],
            ["-H", "Range: bytes=0-99", base],
            ["-H", "Range: bytes=0-9,20-29,-5", base],
            ["-H", "Range: bytes=100-", base],
            ["-F", f"file=@{sheet}", base + "upload"],
            ["-F", f"file=@{sheet};type=text/csv", "-F", "Submit=Upload", "-H", "Expect: 100-continue",
             base + "upload"],
            ["-F", f"file=@{plain_odd};filename=\"semi;colon \\\"quoted\\\".csv\"", base + "upload"],
            ["--form-escape", "-F", f"file=@{plain_odd};filename=\"semi;colon \\\"quoted\\\".csv\"",
             base + "upload"],
            ["--http1.1", "-H", "Connection: close", base],
        ]
        for args in runs:
            subprocess.run(curl + args, check=True)

        label[0] = "chromium"
        script = os.path.join(scratch, "drive.mjs")
        with open(script, "w") as f:
            f.write(f"""
import {{ chromium }} from '{TESTS}/node_modules/playwright-core/index.mjs';
const browser = await chromium.launch({{ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic'] }});
const page = await browser.newPage();
for (const file of {[sheet, odd]!r}) {{
  await page.goto('{base}');
  await page.setInputFiles('input[name=file]', file);
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
}}
await page.goto('{base}');
await page.evaluate(async () => {{
  await fetch(location.href, {{ headers: {{ Range: 'bytes=0-9,20-29' }} }});
  await fetch(location.href, {{ headers: {{ Range: 'bytes=-100' }} }});
}});
await browser.close();
""")
        subprocess.run(["node", script], check=True, cwd=TESTS)

    server.close()
    counts = {}
    for label_name, data in captured:
        method = data.split(b" ", 1)[0].decode("ascii", "replace").lower()
        key = f"{label_name}-{method}"
        counts[key] = counts.get(key, 0) + 1
        name = f"{key}-{counts[key]}"
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(name, len(data))


main()
