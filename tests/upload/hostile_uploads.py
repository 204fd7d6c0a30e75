"""Hostile uploads against the upload server on loopback, each on its own
connection; prints one JSON object: each case's HTTP status (0 when the
connection ended without a reply).

    python3 hostile_uploads.py PORT TOKEN cases|crowd
"""
import json
import socket
import sys

PORT = int(sys.argv[1])
TOKEN = sys.argv[2]
BOUNDARY = "----hostileBoundary7MA4YWxk"


def body(filename: bytes, data: bytes) -> bytes:
    return (b"--" + BOUNDARY.encode() + b"\r\n"
            b'Content-Disposition: form-data; name="file"; filename="' + filename + b'"\r\n'
            b"Content-Type: application/octet-stream\r\n\r\n" + data + b"\r\n"
            b"--" + BOUNDARY.encode() + b"--\r\n")


def head(path: str, length: int, extra: str = "") -> bytes:
    return (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n"
            f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
            f"Content-Length: {length}\r\n{extra}\r\n").encode()


def read_status(sock: socket.socket) -> int:
    """The status of the one reply on `sock` (0: closed without one)."""
    data = b""
    sock.settimeout(30)
    try:
        while b"\r\n\r\n" not in data:
            piece = sock.recv(65536)
            if not piece:
                break
            data += piece
    except OSError:
        pass
    line = data.split(b"\r\n", 1)[0].split()
    return int(line[1]) if len(line) > 1 else 0


def post(filename: bytes, data: bytes = b"hostile", path: str = None, extra: str = "") -> int:
    payload = body(filename, data)
    with socket.create_connection(("127.0.0.1", PORT)) as s:
        s.sendall(head(path or f"/{TOKEN}/upload", len(payload), extra) + payload)
        return read_status(s)


def cases() -> dict:
    results = {
    "climbing": post(b"../climb.csv"),
    "absolute": post(b"/tmp/absolute.csv"),
    "windows": post(b"C:\\Users\\me\\windows.csv"),
    "nul": post(b"nul\x00name.csv"),
    "control": post(b"line\nbreak.csv"),
    "c1 control": post("csi\u009b2J.csv".encode()),
    "dotdot": post(b".."),
    "long": post(b"n" * 296 + b".csv"),
    "own folder": post(b".param"),
    "no token": post(b"notoken.csv", path="/upload"),
    "wrong token": post(b"wrongtoken.csv", path="/aaaaaaaaaa/upload"),
    "foreign origin": post(b"origin.csv", extra="Origin: http://evil.example\r\n"),
    "null origin": post(b"origin.csv", extra="Origin: null\r\n"),
    "not accepted": post(b"notes.txt"),
    "dot name": post(b".hidden.csv"),
    # A quoted name may hold ";", and browsers send its quote as "%22".
    "quoted name": post(b'semi;colon%22quote.csv'),
    # The limit is the file's, whatever the form adds around it.
    "exactly 100 MiB": post(b"exactly.csv", b"e" * (100 * 1024 * 1024)),
    "100 MiB and 1": post(b"over.csv", b"o" * (100 * 1024 * 1024 + 1)),
    }
    # A body of 101 MiB: refused once its head is in; the rest is never read.
    with socket.create_connection(("127.0.0.1", PORT)) as s:
        s.sendall(head(f"/{TOKEN}/upload", 101 * 1024 * 1024))
        try:
            s.sendall(b"x" * (1024 * 1024))
        except OSError:
            pass
        results["101 MiB"] = read_status(s)
    return results


def crowd() -> dict:
    """64 uploads of one name at once: every connection is open before any
    sends, and none closes before all have their reply."""
    payload = body(b"Crowd.csv", b"crowd,data\n1,2\n")
    sockets = [socket.create_connection(("127.0.0.1", PORT)) for _ in range(64)]
    for s in sockets:
        s.sendall(head(f"/{TOKEN}/upload", len(payload)) + payload)
    statuses = [read_status(s) for s in sockets]
    for s in sockets:
        s.close()
    return {"crowd": {str(code): statuses.count(code) for code in sorted(set(statuses))}}


print(json.dumps(cases() if sys.argv[3] == "cases" else crowd()))
